# Tests that start the booth on its fixed port run each in a network of its own where this
# machine allows it (tests/support/private-network.sh): then they run side by side with the
# rest. Elsewhere they take turns on the machine's port (the resource lock booth_port).
# Sets Y4_BOOTH_PORT_LAUNCHER to the command that goes in front of such a test, or to "".
set(private_network ${CMAKE_SOURCE_DIR}/tests/support/private-network.sh)
execute_process(COMMAND ${private_network} true
  RESULT_VARIABLE private_network_status OUTPUT_QUIET ERROR_QUIET)
if(private_network_status EQUAL 0)
  set(Y4_BOOTH_PORT_LAUNCHER ${private_network})
else()
  set(Y4_BOOTH_PORT_LAUNCHER "")
  message(STATUS "No private networks here: the tests on the booth's port take turns")
endif()

# Gives the test `name` (already added) a network of its own or a turn on the port. A test
# given its own network must have been added with ${Y4_BOOTH_PORT_LAUNCHER} in front.
function(y4_booth_port_test name)
  if(NOT Y4_BOOTH_PORT_LAUNCHER)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK booth_port)
  endif()
endfunction()
