#!/usr/bin/env bash
# What it costs that a stored series survives a power cut: series taken in per second by the
# booth (headless, its home on the machine's own disk, never tmpfs) against
#  - the same intake by an earlier booth that did not sync (BEFORE=path to its executable), and
#  - the anchor: cp of the same five files into a new folder followed by sync -f, which is what
#    the disk's syncs cost at the least.
# Rounds interleave the three; each round posts SERIES series (curl, one process each, as the
# anchor's cp and sync are). Prints each round's series per second and the medians' ratios.
# Usage: [BEFORE=old/y4-ruzuvar] bench/series_durability.sh [rounds] [series]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
series=${2:-40}
after=build/y4-ruzuvar
jpegs=build/bench/y4_bench_jpegs
[ -x "$after" ] && [ -x "$jpegs" ] || cmake --build build --target y4-ruzuvar y4_bench_jpegs >/dev/null
before=${BEFORE:-}

work=$(mktemp -d -p "${BENCH_DIR:-/var/tmp}" y4-durability-XXXXXX)
booth_pid=""
stop_booth() {
  if [ -n "$booth_pid" ]; then
    kill "$booth_pid" 2>/dev/null || true
    wait "$booth_pid" 2>/dev/null || true
    booth_pid=""
  fi
}
cleanup() {
  stop_booth
  rm -rf "$work"
}
trap cleanup EXIT
case "$(stat -f -c %T "$work")" in
  tmpfs | ramfs) echo "$work is in memory: give BENCH_DIR on a disk" >&2; exit 1 ;;
esac

"$jpegs" "$work/jpegs" >/dev/null
origin=http://127.0.0.1:41876
token=""

# Starts the booth executable $1 in a fresh home and waits for its address.
start_booth() {
  local home=$work/home-$RANDOM$RANDOM
  mkdir -p "$home/Pictures"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_PICTURES_DIR="$home/Pictures" TMPDIR="$home" Y4_DISPLAY=none "$1" >"$home/out" 2>&1 &
  booth_pid=$!
  for _ in $(seq 300); do
    grep -q '#' "$home/out" 2>/dev/null && break
    kill -0 "$booth_pid" 2>/dev/null || break
    sleep 0.05
  done
  token=$(sed -n 's/.*#//p' "$home/out" | head -n1)
  [ -n "$token" ] || { echo "the booth $1 did not start:" >&2; cat "$home/out" >&2; exit 1; }
}

post_series() {
  local dir=$work/jpegs code
  code=$(curl -sS -o /dev/null -w '%{http_code}' -H 'Expect:' -H "Origin: $origin" \
    -H "X-Y4-Token: $token" -F "shot1=@$dir/shot1.jpg" -F "shot2=@$dir/shot2.jpg" \
    -F "shot3=@$dir/shot3.jpg" -F "sheet=@$dir/sheet.jpg" -F "thumb=@$dir/thumb.jpg" \
    "$origin/api/gallery/series?id=$(cat /proc/sys/kernel/random/uuid)")
  [ "$code" = 204 ] || { echo "intake answered $code" >&2; exit 1; }
}

now_ns() { date +%s%N; }
# Series per second of $series runs of the function $1, as "<rate>".
rate_of() {
  local start end
  start=$(now_ns)
  for _ in $(seq "$series"); do "$1"; done
  end=$(now_ns)
  awk -v n="$series" -v ns="$((end - start))" 'BEGIN { printf "%.2f", n / (ns / 1e9) }'
}

copy_and_sync() {
  local into=$work/copies/$RANDOM$RANDOM
  mkdir -p "$into"
  cp "$work"/jpegs/shot1.jpg "$work"/jpegs/shot2.jpg "$work"/jpegs/shot3.jpg \
    "$work"/jpegs/sheet.jpg "$work"/jpegs/thumb.jpg "$into/"
  sync -f "$into"
}

booth_rate() { # runs in a subshell of its own: it ends its booth on every way out
  trap stop_booth EXIT
  start_booth "$1"
  post_series # the first request pays for the folders
  rate_of post_series
  stop_booth
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/after" >"$work/before" >"$work/anchor"
for round in $(seq "$rounds"); do
  a=$(booth_rate "$after")
  echo "$a" >>"$work/after"
  b=-
  if [ -n "$before" ]; then
    b=$(booth_rate "$before")
    echo "$b" >>"$work/before"
  fi
  c=$(rate_of copy_and_sync)
  echo "$c" >>"$work/anchor"
  echo "round $round: booth $a/s, earlier booth $b/s, cp + sync -f $c/s"
done

a=$(median <"$work/after")
c=$(median <"$work/anchor")
echo "median series per second: booth $a, cp + sync -f $c; booth / anchor $(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.2f", a / c }')"
if [ -n "$before" ]; then
  b=$(median <"$work/before")
  echo "median series per second: earlier booth $b; booth / earlier booth $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
fi
