#!/usr/bin/env bash
# systemd-analyze accepts the package's user unit, with the executable it names in place.
source "$(dirname "$0")/support.sh"
root=$(unpack_package)
unit="$root/usr/lib/systemd/user/y4-ruzuvar.service"
out=$(systemd-analyze --user --root="$root" verify "$unit" 2>&1) ||
  fail "systemd-analyze verify rejects the unit: $out"
# systemd-analyze reports some problems without failing; the unit must draw none.
[ -z "$out" ] || fail "systemd-analyze verify reports: $out"
echo "the user unit passes systemd-analyze verify"
