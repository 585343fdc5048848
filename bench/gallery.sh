#!/usr/bin/env bash
# Measures the photo storage of the running booth (headless) against other tools:
#  1. peak memory of the booth while it receives a series of about 40 MiB, against its idle
#     size (VmHWM and VmRSS from /proc);
#  2. intake of a realistic series (three 1008 x 567 shots, a 1200 x 1800 sheet at quality 95,
#     a 352 x 198 thumb) with curl, against copying the same files into a new folder with cp;
#  3. the thumbnail made on request of a 1200 x 1800 sheet, against vipsthumbnail on the same
#     file (each timed per process run; a curl of a tiny page shows what curl itself costs);
#  4. one list page over a gallery of 10,000 series.
# The in-process costs are measured by build/bench/y4_gallery_bench.
# Usage: bench/gallery.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
booth=build/y4-ruzuvar
jpegs=build/bench/y4_bench_jpegs
[ -x "$booth" ] && [ -x "$jpegs" ] || cmake --build build --target y4-ruzuvar y4_bench_jpegs >/dev/null

work=$(mktemp -d)
booth_pid=""
cleanup() {
  [ -n "$booth_pid" ] && kill "$booth_pid" 2>/dev/null && wait "$booth_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$jpegs" "$work/jpegs"
pictures="$work/home/Pictures"
mkdir -p "$work/home" "$pictures"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_PICTURES_DIR="$pictures" Y4_DISPLAY=none "$booth" > "$work/booth.out" &
booth_pid=$!
for _ in $(seq 100); do
  grep -q '#' "$work/booth.out" 2>/dev/null && break
  sleep 0.1
done
token=$(sed -n 's/.*#//p' "$work/booth.out" | head -n1)
origin=http://127.0.0.1:41876
[ -n "$token" ] || { echo "the booth did not start" >&2; exit 1; }

now_ms() { date +%s%3N; }
kib() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$booth_pid/status"; }
post_series() { # folder with the five pictures
  local dir=$1 id
  id=$(cat /proc/sys/kernel/random/uuid)
  curl -sS -o /dev/null -w '%{http_code}' -H 'Expect:' -H "Origin: $origin" \
    -H "X-Y4-Token: $token" -F "shot1=@$dir/shot1.jpg" -F "shot2=@$dir/shot2.jpg" \
    -F "shot3=@$dir/shot3.jpg" -F "sheet=@$dir/sheet.jpg" -F "thumb=@$dir/thumb.jpg" \
    "$origin/api/gallery/series?id=$id"
}
expect_204() { [ "$1" = 204 ] || { echo "intake answered $1" >&2; exit 1; }; }

# 1. Memory: one small series first, so that the idle figure includes the code paths.
expect_204 "$(post_series "$work/jpegs")"
idle_rss=$(kib VmRSS)
idle_hwm=$(kib VmHWM)
big_bytes=$(cat "$work"/jpegs/big/*.jpg | wc -c)
expect_204 "$(post_series "$work/jpegs/big")"
peak_hwm=$(kib VmHWM)
echo "memory: idle RSS ${idle_rss} KiB, peak before ${idle_hwm} KiB, peak after a" \
  "$((big_bytes / 1048576)) MiB series ${peak_hwm} KiB (+$((peak_hwm - idle_hwm)) KiB)"

# 2. Intake against cp (one process each: curl sending the series, cp -r copying it).
series_bytes=$(cat "$work"/jpegs/*.jpg | wc -c)
start=$(now_ms)
for _ in $(seq "$runs"); do expect_204 "$(post_series "$work/jpegs")"; done
intake_ms=$(( $(now_ms) - start ))
mkdir -p "$work/series" "$work/copies"
cp "$work"/jpegs/*.jpg "$work/series/"
start=$(now_ms)
for i in $(seq "$runs"); do cp -r "$work/series" "$work/copies/$i"; done
cp_ms=$(( $(now_ms) - start ))
echo "intake: $((series_bytes / 1024)) KiB series, booth $((intake_ms * 1000 / runs)) us," \
  "cp $((cp_ms * 1000 / runs)) us per series ($runs runs)"

# 3. Thumbnail on request against vipsthumbnail.
cp "$work/jpegs/sheet.jpg" "$pictures/Y4 Ruzodir/Y4-20240101-120000-1.jpg"
cookie=$(curl -sS -D - -o /dev/null -H "Origin: $origin" -H "X-Y4-Token: $token" \
  -H 'Content-Type: application/json' --data '{"pin":"9274"}' "$origin/api/admin/unlock" |
  sed -n 's/^Set-Cookie: \(Y4Admin=[^;]*\).*/\1/ip' | tr -d '\r')
thumb_url="$origin/api/gallery/image?id=Y4-20240101-120000-1.jpg&part=thumb"
curl -sS -H "Cookie: $cookie" -o "$work/thumb.jpg" "$thumb_url"
start=$(now_ms)
for _ in $(seq "$runs"); do curl -sS -H "Cookie: $cookie" -o /dev/null "$thumb_url"; done
thumb_ms=$(( $(now_ms) - start ))
start=$(now_ms)
for _ in $(seq "$runs"); do curl -sS -o /dev/null "$origin/booth-config.js"; done
curl_ms=$(( $(now_ms) - start ))
start=$(now_ms)
for _ in $(seq "$runs"); do
  vipsthumbnail "$work/jpegs/sheet.jpg" -s 320 -o "$work/vips.jpg[Q=78]"
done
vips_ms=$(( $(now_ms) - start ))
echo "thumbnail: booth $((thumb_ms * 1000 / runs)) us per request (curl alone" \
  "$((curl_ms * 1000 / runs)) us), vipsthumbnail $((vips_ms * 1000 / runs)) us per run;" \
  "sizes $(file -b "$work/thumb.jpg" | grep -o '[0-9]*x[0-9]*' | tail -1) and" \
  "$(file -b "$work/vips.jpg" | grep -o '[0-9]*x[0-9]*' | tail -1)"

# 4. A list page over 10,000 series.
series_dir="$pictures/Y4 Ruzodir/Serier"
(cd "$series_dir" && seq 10000 | awk '{ printf "%08x-0000-4000-8000-%012d\n", $1 * 2654435761 % 4294967296, $1 }' | xargs mkdir)
count=$(ls "$series_dir" | wc -l)
start=$(now_ms)
for _ in $(seq "$runs"); do curl -sS -H "Cookie: $cookie" -o /dev/null "$origin/api/gallery/series?offset=24"; done
list_ms=$(( $(now_ms) - start ))
echo "list: one page over $count series $((list_ms * 1000 / runs)) us per request" \
  "(curl alone $((curl_ms * 1000 / runs)) us)"
