#!/usr/bin/env bash
# Builds libqrencode for the Windows build from Debian's own source package, the same version
# as the Linux build's libqrencode-dev, so that both builds draw the same codes.
# Usage: scripts/build-qrencode-windows.sh PREFIX   (installs the static library and its header
# there; does nothing when PREFIX already holds this version)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${source:Version}' libqrencode-dev)
stamp="$prefix/debian-version"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ -f "$prefix/lib/libqrencode.a" ]; then
  exit 0
fi
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
(cd "$work" && apt-get source --download-only "qrencode=$version" >/dev/null &&
  dpkg-source --no-check -x ./*.dsc src >/dev/null)
# Only the library: no command-line tool (it needs libpng), no tests.
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -Wno-dev \
  -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" >/dev/null
cmake --build "$work/build" --target qrencode
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/libqrencode.a" "$prefix/lib/"
cp "$work/src/qrencode.h" "$prefix/include/"
echo "$version" >"$stamp"
rm -rf "$work"
