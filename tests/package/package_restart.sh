#!/usr/bin/env bash
# The restart rule of the package's user unit, under a private systemd user manager: the booth
# (the executable of this build, put in the unit's place by a drop-in) started with
# `systemctl --user enable --now` is started again after SIGKILL, and stays ended after the
# administrator's exit (status 0). The administrator code comes from the unit's environment.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: a private user manager here needs root"; exit 77; }
  # Mount and process namespaces of their own: the manager and the booth end with this test.
  # A network of its own too: the booth's fixed port is free there whatever else on this
  # machine holds it.
  Y4_IN_NAMESPACE=1 exec "$(dirname "$0")/../support/private-network.sh" \
    unshare --mount --pid --fork --kill-child "$0" "$@"
fi
source "$(dirname "$0")/support.sh"
: "${Y4_BOOTH_EXECUTABLE:?}"
manager=/lib/systemd/systemd
[ -x "$manager" ] || fail "no systemd at $manager: run scripts/install-deps.sh"

# A user manager refuses to run unless the system was booted with systemd, which it learns from
# /run/systemd/system. Inside this namespace only, /run is a fresh tmpfs that says so.
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/systemd/system

export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
mkdir -m 700 "$XDG_RUNTIME_DIR"
vendor="$scratch/vendor"
config="$XDG_CONFIG_HOME/systemd/user"
mkdir -p "$vendor" "$config/y4-ruzuvar.service.d" "$scratch/home"
cp "$(unpack_package)/usr/lib/systemd/user/y4-ruzuvar.service" "$vendor/"
# The units of this test and systemd's own, without the units this machine enabled.
export SYSTEMD_UNIT_PATH="$config:$vendor:/usr/lib/systemd/user"

# What an operator writes with `systemctl --user edit y4-ruzuvar`.
cat >"$config/y4-ruzuvar.service.d/admin-code.conf" <<'CONF'
[Service]
Environment=Y4_ADMIN_CODE=4711
CONF
# The test's own: this build's booth, headless, its files in the scratch folder, its page
# address (one line per start, appended: the unit's other commands share its output, and a
# truncating one would wipe the booth's line) in a file, and a line for each start and each end of it (the
# manager forgets an ended unit's results once nothing refers to it).
cat >"$config/y4-ruzuvar.service.d/test.conf" <<CONF
[Service]
ExecStart=
ExecStart=$Y4_BOOTH_EXECUTABLE
ExecStartPre=/bin/sh -c 'echo start >>$scratch/starts'
ExecStopPost=/bin/sh -c 'echo "\$\$SERVICE_RESULT \$\$EXIT_CODE \$\$EXIT_STATUS" >>$scratch/ends'
Environment=Y4_DISPLAY=none HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
Environment=XDG_DATA_HOME=$scratch/home/.local/share TMPDIR=$scratch
StandardOutput=append:$scratch/address
StandardError=append:$scratch/booth.err
CONF

# The manager puts itself and the units into control groups of its own (init.scope, slices,
# services) below this test's; those it leaves behind go when the test ends. Only groups with
# systemd's names are looked at: others belong to whatever else runs on this machine.
cgroup_dirs() {
  local hierarchies=(/sys/fs/cgroup/systemd /sys/fs/cgroup/unified)
  [ -d /sys/fs/cgroup/systemd ] || hierarchies=(/sys/fs/cgroup)
  find "${hierarchies[@]}" -mindepth 1 -type d \( -name '*.scope' -o -name '*.slice' \
    -o -name '*.service' \) 2>/dev/null | sort
}
cgroup_dirs >"$scratch/cgroups"
remove_new_cgroups() {
  cgroup_dirs | sort -r | while read -r dir; do
    grep -qxF "$dir" "$scratch/cgroups" || rmdir "$dir"
  done
}
on_exit remove_new_cgroups

"$manager" --user >"$scratch/manager.log" 2>&1 &
manager_pid=$!
on_exit 'systemctl --user exit 2>/dev/null; wait $manager_pid 2>/dev/null'

source "$(dirname "$0")/../support/wait-for.sh"
unit_state() { systemctl --user show -p "$1" --value y4-ruzuvar; }
states() { echo "$(unit_state ActiveState)/$(unit_state SubState)"; }
is_state() { [ "$(unit_state "$1")" = "$2" ]; }
manager_ready() {
  kill -0 $manager_pid || fail "the user manager ended: $(cat "$scratch/manager.log")"
  systemctl --user is-system-running >/dev/null 2>&1 ||
    [ "$(systemctl --user is-system-running 2>/dev/null)" = degraded ]
}
wait_for 60 manager_ready || fail "the user manager did not come up: $(cat "$scratch/manager.log")"

# The page answers and the address line of the current start is there.
serving() {
  address=$(head -n1 "$scratch/address" 2>/dev/null)
  [[ "$address" == "http://127.0.0.1:41876/#"* ]] &&
    curl -fsS --max-time 5 -o /dev/null http://127.0.0.1:41876/
}

systemctl --user enable --now y4-ruzuvar >"$scratch/enable.log" 2>&1 ||
  fail "systemctl --user enable --now failed: $(cat "$scratch/enable.log")"
[ -L "$config/graphical-session.target.wants/y4-ruzuvar.service" ] ||
  fail "enabling did not hook the unit into graphical-session.target"
wait_for 60 serving || fail "the booth did not come up under the unit: $(cat "$scratch/booth.err")"
first=$(unit_state MainPID)
[ "$(unit_state NRestarts)" = 0 ] || fail "the booth was restarted before any crash"

# A crash: SIGKILL. The manager starts the booth again (after RestartSec).
: >"$scratch/address"
kill -KILL "$first"
wait_for 60 is_state NRestarts 1 ||
  fail "the booth was not started again after SIGKILL (state $(states))"
wait_for 60 serving ||
  fail "the restarted booth does not serve: $(cat "$scratch/booth.err")$(port_holders)"
second=$(unit_state MainPID)
[ "$second" != "$first" ] || fail "the restarted booth has the killed one's process id"

# The administrator's exit from the studio, with the code set in the unit's environment.
token=${address#*#}
headers=(-H "Origin: http://127.0.0.1:41876" -H "X-Y4-Token: $token")
cookie=$(curl -fsS --max-time 10 -o /dev/null -D - "${headers[@]}" \
  -H 'Content-Type: application/json' --data '{"pin":"4711"}' \
  http://127.0.0.1:41876/api/admin/unlock | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/ip') ||
  fail "the code from the unit's environment does not unlock the studio"
[ -n "$cookie" ] || fail "unlocking gave no session cookie"
code=$(curl -sS --max-time 60 -o /dev/null -w '%{http_code}' "${headers[@]}" \
  -H "Cookie: $cookie" -X POST http://127.0.0.1:41876/api/admin/exit)
[ "$code" = 204 ] || fail "the administrator's exit answered $code"
# Ended with status 0, and no restart is scheduled: the unit rests in "dead", where a restart
# would have it wait in "auto-restart".
wait_for 60 is_state SubState dead ||
  fail "the unit did not come to rest after the exit (state $(states)): $(systemctl --user status --no-pager y4-ruzuvar 2>&1; cat "$scratch/ends" "$scratch/booth.err")"
ends=$(cat "$scratch/ends")
[ "$ends" = "$(printf 'signal killed KILL\nsuccess exited 0')" ] ||
  fail "the booth's ends were not SIGKILL and then status 0: $ends"
[ "$(wc -l <"$scratch/starts")" -eq 2 ] ||
  fail "the booth started $(wc -l <"$scratch/starts") times instead of twice"
echo "restarted after SIGKILL, stayed ended after the administrator's exit"
