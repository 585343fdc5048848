#!/usr/bin/env bash
# systemd-analyze accepts the package's user unit as installed: with the executable it starts
# and the manual page it names in place. This machine's /usr is overlaid with the package's
# files in a mount namespace of this test alone.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: overlaying /usr in a mount namespace needs root"; exit 77; }
  Y4_IN_NAMESPACE=1 exec unshare --mount "$0" "$@"
fi
source "$(dirname "$0")/support.sh"
root=$(unpack_package)
for dir in usr/bin usr/share/man/man1 usr/lib/systemd/user; do
  [ -d "/$dir" ] || fail "/$dir is missing on this machine"
  mount -t overlay overlay -o "lowerdir=$root/$dir:/$dir" "/$dir"
  on_exit "umount -l /$dir"
done
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
out=$(systemd-analyze --user verify y4-ruzuvar.service 2>&1) ||
  fail "systemd-analyze verify rejects the unit: $out"
# Some problems are reported without failing; the unit must draw none.
[ -z "$out" ] || fail "systemd-analyze verify reports: $out"
echo "the user unit passes systemd-analyze verify"
# A display that came up late ends the booth with 75 (server/exit_status.h): started again.
grep -qx 'RestartForceExitStatus=75' "$root/usr/lib/systemd/user/y4-ruzuvar.service" ||
  fail "the unit does not start the booth again after a late display (RestartForceExitStatus=75)"
echo "the unit starts the booth again after a late display"
