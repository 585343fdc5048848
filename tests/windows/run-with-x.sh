#!/usr/bin/env bash
# Runs a Windows program under Wine on a private X server (Xvfb), in a Wine prefix of its own
# copied from a template, and removes both again however the program ends.
# Usage: run-with-x.sh TEMPLATE_PREFIX PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
template=$1
shift
[ -f "$template/system.reg" ] || { echo "no Wine template at $template" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$work/prefix" HOME="$work/home" TMPDIR="$work/tmp" wineserver -k 2>/dev/null || true
  WINEPREFIX="$work/prefix" HOME="$work/home" TMPDIR="$work/tmp" wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp"

# The files are hard links to the template's (Wine only reads them), the registry real copies
# (Wine rewrites them).
cp -al "$template" "$work/prefix"
for reg in "$template"/*.reg; do
  cp --remove-destination "$reg" "$work/prefix/$(basename "$reg")"
done

# Xvfb picks a free display itself and names it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 600); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
display=:$(head -n1 "$work/display")

status=0
DISPLAY=$display WINEPREFIX="$work/prefix" HOME="$work/home" TMPDIR="$work/tmp" \
  WINEDEBUG=-all wine "$@" || status=$?
exit "$status"
