#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [release|asan|tsan|windows]
# The ThreadSanitizer tree builds only what its tests need (the target y4_concurrent_tests);
# the sanitizer tree leaves out the window and browser test programs, which it never runs.
# The trees other than release compile their sources in batches (CMake's unity build: each
# header is parsed and each template instantiated once per batch, which takes a third off their
# time); the release tree compiles file by file, which also keeps every file including what
# it uses.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
targets=()
case "$kind" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DY4_SANITIZE=ON -DY4_BENCH=OFF
      -DY4_SCREEN_TESTS=OFF -DCMAKE_UNITY_BUILD=ON) ;;
  tsan) dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DY4_TSAN=ON -DY4_BENCH=OFF
      -DCMAKE_UNITY_BUILD=ON)
    targets=(--target y4_concurrent_tests) ;;
  windows)
    # Cross-built with mingw-w64; libjpeg-turbo, libspng, zlib and libqrencode are built once
    # from Debian's sources.
    dir=build-windows
    flags=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release '-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG' -DY4_BENCH=OFF
      -DCMAKE_UNITY_BUILD=ON)
    scripts/build-jpeg-windows.sh "$dir/deps/jpeg"
    scripts/build-png-windows.sh "$dir/deps/png"
    scripts/build-qrencode-windows.sh "$dir/deps/qrencode" ;;
  *) echo "usage: $0 [release|asan|tsan|windows]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" "${targets[@]}"
