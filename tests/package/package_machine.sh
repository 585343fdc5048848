#!/usr/bin/env bash
# The unattended booth on a whole computer: the cached machine root (debian_root.sh machine) as
# the disk of a virtual machine with its own kernel, GDM, a GNOME session on a real X server,
# and the package on a second disk, as on a USB stick. Each run writes into a qcow2 overlay of
# its own, so the cached image stays as it was. Boot by boot:
#  1. A fresh computer: the operator installs the package with apt, adds the booth's user and
#     lets GDM log it in automatically (/etc/gdm3/daemon.conf as the README says), then
#     switches the computer off.
#  2. Switched on: with nobody at the keyboard GDM logs the user in, on X; in that session the
#     user puts the administrator code into the unit's drop-in and enables the unit as the
#     README says, the booth's studio comes on the screen, and "Starta i helskärm" opens the
#     guest view. Then the power is cut (qemu killed, no shutdown).
#  3. After the power cut, again with nobody there: logged in, the booth started by the
#     session, the guest view back on the screen with "Ta tre bilder".
# The test reaches into the machine through qemu-guest-agent (a virtio-serial port; the agent
# runs commands as root and returns their output and status), and reads the screen as qemu
# shows it (a screendump through qemu's monitor, read with tesseract).
#
# It runs only when asked for: Y4_MACHINE_ACCEL=kvm (qemu on /dev/kvm) or Y4_MACHINE_ACCEL=tcg
# (qemu's own processor emulation). A /dev/kvm that comes from a nested hypervisor may run a
# stock Debian kernel far slower than the emulation or not at all; under the emulation on a busy
# machine the booth's window can miss the time it gives its page to come up (about 15 s), and
# the booth then ends (status 75, which the unit starts again after its pause), so the test
# could fail for the machine's speed.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: the machine's disk and its qemu need root"; exit 77; }
  # Process and mount namespaces of their own: qemu and everything else started here end with
  # this test, whichever way it ends.
  Y4_IN_NAMESPACE=1 exec unshare --mount --pid --fork --kill-child --mount-proc "$0" "$@"
fi
source "$(dirname "$0")/support.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in qemu-system-x86_64 qemu-img mkfs.ext4 python3 tesseract convert identify; do
  command -v $tool >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done
case "${Y4_MACHINE_ACCEL:-}" in
"") skip "the whole-machine test runs when Y4_MACHINE_ACCEL is kvm or tcg (see the test)" ;;
kvm)
  [ -w /dev/kvm ] || skip "Y4_MACHINE_ACCEL=kvm, but /dev/kvm cannot be used"
  accel=(-accel kvm -cpu host)
  ;;
tcg) accel=(-accel tcg,thread=multi -cpu max) ;;
*) fail "Y4_MACHINE_ACCEL is kvm or tcg, not ${Y4_MACHINE_ACCEL}" ;;
esac

cached=$(debian_root machine)
[ -f "$cached/disk.img" ] || fail "no machine image at $cached (package_debian_root_machine makes it)"
qemu-img create -q -f qcow2 -F raw -b "$cached/disk.img" "$scratch/disk.qcow2" ||
  fail "qemu-img could not make the overlay of the machine's disk"
# The stick with the package: an ext4 file system made from a folder, nothing mounted here.
mkdir "$scratch/stick"
cp "$package" "$scratch/stick/"
mkfs.ext4 -q -L stick -d "$scratch/stick" "$scratch/stick.img" \
  "$(($(du -sm "$scratch/stick" | cut -f1) + 16))M" >/dev/null || fail "mkfs.ext4 could not make the stick"

source "$(dirname "$0")/../support/wait-for.sh"
user=fotobas
qemu=""
boots=0
# Switches the machine on: a new qemu with the same disk and stick.
switch_on() {
  boots=$((boots + 1))
  rm -f "$scratch/agent.sock" "$scratch/monitor.sock"
  qemu-system-x86_64 "${accel[@]}" -smp 2 -m 2560 -nodefaults -no-user-config \
    -display none -vga std -nic none \
    -kernel "$cached/vmlinuz" -initrd "$cached/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0" \
    -drive "file=$scratch/disk.qcow2,if=virtio,format=qcow2" \
    -drive "file=$scratch/stick.img,if=virtio,format=raw,readonly=on" \
    -device virtio-serial \
    -chardev "socket,id=agent,path=$scratch/agent.sock,server=on,wait=off" \
    -device virtserialport,chardev=agent,name=org.qemu.guest_agent.0 \
    -qmp "unix:$scratch/monitor.sock,server=on,wait=off" \
    -serial "file:$scratch/console-$boots.log" >"$scratch/qemu-$boots.log" 2>&1 &
  qemu=$!
  wait_for 240 agent_answers ||
    fail "the machine's agent did not answer after boot $boots: $(tail -n 30 "$scratch/console-$boots.log")"
}
machine_on() { [ -n "$qemu" ] && kill -0 "$qemu" 2>/dev/null; }
agent_answers() {
  machine_on || fail "qemu ended: $(cat "$scratch/qemu-$boots.log")"
  python3 "$here/machine_control.py" agent "$scratch/agent.sock" ping </dev/null 2>/dev/null
}
# The power cut: qemu is killed, the machine's memory and unwritten caches are gone.
cut_power() {
  if machine_on; then kill -KILL "$qemu"; fi
  [ -z "$qemu" ] || wait "$qemu" 2>/dev/null || true
  qemu=""
}
on_exit cut_power
# A shell command as root in the machine (standard input from $2, else none), with a limit.
in_machine() {
  python3 "$here/machine_control.py" agent "$scratch/agent.sock" exec "${limit:-120}" "$1" \
    <"${2:-/dev/null}"
}
# A command of the booth's user, in a log-in of its own (su - opens a logind session and talks
# to the user's manager, the one the desktop session has).
as_user() { in_machine "su - $user -c '${1//\'/\'\\\'\'}'"; }

take_screen() {
  python3 "$here/machine_control.py" monitor "$scratch/monitor.sock" screendump "$1" \
    </dev/null 2>/dev/null
}
# Clicks as a mouse in the session would: xdotool in the machine, on the session's X server.
click_at() { as_user "export $display_env; xdotool mousemove $1 $2 click 1"; }
source "$(dirname "$0")/screen.sh"

# What a failure's message adds: the overview's state and the user's last log lines.
machine_state() {
  printf '\nthe overview: %s\n' "$(as_user 'gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive' 2>&1)"
  as_user 'journalctl --user -b --no-pager -o short-monotonic -u y4-ruzuvar | tail -n 30' 2>&1
}
booted() {
  local state
  state=$(in_machine 'systemctl is-system-running' 2>/dev/null) || true
  [ "$state" = running ] || [ "$state" = degraded ]
}
# The user's session that GDM opened by itself: the automatic login's PAM service, on X.
gdm_session() {
  local id
  for id in $(in_machine "loginctl list-sessions --no-legend | awk '\$3 == \"$user\" { print \$1 }'"); do
    if [ "$(in_machine "loginctl show-session $id -p Service -p Type -p State --value" |
      sort | paste -sd' ')" = "active gdm-autologin x11" ]; then
      return 0
    fi
  done
  return 1
}
session_ready() { [ "$(as_user 'systemctl --user is-active graphical-session.target')" = active ]; }
unit_state() { as_user "systemctl --user show -p $1 --value y4-ruzuvar"; }
journal() { as_user 'journalctl --user -u y4-ruzuvar --no-pager -o cat' 2>/dev/null; }
booth_ready() { [ "$(unit_state ActiveState)/$(unit_state SubState)" = active/running ]; }
logged_in_by_gdm() {
  wait_for 240 booted ||
    fail "boot $boots did not finish: $(in_machine 'systemctl --failed --no-pager')"
  wait_for 240 gdm_session ||
    fail "GDM did not log $user in by itself: $(in_machine 'loginctl list-sessions; journalctl -b -u gdm --no-pager | tail -n 20')"
  wait_for 180 session_ready ||
    fail "the desktop session did not reach graphical-session.target: $(as_user 'systemctl --user list-units --no-pager --state=failed')"
  # The X server the session runs on, as the user's manager (and so the unit) has it.
  display_env=$(as_user 'systemctl --user show-environment' | grep -E '^(DISPLAY|XAUTHORITY)=' |
    paste -sd' ')
  [[ "$display_env" == *DISPLAY=:* ]] ||
    fail "the user's manager has no DISPLAY from the session: $(as_user 'systemctl --user show-environment')"
  in_machine 'pgrep -x Xorg' >/dev/null || fail "the session does not run on a real X server"
}

# --- boot 1: a fresh computer, the operator installs -------------------------------------------
switch_on
wait_for 240 booted || fail "the fresh machine did not boot: $(in_machine 'systemctl --failed --no-pager')"
echo "the fresh machine booted after $SECONDS s"
in_machine "useradd --create-home --shell /bin/bash $user" || fail "useradd failed"
# The operator's guide, step 1: the package from the stick, with apt.
in_machine 'mkdir -p /media/stick && mount -o ro /dev/vdb /media/stick' || fail "the stick did not mount"
limit=300 in_machine "apt-get install -y /media/stick/$(basename "$package")" >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt could not install the package in the machine"
}
in_machine 'umount /media/stick'
# Step 6: GDM logs the user in without a password, on X, with these lines in [daemon].
in_machine "sed -i '/^\[daemon\]/a AutomaticLoginEnable=true\nAutomaticLogin=$user\nWaylandEnable=false' /etc/gdm3/daemon.conf" ||
  fail "daemon.conf could not be changed"
in_machine "sed -n '/^\[daemon\]/,/^\[/p' /etc/gdm3/daemon.conf" | grep -qx "AutomaticLogin=$user" ||
  fail "daemon.conf lacks the automatic login: $(in_machine 'cat /etc/gdm3/daemon.conf')"
# Switched off as the operator would, so that everything written is on the disk.
in_machine 'systemctl poweroff' >/dev/null 2>&1 || true
off() { ! machine_on; }
wait_for 120 off || fail "the machine did not switch off"
cut_power
echo "installed and switched off after $SECONDS s"

# --- boot 2: logged in by GDM, the booth enabled in the session ----------------------------------
switch_on
logged_in_by_gdm
echo "GDM logged $user in by itself after $SECONDS s ($display_env)"
# Steps 4 and 5, as the booth's user: the administrator code, then enabling the unit. The
# test's own drop-in gives the browser engine its fake camera (the machine has none).
dropins=".config/systemd/user/y4-ruzuvar.service.d"
as_user "mkdir -p ~/$dropins &&
  printf '[Service]\nEnvironment=Y4_ADMIN_CODE=4711\n' >~/$dropins/admin-code.conf &&
  chmod 600 ~/$dropins/admin-code.conf &&
  printf '[Service]\nEnvironment=Y4_WINDOW_MOCK_CAMERA=1\n' >~/$dropins/test.conf &&
  systemctl --user daemon-reload" || fail "the drop-ins could not be written"
as_user 'systemctl --user enable --now y4-ruzuvar' >"$scratch/enable.log" 2>&1 ||
  fail "systemctl --user enable --now failed: $(cat "$scratch/enable.log")"
wait_for 120 booth_ready || fail "the booth did not become ready: $(journal | tail -n 20)"
wait_for 120 shows Testkörning || fail "the booth's studio is not on the screen: $(screen_text)$(machine_state)"
echo "enabled and on the screen after $SECONDS s"
wait_for 60 click_word Starta i || fail "no 'Starta i helskärm' to click: $(screen_text)"
wait_for 60 shows Ta tre bilder || fail "the guest view did not open: $(screen_text)"
# The booth keeps the view it shows in view.json (flushed to the disk, with its folder, as it
# is replaced); the power is cut once the file says so.
in_view() { in_machine "grep -q '\"guest\":true' '/home/$user/.config/Y4 Ruzuvar/view.json'"; }
wait_for 30 in_view || fail "the booth did not keep the guest view"
echo "in the guest view after $SECONDS s; the power is cut"
cut_power

# --- boot 3: after the power cut, nobody there --------------------------------------------------
switch_on
logged_in_by_gdm
wait_for 120 booth_ready || fail "the session did not start the booth after the power cut: $(journal | tail -n 20)"
wait_for 120 shows Ta tre bilder ||
  fail "after the power cut the guest view is not on the screen: $(screen_text)$(machine_state)"
! shows Testkörning || fail "after the power cut the screen shows the studio: $(screen_text)"
echo "after the power cut: logged in, the booth started and the guest view back after $SECONDS s"

echo "the booth came back by itself on a whole machine in $SECONDS s"
