#!/usr/bin/env bash
# Builds libqrencode for the Windows build from Debian's own source package, the same version
# as the Linux build's libqrencode-dev, so that both builds draw the same codes.
# Usage: scripts/build-qrencode-windows.sh PREFIX   (installs the static library and its header
# there; does nothing when PREFIX already holds this version)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-source.sh
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${source:Version}' libqrencode-dev)
prefix_holds "$version" libqrencode.a && exit 0
start_fresh
unpack_source qrencode "$version" src
# Only the library: no command-line tool (it needs libpng), no tests.
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -Wno-dev \
  -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" >/dev/null
cmake --build "$work/build" --target qrencode
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/libqrencode.a" "$prefix/lib/"
cp "$work/src/qrencode.h" "$prefix/include/"
finish "$version"
