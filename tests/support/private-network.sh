#!/bin/sh
# Runs a test command in a network of its own: a loopback interface that no other process
# shares, with the booth's fixed port free in it. Tests that start the booth run side by side
# this way, and no booth running elsewhere on the machine can answer them. Needs the right to
# make network namespaces (root, as on the CI machine); CMake checks that once and otherwise
# lets these tests take turns on the machine's port.
set -eu
PATH=$PATH:/usr/sbin:/sbin
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' private-network "$@"
