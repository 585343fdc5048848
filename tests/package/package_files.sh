#!/usr/bin/env bash
# The package's files: exactly the expected ones, owned by root with the usual modes, a stripped
# executable, icons of the sizes their folders name, a valid desktop entry, a manual page that
# documents the README's environment variables and switches, and the changelog and copyright
# files Debian asks for.
source "$(dirname "$0")/support.sh"

expected="./usr/bin/y4-ruzuvar
./usr/lib/systemd/user/y4-ruzuvar.service
./usr/lib/y4-ruzuvar/leave-overview
./usr/lib/y4-ruzuvar/restart-pause
./usr/share/applications/y4-ruzuvar.desktop
./usr/share/doc/y4-ruzuvar/SourceSans3-OFL.txt
./usr/share/doc/y4-ruzuvar/changelog.gz
./usr/share/doc/y4-ruzuvar/copyright
./usr/share/doc/y4-ruzuvar/lilitaone-OFL.txt
./usr/share/icons/hicolor/128x128/apps/y4-ruzuvar.png
./usr/share/icons/hicolor/256x256/apps/y4-ruzuvar.png
./usr/share/icons/hicolor/48x48/apps/y4-ruzuvar.png
./usr/share/icons/hicolor/scalable/apps/y4-ruzuvar.svg
./usr/share/man/man1/y4-ruzuvar.1.gz"

# dpkg-deb -c: mode, owner/group, size, date, time, path.
listing=$(dpkg-deb -c "$package")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
if [ "$files" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$files") >&2 || true
  fail "the package's files differ from the expected list (< expected, > packaged)"
fi
while read -r mode owner _ _ _ path; do
  want=-rw-r--r--
  case "$mode" in d*) want=drwxr-xr-x ;; esac
  case "$path" in
  ./usr/bin/y4-ruzuvar | ./usr/lib/y4-ruzuvar/restart-pause | ./usr/lib/y4-ruzuvar/leave-overview)
    want=-rwxr-xr-x
    ;;
  esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode instead of $want"
  [ "$owner" = root/root ] || fail "$path belongs to $owner instead of root/root"
done <<<"$listing"
# Every folder holds one of the files: nothing empty is left on the system.
while read -r dir; do
  grep -q "^${dir}" <<<"$files" || fail "the folder $dir holds none of the package's files"
done < <(awk '$1 ~ /^d/ && $6 != "./" {print $6}' <<<"$listing")

root=$(unpack_package)
if readelf -S "$root/usr/bin/y4-ruzuvar" | grep -q -E '\.debug_|\.symtab'; then
  fail "the executable carries debugging symbols"
fi

for size in 48 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/y4-ruzuvar.png"
  got=$(python3 -c 'import struct,sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", head[16:24]))' "$icon")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon measures $got"
done

desktop="$root/usr/share/applications/y4-ruzuvar.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "Y4 Ruzodir" ] || fail "the desktop entry is named '$(entry Name)'"
[ "$(entry Exec)" = y4-ruzuvar ] || fail "the desktop entry runs '$(entry Exec)'"
[ "$(entry Icon)" = y4-ruzuvar ] || fail "the desktop entry shows the icon '$(entry Icon)'"

manual="$root/usr/share/man/man1/y4-ruzuvar.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 \
  >"$scratch/manual.txt")
[ -z "$warnings" ] || fail "the manual page has formatting warnings: $warnings"
zcat "$manual" | grep -q "^\.TH Y4-RUZUVAR 1 .*\"y4-ruzuvar $Y4_VERSION\"" ||
  fail "the manual page does not carry version $Y4_VERSION"
# Every variable of the README's environment table and every switch it names.
variables=$(sed -n '/^## Environment/,/^## /p' "$Y4_SOURCE_DIR/README.md" |
  sed -n 's/^| `\([A-Z0-9_]*\)` |.*/\1/p')
[ -n "$variables" ] || fail "no variables found in the README's environment table"
for name in $variables Y4_WINDOW_MOCK_CAMERA --edge-kiosk --y4-embedded-window; do
  grep -q -E "^ +$name( |$)" "$scratch/manual.txt" || fail "the manual page does not document $name"
done

zcat "$root/usr/share/doc/y4-ruzuvar/changelog.gz" >"$scratch/changelog"
got=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$got" = "$Y4_VERSION" ] || fail "the changelog's version is $got instead of $Y4_VERSION"

copyright="$root/usr/share/doc/y4-ruzuvar/copyright"
for licence in SourceSans3-OFL.txt lilitaone-OFL.txt; do
  cmp -s "$root/usr/share/doc/y4-ruzuvar/$licence" "$Y4_SOURCE_DIR/dist/$licence" ||
    fail "$licence differs from the one beside the fonts"
  # The copyright file holds each text too, as an indented block.
  first=$(grep -m1 -v '^\s*$' "$Y4_SOURCE_DIR/dist/$licence" | sed 's/\s*$//')
  grep -q -F " $first" "$copyright" || fail "the copyright file lacks the text of $licence"
done
echo "package files: all as expected"
