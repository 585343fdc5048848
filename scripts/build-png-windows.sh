#!/usr/bin/env bash
# Builds libspng and zlib for the Windows build from Debian's own source packages, the same
# versions as the Linux build's libspng-dev and zlib1g-dev, so that both builds check frames
# alike. Usage: scripts/build-png-windows.sh PREFIX   (installs static libraries and headers
# there; does nothing when PREFIX already holds these versions)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-source.sh
prefix=$(realpath -m "$1")
spng_version=$(dpkg-query -W -f='${source:Version}' libspng-dev)
zlib_version=$(dpkg-query -W -f='${source:Version}' zlib1g-dev)
wanted="libspng $spng_version zlib $zlib_version"
prefix_holds "$wanted" libspng.a && exit 0
start_fresh
mkdir -p "$work/objects/zlib" "$work/objects/spng" "$prefix/lib" "$prefix/include"
unpack_source libspng "$spng_version" spng
unpack_source zlib "$zlib_version" zlib

cc=(x86_64-w64-mingw32-gcc-posix)
if command -v ccache >/dev/null; then cc=(ccache "${cc[@]}"); fi
ar=x86_64-w64-mingw32-gcc-ar-posix
flags=(-O2 -DNDEBUG)

for source in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
  "${cc[@]}" "${flags[@]}" -c "$work/zlib/$source.c" -o "$work/objects/zlib/$source.o"
done
"$ar" rcs "$prefix/lib/libz.a" "$work"/objects/zlib/*.o

# spng.c alone, static, with zlib (not miniz) for inflating.
"${cc[@]}" "${flags[@]}" -DSPNG_STATIC -I"$work/zlib" -c "$work/spng/spng/spng.c" \
  -o "$work/objects/spng/spng.o"
"$ar" rcs "$prefix/lib/libspng.a" "$work/objects/spng/spng.o"

cp "$work/spng/spng/spng.h" "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
finish "$wanted"
