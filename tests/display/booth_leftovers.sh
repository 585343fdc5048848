#!/usr/bin/env bash
# The booth as scripts/start.sh starts it, on a display without a session bus: what its window
# starts (the browser engine's helpers, and the session and accessibility buses the engine
# starts for itself when there is none) ends with the booth, and what a crashed window child
# leaves behind is collected while the booth runs. In a process namespace of its own, the
# processes before the booth and after its end by SIGTERM are the same.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: a process namespace of its own needs root"; exit 77; }
  Y4_IN_NAMESPACE=1 exec "$(dirname "$0")/../support/private-network.sh" \
    unshare --pid --fork --kill-child --mount --mount-proc "$0" "$@"
fi
set -euo pipefail
: "${Y4_BOOTH_EXECUTABLE:?}"
# A /tmp of this namespace alone: the X server's lock and socket files go with it.
mount -t tmpfs tmpfs /tmp
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d /tmp/y4-leftovers.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Waits for a state (tests/support/wait-for.sh), trying again every tenth of a second.
source "$(dirname "$0")/../support/wait-for.sh"
wait_for_step=0.1
# The namespace's processes but the X server's own: it starts xkbcomp through sh whenever a
# client asks for a keymap, at times of its own choosing.
processes() {
  ps -eo pid=,ppid=,comm= | awk -v server="$xvfb" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (pid in name) {
        own = 0
        for (up = pid; up in parent && up > 1; up = parent[up]) if (up == server) { own = 1; break }
        if (!own && name[pid] !~ /^(ps|awk|sort)$/) print pid, name[pid]
      }
    }' | sort
}

# The test's X server, on its abstract socket only (this network is the test's own).
Xvfb :9 -screen 0 1280x800x24 -nolisten tcp -nolisten unix >"$scratch/x.log" 2>&1 &
xvfb=$!
pids+=($xvfb)
wait_for 30 xdpyinfo -display :9 >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$scratch/x.log")"
processes >"$scratch/before"

mkdir -m 700 "$scratch/home" "$scratch/runtime"
env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" DISPLAY=:9 \
  Y4_WINDOW_MOCK_CAMERA=1 "$Y4_BOOTH_EXECUTABLE" >"$scratch/out" 2>"$scratch/err" &
booth=$!
pids+=($booth)
# The window is on the screen and its engine's processes run.
window_up() {
  kill -0 $booth 2>/dev/null || fail "the booth ended at start: $(cat "$scratch/err")"
  DISPLAY=:9 xdotool search --name 'Y4 Ruzodir' >/dev/null 2>&1 &&
    pgrep -x WebKitWebProces >/dev/null && pgrep -x WebKitNetworkPr >/dev/null
}
wait_for 120 window_up || fail "the booth window did not come up: $(cat "$scratch/err")"
processes >"$scratch/during"
started=$(comm -13 <(awk '{print $2}' "$scratch/before" | sort -u) \
  <(awk '{print $2}' "$scratch/during" | sort -u) | paste -sd' ')

# A window child that crashes leaves its engine's processes to the booth; as they end after
# it, the booth collects them while it runs: none stays listed as its zombie.
window_child=$(pgrep -P $booth -x y4-ruzuvar) || fail "no window child below the booth"
helpers=$(ps -eo pid=,comm= | awk '$2 ~ /^WebKit/ {print $1}' | paste -sd' ')
[ -n "$helpers" ] || fail "no engine processes"
kill -KILL "$window_child"
all_gone() {
  local pid
  for pid in "$window_child" $helpers; do
    [ ! -e /proc/$pid ] || return 1
  done
}
wait_for 60 all_gone || fail "the crashed window's processes stayed behind: $(ps -o pid=,stat=,comm= -p "$window_child $helpers" | paste -sd';')"
kill -0 $booth 2>/dev/null || fail "the booth ended after its window crashed: $(cat "$scratch/err")"

kill -TERM $booth
status=0
wait $booth || status=$?
[ "$status" -eq 0 ] || fail "the booth ended with status $status after SIGTERM: $(cat "$scratch/err")"
processes >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >&2; then
  fail "processes outlived the booth (< before, > after); it had started: $started"
fi
echo "the booth started $started; none outlived it"
