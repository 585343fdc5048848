#!/usr/bin/env bash
# What Wine costs the kiosk: the Windows executable under Wine with the Windows tests' stand-in
# Edge, against the Linux executable with its Linux counterpart (build/bench/msedge), both
# "--edge-kiosk" on one private Xvfb, rounds interleaved (each round starts one booth, measures,
# ends it, then the other). Measures, in milliseconds:
#   start     from the booth's start until the stand-in's confirmation is answered;
#   relaunch  from a SIGKILL of the stand-in's process until the next launch is confirmed.
# Wine's server is kept running across the rounds (as Windows has no such start-up), so each
# round's start is that of the booth itself. Prints the medians and the ratios Wine/Linux.
# Binds the booth's port, so nothing else may hold it while this runs.
# Usage: bench/wine_kiosk.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
linux_booth=build/y4-ruzuvar
linux_standin=build/bench/msedge
windows_booth=build-windows/y4-ruzuvar.exe
windows_standin=build-windows/tests/windows/edge-standin/msedge.exe
template=build-windows/wine-template
[ -x "$linux_booth" ] && [ -x "$linux_standin" ] || cmake --build build --target y4-ruzuvar y4_bench_kiosk_standin >/dev/null
[ -f "$windows_booth" ] && [ -f "$windows_standin" ] || cmake --build build-windows --target y4-ruzuvar y4_edge_standin >/dev/null
[ -d "$template" ] || { echo "no Wine template: run scripts/test-windows.sh once" >&2; exit 1; }

work=$(mktemp -d)
booth_pid=""
xvfb_pid=""
export WINEDEBUG=-all WINEPREFIX=$work/prefix HOME=$work/home TMPDIR=$work/tmp
cleanup() {
  [ -n "$booth_pid" ] && kill -INT "$booth_pid" 2>/dev/null && wait "$booth_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp" "$work/records"
cp -al "$template" "$work/prefix"
for reg in "$template"/*.reg; do cp --remove-destination "$reg" "$work/prefix/$(basename "$reg")"; done
edge_dir="$work/prefix/drive_c/Program Files (x86)/Microsoft/Edge/Application"
mkdir -p "$edge_dir"
cp "$windows_standin" "$edge_dir/msedge.exe"
echo confirm >"$edge_dir/standin-behaviour.txt"
wineserver -p

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until grep -q . "$work/display" 2>/dev/null; do sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Waits until the n-th confirmation file in $1 exists (polls every 5 ms); prints the time.
wait_for_confirmations() { # folder count
  for _ in $(seq 12000); do
    [ "$(find "$1" -name '*.confirmed' 2>/dev/null | wc -l)" -ge "$2" ] && { now_ms; return; }
    sleep 0.005
  done
  echo "no confirmation" >&2; exit 1
}
# The Linux process of the Windows stand-in in this prefix.
windows_standin_pid() {
  for pid in $(pgrep -f 'msedge\.exe'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
measure() { # linux|windows: appends "start relaunch" to $work/<kind>
  local records began confirmed killed
  if [ "$1" = linux ]; then
    records=$work/records
    rm -rf "$records" && mkdir -p "$records"
    began=$(now_ms)
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      XDG_PICTURES_DIR="$work/home/Pictures" Y4_KIOSK_BROWSER="$PWD/$linux_standin" \
      Y4_STANDIN_RECORDS="$records" Y4_DISPLAY=window "$linux_booth" --edge-kiosk 2>/dev/null &
  else
    records=$edge_dir/launches
    rm -rf "$records"
    began=$(now_ms)
    Y4_DISPLAY=window wine "$windows_booth" --edge-kiosk 2>/dev/null &
  fi
  booth_pid=$!
  confirmed=$(wait_for_confirmations "$records" 1)
  if [ "$1" = linux ]; then
    kill -KILL "$(cat "$records"/*.pid)"
  else
    kill -KILL "$(windows_standin_pid)"
  fi
  killed=$(now_ms)
  local again
  again=$(wait_for_confirmations "$records" 2)
  kill -INT "$booth_pid"
  wait "$booth_pid" || true
  booth_pid=""
  [ -z "$(grep -Lx 204 "$records"/*.confirmed)" ] || { echo "a confirmation was refused on $1" >&2; exit 1; }
  echo "$((confirmed - began)) $((again - killed))" >>"$work/$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then measure linux; measure windows; else measure windows; measure linux; fi
done
for column in 1 2; do
  name=$([ "$column" = 1 ] && echo "booth start to confirmation (ms)" || echo "killed launch to next confirmation (ms)")
  l=$(awk -v c="$column" '{ print $c }' "$work/linux" | median)
  w=$(awk -v c="$column" '{ print $c }' "$work/windows" | median)
  echo "$name: Linux $l, Windows under Wine $w, Wine/Linux $(awk -v a="$w" -v b="$l" 'BEGIN { printf "%.2f", a / b }') (medians of $rounds rounds)"
done
