#!/usr/bin/env bash
# The unattended booth as an operator sets it up: the package installed with apt into a copy of
# the cached booted Debian 12 root (an overlay, so the cache stays as it is), the root booted
# with its own systemd (systemd-nspawn -b), the booth's user logged in through logind with a
# private Xvfb as the graphical session, and the steps of the README's operator's guide run
# there: the printer queue and the lpadmin group, the administrator code's drop-in, enabling the
# unit, the log, an update and the complete removal. Between them the unit's promises are tried:
# started again after each of ten SIGKILLs with a growing pause, a hung booth (SIGSTOP) ended
# by the watchdog and started again, a wrong administrator code not started in a loop and its
# reason in `systemctl --user status`, the administrator's exit and `stop` for good, leaving no
# process behind, and after a SIGKILL in the guest view the guest view back on the screen.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: booting a Debian root with systemd-nspawn needs root"; exit 77; }
  # Mount and process namespaces of their own: the overlay, the container and every process
  # started here end with this test, whichever way it ends. A network of its own too: the
  # booth's port and the container's X server (on its abstract socket) are this test's alone.
  Y4_IN_NAMESPACE=1 exec "$(dirname "$0")/../support/private-network.sh" \
    unshare --mount --pid --fork --kill-child --mount-proc "$0" "$@"
fi
source "$(dirname "$0")/support.sh"
command -v systemd-nspawn >/dev/null || fail "systemd-nspawn is missing: run scripts/install-deps.sh"
for tool in xdotool tesseract import; do
  command -v $tool >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

cached=$(debian_root booted)
[ -d "$cached" ] || fail "no booted Debian root at $cached (package_debian_root makes it)"
root="$scratch/root"
mkdir -p "$scratch/upper" "$scratch/work" "$root"
mount -t overlay overlay \
  -o "lowerdir=$cached,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
on_exit 'umount -R "$root"'
# This test's clients of the container's X server reach it by its abstract socket only.
mount -t tmpfs tmpfs /tmp/.X11-unix 2>/dev/null || mkdir -p /tmp/.X11-unix

# Every path of the root apart from the kernel's file systems, temporary and run-time files,
# the journal, the booth user's home and the records of dpkg and apt (dpkg's are checked).
listing() {
  (cd "$root" && find . \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./sys -o -path ./home -o -path ./var/lib/dpkg -o -path ./var/lib/apt \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/systemd -o -path ./var/tmp \
    -o -path ./var/spool -o -path ./etc/cups -o -path ./var/lib/dbus -o -path ./etc/machine-id \
    -o -path ./etc/group -o -path ./etc/gshadow -o -path ./etc/passwd -o -path ./etc/shadow \
    -o -path ./etc/subuid -o -path ./etc/subgid -o -name '*-' \) -prune -o -print | sort)
}

# The booth's user and a console log-in for it; the rest happens in the booted root.
user=booth
chroot "$root" useradd --create-home --shell /bin/bash "$user"
listing >"$scratch/before"

# Boots the root; the container's first process is the test's way in (nsenter).
systemd-nspawn -D "$root" -b --register=no --keep-unit --console=passive \
  >"$scratch/nspawn.log" 2>&1 &
nspawn=$!
stop_container() {
  if kill -0 $nspawn 2>/dev/null; then
    in_root systemctl poweroff >/dev/null 2>&1 || true
    local deadline=$((SECONDS + 60))
    while kill -0 $nspawn 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
    kill -KILL $nspawn 2>/dev/null || true
  fi
  wait $nspawn 2>/dev/null || true
}
on_exit stop_container

source "$(dirname "$0")/../support/wait-for.sh"
leader=""
container_up() {
  kill -0 $nspawn 2>/dev/null || fail "the container ended: $(tail -n 30 "$scratch/nspawn.log")"
  # The container's init: while nspawn sets up, its first child is a helper that goes away.
  leader=$(pgrep -P $nspawn -x 'systemd|init' | head -n1)
  [ -n "$leader" ] && nsenter -t "$leader" -a true 2>/dev/null
}
wait_for 60 container_up || fail "the container did not start: $(cat "$scratch/nspawn.log")"
in_root() { nsenter -t "$leader" -a "$@"; }
# Commands of the booth's user, each in a log-in of its own (su - opens a logind session and
# talks to the user's manager).
as_user() { in_root su - "$user" -c "$1"; }
booted() {
  local state
  state=$(in_root systemctl is-system-running 2>/dev/null) || true
  [ "$state" = running ] || [ "$state" = degraded ]
}
wait_for 120 booted || fail "the root did not boot: $(in_root systemctl --failed --no-pager)"
echo "booted after $SECONDS s"
# The user stays logged in for the whole test, as on a booth's screen: without a session the
# user's manager, and the booth with it, would stop.
in_root su - "$user" -c 'exec sleep infinity' </dev/null >/dev/null 2>&1 &
logged_in() { [ "$(in_root loginctl show-user "$user" -p State --value 2>/dev/null)" = active ] ||
  [ "$(in_root loginctl show-user "$user" -p State --value 2>/dev/null)" = online ]; }
wait_for 60 logged_in || fail "the booth's user did not log in: $(in_root loginctl list-sessions)"

# --- the operator's guide: installing ------------------------------------------------------
# Not in /tmp: the booted root has a fresh one.
cp "$package" "$root/root/"
deb="/root/$(basename "$package")"
# As the README has it; the root has no package lists, so apt must find every dependency
# installed already and leaves out the recommended kiosk browser it cannot find.
in_root apt-get install -y "$deb" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt could not install the package in the booted root"
}
# The printer: the scheduler runs, a queue for the photo printer (here a virtual one), and the
# booth's user in lpadmin, which lets the studio's button start a stopped queue again.
in_root systemctl is-active --quiet cups || fail "the print scheduler does not run after the install"
in_root lpadmin -p RX1 -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd ||
  fail "lpadmin could not add the photo printer's queue"
in_root usermod -aG lpadmin "$user"
as_user '/usr/sbin/cupsdisable RX1 && /usr/sbin/cupsenable RX1' || fail "the booth's user cannot start the queue again"
as_user 'ipptool -tq "ipp://localhost/printers/RX1" get-printer-attributes.test' >/dev/null ||
  fail "ipptool cannot read the queue's state"
# Lights: BlueZ's service is there to be started (this root has no Bluetooth adapter).
in_root systemctl cat bluetooth.service >/dev/null || fail "BlueZ's service is missing"
as_user 'command -v bluetoothctl' >/dev/null || fail "bluetoothctl is missing"

# --- the test's graphical session --------------------------------------------------------------
# A private X server as a user service, and a session target that brings up
# graphical-session.target the way a desktop session does.
units="/home/$user/.config/systemd/user"
as_user "mkdir -p $units"
cat >"$root$units/test-x.service" <<'UNIT'
[Unit]
Description=The test's X server
[Service]
ExecStart=/usr/bin/Xvfb :0 -screen 0 1280x800x24 -nolisten tcp
ExecStartPost=/bin/sh -c 'until [ -S /tmp/.X11-unix/X0 ]; do sleep 0.1; done'
UNIT
cat >"$root$units/test-session.target" <<'UNIT'
[Unit]
Description=The test's graphical session
BindsTo=graphical-session.target
Wants=test-x.service
After=test-x.service
UNIT
# What the test reads from each start and end of the booth, and what makes its runs short:
# pauses of 1, 2 and at most 4 s, and the browser engine's fake camera.
mkdir -p "$root$units/y4-ruzuvar.service.d"
cat >"$root$units/y4-ruzuvar.service.d/test.conf" <<'UNIT'
[Service]
Environment=Y4_RESTART_PAUSE=1 Y4_RESTART_PAUSE_MAX=4 Y4_WINDOW_MOCK_CAMERA=1
ExecStopPost=/bin/sh -c 'echo "$$SERVICE_RESULT $$EXIT_CODE $$EXIT_STATUS" >>%h/ends'
UNIT
in_root chown -R "$user:$user" "/home/$user/.config"

# --- the operator's guide: the administrator code and enabling ---------------------------------
dropin="$units/y4-ruzuvar.service.d/admin-code.conf"
set_admin_code() {
  printf '[Service]\nEnvironment=Y4_ADMIN_CODE=%s\n' "$1" >"$root$dropin"
  as_user 'systemctl --user daemon-reload'
}
set_admin_code 4711
as_user 'systemctl --user set-environment DISPLAY=:0 && systemctl --user start test-session.target' ||
  fail "the test's graphical session did not start"
as_user 'systemctl --user enable --now y4-ruzuvar' >"$scratch/enable.log" 2>&1 ||
  fail "systemctl --user enable --now failed: $(cat "$scratch/enable.log")"

unit_state() { as_user "systemctl --user show -p $1 --value y4-ruzuvar"; }
states() { echo "$(unit_state ActiveState)/$(unit_state SubState) $(unit_state Result)"; }
journal() { as_user 'journalctl --user -u y4-ruzuvar --no-pager -o cat' 2>/dev/null; }
# Running and ready (Type=notify: "running" only after READY=1) with a main process other than
# $1. The three are read at one moment, and a reading that failed (a busy user manager) is no
# answer: read one by one, a hung booth's "active/running" could meet a new or an empty process id.
running_as() {
  local shown active='' sub='' main=''
  shown=$(as_user 'systemctl --user show -p ActiveState -p SubState -p MainPID y4-ruzuvar') ||
    return 1
  active=$(sed -n 's/^ActiveState=//p' <<<"$shown")
  sub=$(sed -n 's/^SubState=//p' <<<"$shown")
  main=$(sed -n 's/^MainPID=//p' <<<"$shown")
  [ "$active/$sub" = active/running ] && [[ "$main" =~ ^[0-9]+$ ]] && ((main > 0)) &&
    [ "$main" != "$1" ]
}
wait_ready() {
  wait_for "$1" running_as "${2:-none}" ||
    fail "the booth did not become ready (state $(states)): $(journal | tail -n 20)"
}
wait_ready 90
# Sends signal $1 to the booth's main process and prints the process id it had.
signal_booth() {
  local pid
  pid=$(unit_state MainPID)
  [[ "$pid" =~ ^[0-9]+$ ]] && ((pid > 1)) ||
    fail "no booth to send SIG$1 to (state $(states)): $(journal | tail -n 20)"
  in_root kill -s "$1" "$pid"
  echo "$pid"
}

# The screen of the session's X server, and clicks on it (tests/package/screen.sh reads it).
take_screen() { import -display :0 -window root "$1" 2>/dev/null; }
click_at() { DISPLAY=:0 xdotool mousemove "$1" "$2" click 1; }
source "$(dirname "$0")/screen.sh"
wait_for 60 shows 'Testkörning' || fail "the booth's studio is not on the screen: $(screen_text)"
echo "enabled and started after $SECONDS s"

# --- ten crashes in a row ------------------------------------------------------------------------
for round in $(seq 10); do
  pid=$(signal_booth KILL)
  wait_ready 60 "$pid"
  [ "$(unit_state NRestarts)" = "$round" ] ||
    fail "after SIGKILL $round the unit counts $(unit_state NRestarts) restarts"
done
pauses=$(journal | sed -n 's/^Fotobåset startas igen om \([0-9]*\) s.*/\1/p' | paste -sd' ')
expected=$(for ((i = 1; i <= round; i++)); do echo $((i >= 3 ? 4 : i)); done | paste -sd' ')
[ "$pauses" = "$expected" ] || fail "the pauses before the restarts were: $pauses"
echo "started again after each of ten SIGKILLs (pauses $pauses) after $SECONDS s"

# --- a hang --------------------------------------------------------------------------------------
restarts=$(unit_state NRestarts)
pid=$(signal_booth STOP)
# WatchdogSec, TimeoutAbortSec and the pause, with room for a busy machine.
wait_ready 120 "$pid"
[ "$(unit_state NRestarts)" = $((restarts + 1)) ] ||
  fail "the hung booth was restarted $(($(unit_state NRestarts) - restarts)) times: $(journal | tail -n 30)"
ended=$(tail -n1 "$root/home/$user/ends")
[[ "$ended" == "watchdog "* ]] || fail "the hung booth ended as '$ended', not by the watchdog"
echo "the watchdog ended the hung booth and it started again after $SECONDS s"

# --- back in the guest view after a crash --------------------------------------------------------
wait_for 60 click_word Starta i || fail "no 'Starta i helskärm' to click: $(screen_text)"
wait_for 60 shows Ta tre bilder || fail "the guest view did not open: $(screen_text)"
pid=$(signal_booth KILL)
wait_ready 60 "$pid"
wait_for 60 shows Ta tre bilder || fail "the restarted booth is not in the guest view: $(screen_text)"
! shows Testkörning || fail "the restarted booth shows the studio: $(screen_text)"
echo "back in the guest view after a SIGKILL after $SECONDS s"

# --- processes of the user: the baseline without the booth ------------------------------------
# Every process of the booth's user but the booth's own and what this test runs to look.
user_processes() {
  in_root ps -u "$user" -o comm= | grep -vxE 'ps|su|bash|systemctl|sleep' | sort
}

# --- the administrator's exit, from the studio: stays ended, leaves nothing --------------------
# With KillMode=process a leftover would outlive the booth: systemd then ends only the booth.
cat >"$root$units/y4-ruzuvar.service.d/leftovers.conf" <<'UNIT'
[Service]
KillMode=process
UNIT
as_user 'systemctl --user daemon-reload'
DISPLAY=:0 xdotool key ctrl+w
wait_for 30 shows Öppna administration || fail "Ctrl+W did not open the code dialog: $(screen_text)"
DISPLAY=:0 xdotool type 4711
DISPLAY=:0 xdotool key Return
wait_for 60 click_word Avsluta fotobåset || fail "no 'Avsluta fotobåset' after the code: $(screen_text)"
wait_for 30 shows 'Avsluta fotobåset?' || fail "the exit was not asked: $(screen_text)"
DISPLAY=:0 xdotool key Tab Return
ended_for_good() { [ "$(unit_state ActiveState)/$(unit_state SubState)" = inactive/dead ]; }
wait_for 90 ended_for_good || fail "the unit did not come to rest after the exit (state $(states))"
[ "$(tail -n1 "$root/home/$user/ends")" = "success exited 0" ] ||
  fail "the administrator's exit ended the booth as: $(tail -n1 "$root/home/$user/ends")"
left=$(user_processes | grep -vxE 'systemd|\(sd-pam\)|dbus-daemon|Xvfb') || true
[ -z "$left" ] || fail "the administrator's exit left processes behind: $left"
user_processes >"$scratch/processes-idle"

# --- stop: also for good, also without leftovers -------------------------------------------------
as_user 'systemctl --user start y4-ruzuvar'
wait_ready 90
as_user 'systemctl --user stop y4-ruzuvar'
ended_for_good || fail "the unit is not at rest after stop (state $(states))"
[ "$(tail -n1 "$root/home/$user/ends")" = "success exited 0" ] ||
  fail "stop ended the booth as: $(tail -n1 "$root/home/$user/ends")"
user_processes >"$scratch/processes-stopped"
diff "$scratch/processes-idle" "$scratch/processes-stopped" >&2 ||
  fail "SIGTERM left processes of the booth behind (< before, > after)"
rm "$root$units/y4-ruzuvar.service.d/leftovers.conf"
echo "the administrator's exit and stop ended it for good, nothing left behind, after $SECONDS s"

# --- a booth that cannot start: no loop, the reason in status ------------------------------------
set_admin_code 12
as_user 'systemctl --user start y4-ruzuvar' >/dev/null 2>&1 || true
failed_for_good() { [ "$(unit_state ActiveState)/$(unit_state SubState)" = failed/failed ]; }
wait_for 60 failed_for_good || fail "a wrong administrator code did not fail the unit (state $(states))"
[ "$(unit_state Result)" = exit-code ] || fail "the wrong code ended as $(unit_state Result)"
status=$(as_user 'systemctl --user status --no-pager y4-ruzuvar' 2>&1) || true
grep -q 'Administratörskoden i Y4_ADMIN_CODE måste bestå av exakt fyra siffror' <<<"$status" ||
  fail "systemctl --user status does not say why the booth gave up: $status"
# The log, as the guide names it, has the reason too.
journal | grep -q 'Administratörskoden i Y4_ADMIN_CODE' || fail "the journal lacks the reason"
set_admin_code 4711
as_user 'systemctl --user reset-failed y4-ruzuvar'
echo "a wrong code stopped the unit without a loop, its reason in status, after $SECONDS s"

# --- the operator's guide: an update, then the complete removal ----------------------------------
as_user 'systemctl --user start y4-ruzuvar'
wait_ready 90
in_root apt-get install -y --reinstall "$deb" >>"$scratch/apt.log" 2>&1 ||
  fail "apt could not install the package again"
pid=$(unit_state MainPID)
as_user 'systemctl --user restart y4-ruzuvar'
wait_ready 90 "$pid"
rm "$root$deb"
echo "updated and restarted after $SECONDS s"

as_user 'systemctl --user disable --now y4-ruzuvar' >/dev/null 2>&1 ||
  fail "systemctl --user disable --now failed"
as_user 'rm -rf ~/.config/systemd/user/y4-ruzuvar.service.d' ||
  fail "the unit's drop-ins could not be removed"
in_root apt-get purge -y y4-ruzuvar >>"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt could not purge the package"
}
if in_root dpkg-query -W y4-ruzuvar >/dev/null 2>&1; then
  fail "dpkg still knows y4-ruzuvar after the purge"
fi
if in_root pgrep -u "$user" -f y4-ruzuvar >/dev/null; then
  fail "a booth still runs after the removal: $(in_root pgrep -a -u "$user" -f y4-ruzuvar)"
fi
leftover=$(cd "$root/home/$user" && find .config/systemd -name '*y4-ruzuvar*' 2>/dev/null) || true
[ -z "$leftover" ] || fail "the unit's links or drop-ins stay: $leftover"
# The user's own folders stay until the operator removes them, as the guide says.
for folder in ".config/Y4 Ruzuvar" ".local/share/Y4 Ruzuvar"; do
  [ -d "$root/home/$user/$folder" ] || fail "the guide names ~/$folder, which the booth never made"
done
as_user 'rm -rf ~/".config/Y4 Ruzuvar" ~/".local/share/Y4 Ruzuvar" ~/Pictures/"Y4 Ruzodir"'
stop_container
listing >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >"$scratch/diff"; then
  # What the guide's printer and lights steps install stays; nothing of the booth may.
  if grep -i 'y4' "$scratch/diff" >&2; then
    fail "the root keeps files of the booth after the removal (< before, > after)"
  fi
fi
echo "the unattended booth passed every case of the operator's guide in $SECONDS s"
