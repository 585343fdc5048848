#!/usr/bin/env bash
# Builds libjpeg-turbo for the Windows build from Debian's own source package, the same
# version as the Linux build's libturbojpeg0, so that both builds decode and encode alike.
# Usage: scripts/build-jpeg-windows.sh PREFIX   (installs static libraries and headers there;
# does nothing when PREFIX already holds this version)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-source.sh
prefix=$(realpath -m "$1")
version=$(dpkg-query -W -f='${source:Version}' libturbojpeg0)
prefix_holds "$version" libturbojpeg.a && exit 0
start_fresh
unpack_source libjpeg-turbo "$version" src
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" \
  >/dev/null
cmake --build "$work/build" --target turbojpeg-static jpeg-static
# Only the two static libraries, their headers and pkg-config files; no programs.
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
cp "$work/build/libturbojpeg.a" "$work/build/libjpeg.a" "$prefix/lib/"
cp "$work/src/turbojpeg.h" "$work/src/jpeglib.h" "$work/src/jerror.h" "$work/src/jmorecfg.h" \
  "$work/build/jconfig.h" "$prefix/include/"
for pc in libturbojpeg libjpeg; do
  sed -e "s|^prefix=.*|prefix=$prefix|" -e "s|^libdir=.*|libdir=$prefix/lib|" \
    -e "s|^includedir=.*|includedir=$prefix/include|" \
    "$work/build/pkgscripts/$pc.pc" >"$prefix/lib/pkgconfig/$pc.pc"
done
finish "$version"
