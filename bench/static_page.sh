#!/usr/bin/env bash
# Measures GET / of the booth (headless) against nginx serving the same file, both over
# loopback with wrk, and prints both rates and their ratio.
# Usage: bench/static_page.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-32}
booth=build/y4-ruzuvar
[ -x "$booth" ] || scripts/build.sh release >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
booth_pid=""
nginx_pid=""
cleanup() {
  [ -n "$booth_pid" ] && kill "$booth_pid" 2>/dev/null && wait "$booth_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/www"
cp dist/index.html "$work/www/index.html"
chmod -R a+rX "$work/www"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_PICTURES_DIR="$work/home/Pictures" Y4_DISPLAY=none "$booth" > "$work/booth.out" &
booth_pid=$!

nginx_port=41899
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    add_header Referrer-Policy no-referrer;
    add_header X-Frame-Options DENY;
    add_header Cache-Control no-store;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!

for _ in $(seq 100); do
  if curl -sf -o /dev/null "http://127.0.0.1:41876/" && curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/"; then
    break
  fi
  sleep 0.1
done

rate() {
  wrk -t1 -c"$connections" -d"${seconds}s" "$1" | awk '/Requests\/sec/ {print $2}'
}
booth_rate=$(rate "http://127.0.0.1:41876/")
nginx_rate=$(rate "http://127.0.0.1:$nginx_port/")
ratio=$(awk -v a="$booth_rate" -v b="$nginx_rate" 'BEGIN { printf "%.2f", a / b }')
echo "GET / ($(stat -c %s dist/index.html) bytes, $connections connections, ${seconds}s each)"
echo "booth: $booth_rate requests/s"
echo "nginx: $nginx_rate requests/s"
echo "booth/nginx: $ratio"
