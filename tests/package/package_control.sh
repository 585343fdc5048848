#!/usr/bin/env bash
# The package's control data: its name, the project's version, and dependencies that cover
# every shared library the executable loads and every program the booth and its print script
# run, and as recommendations the print scheduler, BlueZ and the kiosk browser.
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
check_field Recommends "chromium, cups, bluez"
[ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
[ -n "$(field Installed-Size)" ] || fail "the package has no Installed-Size"
[ "$(field Description | head -n1)" = "self-service photo booth" ] ||
  fail "the description's first line is '$(field Description | head -n1)'"

# Dependencies as a list of package names (alternatives and versions aside).
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//' | sort -u)
grep -qx cups-client <<<"$names" || fail "Depends lacks cups-client: $depends"

# Each program the booth runs (the shell of its print script) and the print script runs comes
# from a package the booth depends on, or from one every Debian system has (Essential). The
# script's commands are the words at the start of its simple commands, apart from its own
# functions, the shell's builtins, assignments and case labels.
essential_or_depended() {
  local owner=$1
  grep -qx "$owner" <<<"$names" ||
    [ "$(dpkg-query -W -f='${Essential}' "$owner" 2>/dev/null)" = yes ]
}
owner_of() {
  local path name owner
  path=$(readlink -f "$1")
  for name in "$1" "$path" "${path#/usr}" "/usr${path}"; do
    owner=$(dpkg -S "$name" 2>/dev/null | grep -v '^diversion ' |
      awk -F': ' -v file="$name" '$NF == file { sub(/:.*/, "", $1); print $1; exit }') || true
    if [ -n "$owner" ]; then
      echo "$owner"
      return
    fi
  done
}
script="$Y4_SOURCE_DIR/printing/print.sh"
functions=$(sed -n 's/^\([a-z_][a-z0-9_]*\)() {.*/\1/p' "$script")
commands=$(grep -v '^\s*#' "$script" |
  grep -oE '(^|[|;&(]|\$\(|\bthen|\bdo|\belse|!)\s*[a-z][a-z0-9_-]*[^a-z0-9_-]?' |
  grep -vE '[=)]$' | sed -E 's/^(\$\(|[|;&(!]|then|do|else)?\s*//; s/[^a-z0-9_-]$//' | sort -u)
checked=()
for program in /bin/sh $commands; do
  grep -qx "$program" <<<"$functions" && continue
  [ "$(PATH=/usr/bin:/bin:/usr/sbin:/sbin type -t "$program")" = file ] || continue
  path=$(PATH=/usr/bin:/bin:/usr/sbin:/sbin command -v "$program")
  owner=$(owner_of "$path")
  [ -n "$owner" ] || fail "no package owns $path, which the print script runs"
  essential_or_depended "$owner" ||
    fail "the print script runs $program from $owner, which Depends does not name: $depends"
  checked+=("$program")
done
for program in lp lpstat lpoptions ipptool cupsenable; do
  printf '%s\n' "${checked[@]}" | grep -qx "$program" ||
    fail "the check of the print script's programs missed $program: ${checked[*]}"
done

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
