# What the Windows build (cmake/mingw-w64.cmake) takes from Debian packages that have no
# mingw build of their own: Boost's headers, with Boost.JSON and Boost.URL compiled here from
# their sources; libjpeg-turbo, built from Debian's source by scripts/build-jpeg-windows.sh;
# libspng and zlib, built from Debian's sources by scripts/build-png-windows.sh;
# libqrencode, built from Debian's source by scripts/build-qrencode-windows.sh; GoogleTest,
# from the sources of the googletest package.
set(Y4_JPEG_PREFIX "${CMAKE_BINARY_DIR}/deps/jpeg" CACHE PATH
  "libjpeg-turbo built for Windows (scripts/build-jpeg-windows.sh)")
set(Y4_QRENCODE_PREFIX "${CMAKE_BINARY_DIR}/deps/qrencode" CACHE PATH
  "libqrencode built for Windows (scripts/build-qrencode-windows.sh)")

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE
  _UNICODE)

# Boost: a folder that holds only a link named "boost", so that no other Linux header comes in.
set(Y4_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${Y4_BOOST_INCLUDE})
if(NOT EXISTS ${Y4_BOOST_INCLUDE}/boost)
  file(CREATE_LINK /usr/include/boost ${Y4_BOOST_INCLUDE}/boost SYMBOLIC)
endif()
add_library(y4_boost STATIC ${CMAKE_SOURCE_DIR}/cmake/boost_sources.cpp)
target_include_directories(y4_boost SYSTEM PUBLIC ${Y4_BOOST_INCLUDE})
target_compile_definitions(y4_boost PUBLIC BOOST_ALL_NO_LIB)
target_link_libraries(y4_boost PUBLIC ws2_32 mswsock)
add_library(Boost::json ALIAS y4_boost)
add_library(Boost::url ALIAS y4_boost)

# pkg-config finds only the Windows libjpeg-turbo, whose libraries lie outside the mingw root.
set(ENV{PKG_CONFIG_LIBDIR} ${Y4_JPEG_PREFIX}/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(ENV{PKG_CONFIG_PATH} "")
if(NOT EXISTS ${Y4_JPEG_PREFIX}/lib/libturbojpeg.a)
  message(FATAL_ERROR "libjpeg-turbo for Windows is missing in ${Y4_JPEG_PREFIX}: "
    "run scripts/build-jpeg-windows.sh ${Y4_JPEG_PREFIX} (scripts/build.sh windows does)")
endif()

# libspng and zlib, for the sheet's frame check: built from Debian's sources by
# scripts/build-png-windows.sh.
set(Y4_PNG_PREFIX "${CMAKE_BINARY_DIR}/deps/png" CACHE PATH
  "libspng and zlib built for Windows (scripts/build-png-windows.sh)")
if(NOT EXISTS ${Y4_PNG_PREFIX}/lib/libspng.a)
  message(FATAL_ERROR "libspng for Windows is missing in ${Y4_PNG_PREFIX}: "
    "run scripts/build-png-windows.sh ${Y4_PNG_PREFIX} (scripts/build.sh windows does)")
endif()
if(NOT EXISTS ${Y4_QRENCODE_PREFIX}/lib/libqrencode.a)
  message(FATAL_ERROR "libqrencode for Windows is missing in ${Y4_QRENCODE_PREFIX}: "
    "run scripts/build-qrencode-windows.sh ${Y4_QRENCODE_PREFIX} (scripts/build.sh windows does)")
endif()

if(Y4_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build names its targets GTest::gtest and so on already.
endif()
