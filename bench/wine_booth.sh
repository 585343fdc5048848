#!/usr/bin/env bash
# What Wine costs: the Windows executable under Wine against the Linux executable on the same
# machine, rounds interleaved (each round starts one booth, measures, ends it, then the
# other). Measures GET / with wrk (requests per second) and the intake of a realistic series
# with curl (three 1008 x 567 shots, a 1200 x 1800 sheet, a thumb; series per second, one
# after another), and prints the medians and the ratios Wine/Linux. Both bind the booth's
# port, so nothing else may hold it while this runs.
# Usage: bench/wine_booth.sh [rounds] [seconds per GET run] [series per intake run]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
seconds=${2:-5}
series=${3:-20}
linux_booth=build/y4-ruzuvar
windows_booth=build-windows/y4-ruzuvar.exe
jpegs=build/bench/y4_bench_jpegs
template=build-windows/wine-template
[ -x "$linux_booth" ] && [ -x "$jpegs" ] || cmake --build build --target y4-ruzuvar y4_bench_jpegs >/dev/null
[ -f "$windows_booth" ] || scripts/build.sh windows >/dev/null
[ -d "$template" ] || { echo "no Wine template: run scripts/test-windows.sh once" >&2; exit 1; }

work=$(mktemp -d)
booth_pid=""
export WINEDEBUG=-all WINEPREFIX=$work/prefix
cleanup() {
  [ -n "$booth_pid" ] && kill -INT "$booth_pid" 2>/dev/null && wait "$booth_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$jpegs" "$work/jpegs" >/dev/null
cp -a "$template" "$work/prefix"
mkdir -p "$work/home/Pictures"
origin=http://127.0.0.1:41876

start_booth() { # linux|windows
  rm -f "$work/booth.out"
  if [ "$1" = linux ]; then
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      XDG_PICTURES_DIR="$work/home/Pictures" Y4_DISPLAY=none "$linux_booth" > "$work/booth.out" &
  else
    HOME="$work/home" Y4_DISPLAY=none wine "$windows_booth" > "$work/booth.out" &
  fi
  booth_pid=$!
  for _ in $(seq 600); do
    grep -q '#' "$work/booth.out" 2>/dev/null && break
    sleep 0.1
  done
  token=$(sed -n 's/.*#//p' "$work/booth.out" | head -n1)
  [ -n "$token" ] || { echo "the $1 booth did not start" >&2; exit 1; }
}
stop_booth() {
  kill -INT "$booth_pid"
  wait "$booth_pid" || true
  booth_pid=""
}
post_series() {
  curl -sS -o /dev/null -w '%{http_code}' -H 'Expect:' -H "Origin: $origin" \
    -H "X-Y4-Token: $token" -F "shot1=@$work/jpegs/shot1.jpg" -F "shot2=@$work/jpegs/shot2.jpg" \
    -F "shot3=@$work/jpegs/shot3.jpg" -F "sheet=@$work/jpegs/sheet.jpg" \
    -F "thumb=@$work/jpegs/thumb.jpg" "$origin/api/gallery/series?id=$(cat /proc/sys/kernel/random/uuid)"
}
measure() { # kind: appends "get intake" rates to $work/<kind>
  start_booth "$1"
  curl -sf -o /dev/null "$origin/"
  local get
  get=$(wrk -t1 -c8 -d"${seconds}s" "$origin/" | awk '/Requests\/sec/ { print $2 }')
  local began ended
  began=$(date +%s%N)
  for _ in $(seq "$series"); do
    [ "$(post_series)" = 204 ] || { echo "intake failed on $1" >&2; exit 1; }
  done
  ended=$(date +%s%N)
  stop_booth
  echo "$get $(awk -v n="$series" -v ns=$((ended - began)) 'BEGIN { printf "%.2f", n / (ns / 1e9) }')" >> "$work/$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then measure linux; measure windows; else measure windows; measure linux; fi
done
for column in 1 2; do
  name=$([ "$column" = 1 ] && echo "GET / (requests/s)" || echo "series intake (series/s)")
  l=$(awk -v c="$column" '{ print $c }' "$work/linux" | median)
  w=$(awk -v c="$column" '{ print $c }' "$work/windows" | median)
  echo "$name: Linux $l, Windows under Wine $w, Wine/Linux $(awk -v a="$w" -v b="$l" 'BEGIN { printf "%.2f", a / b }') (medians of $rounds rounds)"
done
