#!/usr/bin/env bash
# A hundred phones at once: from a phone's network namespace (joined to the booth's by a veth
# pair, addresses that exist only inside the two namespaces), 100 connections fetch the sheet
# of one series from the share listener over and over, against nginx with as many workers as
# the computer has processors serving the same file at the same address and the same kind of
# port. Rounds alternate; the rates are the medians of the rounds, and their ratio is printed.
# Then the time of the link and codes for a stored series (POST /api/share/link, what the
# review waits for before it shows the code) against the page's first script as the anchor,
# alternating, medians of the rounds.
# Needs root (network namespaces). Usage: bench/share.sh [rounds] [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
seconds=${2:-5}
connections=${3:-100}
if [ -z "${Y4_SHARE_BENCH_INSIDE:-}" ]; then
  # The booth's side gets a network of its own too, so nothing else on the machine is touched.
  exec env Y4_SHARE_BENCH_INSIDE=1 unshare --net -- "$0" "$@"
fi
ip link set lo up
booth=build/y4-ruzuvar
[ -x "$booth" ] || scripts/build.sh release >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
booth_pid=""
nginx_pid=""
phone_pid=""
cleanup() {
  for pid in "$booth_pid" "$nginx_pid" "$phone_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

unshare --net -- sleep infinity &
phone_pid=$!
until [ "$(readlink /proc/$phone_pid/ns/net 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ]; do
  sleep 0.01
done
in_phone() { nsenter --net=/proc/$phone_pid/ns/net -- "$@"; }
ip link add y4booth0 type veth peer name y4phone0 netns "$phone_pid"
ip addr add 192.0.2.1/24 dev y4booth0
ip link set y4booth0 up
in_phone ip link set lo up
in_phone ip addr add 192.0.2.2/24 dev y4phone0
in_phone ip link set y4phone0 up

id=0f8fad5b-d9cb-469f-a165-70867728950e
home=$work/home
series=$home/Pictures/"Y4 Ruzodir"/Serier/$id
config=$home/.config/"Y4 Ruzuvar"
mkdir -p "$series" "$config" "$work/www/s"
convert -seed 1 -size 1200x1800 plasma:fractal -quality 95 "$series/sheet.jpg"
for shot in shot1 shot2 shot3; do
  convert -size 1008x567 gradient:'#e0f0d0-#203020' -quality 95 "$series/$shot.jpg"
done
convert -size 352x198 xc:gray "$series/thumb.jpg"
printf '{"enabled":true,"address":"192.0.2.1","port":41877,"wifiName":"","wifiPassword":""}\n' \
  > "$config/share.json"
chmod 600 "$config/share.json"
cp "$series/sheet.jpg" "$work/www/s/sheet.jpg"
chmod -R a+rX "$work/www"

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_PICTURES_DIR="$home/Pictures" Y4_DISPLAY=none "$booth" > "$work/booth.out" &
booth_pid=$!

cat > "$work/nginx.conf" <<CONF
worker_processes $(nproc);
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  # nginx at its best for static files: straight from the file, head and body in full packets.
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { image/jpeg jpg; }
  server {
    listen 192.0.2.1:41878;
    root $work/www;
    add_header Referrer-Policy no-referrer;
    add_header X-Frame-Options DENY;
    add_header Cache-Control "private, max-age=3600";
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!

token=""
for _ in $(seq 200); do
  token=$(sed -n 's|^http://127.0.0.1:41876/#||p' "$work/booth.out")
  if [ -n "$token" ] && in_phone curl -sf -o /dev/null "http://192.0.2.1:41878/s/sheet.jpg" &&
     in_phone curl -sf -o /dev/null "http://192.0.2.1:41877/s/dela.css"; then
    break
  fi
  sleep 0.05
done
command_headers=(-H "Origin: http://127.0.0.1:41876" -H "X-Y4-Token: $token")
link=$(curl -sf "${command_headers[@]}" -d "{\"id\":\"$id\"}" http://127.0.0.1:41876/api/share/link |
  sed -n 's/.*"link":"\([^"]*\)".*/\1/p')
[ -n "$link" ] || { echo "the booth gave no link" >&2; exit 1; }
in_phone curl -sf -o "$work/fetched.jpg" "$link/sheet.jpg"
cmp -s "$work/fetched.jpg" "$series/sheet.jpg" || { echo "the sheet came back changed" >&2; exit 1; }

rate() {
  in_phone wrk -t4 -c"$connections" -d"${seconds}s" "$1" | awk '/Requests\/sec/ {print $2}'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
booth_rates=()
nginx_rates=()
for round in $(seq "$rounds"); do
  booth_rates+=("$(rate "$link/sheet.jpg")")
  nginx_rates+=("$(rate "http://192.0.2.1:41878/s/sheet.jpg")")
done
booth_rate=$(printf '%s\n' "${booth_rates[@]}" | median)
nginx_rate=$(printf '%s\n' "${nginx_rates[@]}" | median)
echo "GET of the sheet ($(stat -c %s "$series/sheet.jpg") bytes) from the phone's network, $connections connections, $rounds rounds of ${seconds}s"
echo "share listener: $booth_rate requests/s (rounds: ${booth_rates[*]})"
echo "nginx, $(nproc) workers: $nginx_rate requests/s (rounds: ${nginx_rates[*]})"
awk -v a="$booth_rate" -v b="$nginx_rate" 'BEGIN { printf "share listener/nginx: %.2f\n", a / b }'

# The link and codes of a stored series against the page's first script, alternating.
link_times=()
anchor_times=()
for round in $(seq 200); do
  link_times+=("$(curl -s -o /dev/null -w '%{time_total}' "${command_headers[@]}" -d "{\"id\":\"$id\"}" \
    http://127.0.0.1:41876/api/share/link)")
  anchor_times+=("$(curl -s -o /dev/null -w '%{time_total}' http://127.0.0.1:41876/booth-config.js)")
done
link_ms=$(printf '%s\n' "${link_times[@]}" | median | awk '{ printf "%.3f", $1 * 1000 }')
anchor_ms=$(printf '%s\n' "${anchor_times[@]}" | median | awk '{ printf "%.3f", $1 * 1000 }')
echo "link and QR codes of a stored series: $link_ms ms; /booth-config.js: $anchor_ms ms (medians of 200)"
awk -v a="$link_ms" -v b="$anchor_ms" 'BEGIN { printf "link/anchor: %.2f\n", a / b }'
