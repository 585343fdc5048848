#!/usr/bin/env bash
# The package's control data: its name, the project's version, and dependencies that cover
# every shared library the executable loads, the CUPS client programs and, as a recommendation,
# the kiosk browser.
source "$(dirname "$0")/support.sh"

field() { dpkg-deb -f "$package" "$1"; }
check_field() {
  local got
  got=$(field "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got' instead of '$2'"
}
check_field Package y4-ruzuvar
check_field Version "$Y4_VERSION"
check_field Architecture "$arch"
check_field Section graphics
check_field Priority optional
check_field Recommends chromium
[ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
[ -n "$(field Installed-Size)" ] || fail "the package has no Installed-Size"
[ "$(field Description | head -n1)" = "self-service photo booth" ] ||
  fail "the description's first line is '$(field Description | head -n1)'"

# Dependencies as a list of package names (alternatives and versions aside).
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//' | sort -u)
grep -qx cups-client <<<"$names" || fail "Depends lacks cups-client: $depends"

# Each library the executable needs must come from a package it depends on, with the version
# dpkg-shlibdeps found (a lower bound) where the library's package states one.
root=$(unpack_package)
needed=$(objdump -p "$root/usr/bin/y4-ruzuvar" | awk '$1 == "NEEDED" {print $2}')
[ -n "$needed" ] || fail "objdump found no libraries the executable needs"
libraries=$(ldconfig -p)
declare -A path_of
for soname in $needed; do
  # The library of this machine's own word size where ldconfig lists several.
  path=$(awk -v so="$soname" '$1 == so {
      if (/x86-64/ && !native) native = $NF; else if (!other) other = $NF
    }
    END { print native ? native : other }' <<<"$libraries")
  [ -n "$path" ] || fail "no library $soname on this machine"
  path_of[$soname]=$path
done
# dpkg knows each file by one of its two names on a merged /usr: ask for both, in one search.
both_names() {
  case "$1" in
    /usr/*) echo "$1 ${1#/usr}" ;;
    *) echo "$1 /usr$1" ;;
  esac
}
# shellcheck disable=SC2046
owners=$(dpkg -S $(for soname in $needed; do both_names "${path_of[$soname]}"; done) 2>/dev/null) ||
  true
for soname in $needed; do
  owner=""
  for name in $(both_names "${path_of[$soname]}"); do
    owner=$(awk -v file="$name" '$NF == file { sub(/:.*/, "", $1); print $1 }' <<<"$owners")
    [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no package owns ${path_of[$soname]} ($soname)"
  grep -qx "$owner" <<<"$names" || fail "Depends lacks $owner, which holds $soname: $depends"
done
grep -q -E 'libc6 \(>= [0-9]' <<<"$depends" || fail "Depends states no version of libc6: $depends"
echo "package control data: as expected; Depends: $depends"
