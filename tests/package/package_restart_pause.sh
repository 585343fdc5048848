#!/usr/bin/env bash
# The user unit's pause before a restart (the package's /usr/lib/y4-ruzuvar/restart-pause): it
# doubles with each crash in a row up to its limit, a run of five minutes starts the count anew,
# a late display (status 75) counts as a crash, and an end of the booth's own (status 0 or 1)
# forgets the crashes. The clock the script reads
# (/proc/uptime) is replaced in a mount namespace of this test, and `sleep` by a stand-in that
# notes the pause instead of waiting it.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: replacing /proc/uptime in a mount namespace needs root"; exit 77; }
  Y4_IN_NAMESPACE=1 exec unshare --mount "$0" "$@"
fi
source "$(dirname "$0")/support.sh"
script="$(unpack_package)/usr/lib/y4-ruzuvar/restart-pause"
[ -x "$script" ] || fail "the package has no restart-pause"

printf '1000.00 0.00\n' >"$scratch/uptime"
mount --bind "$scratch/uptime" /proc/uptime
on_exit 'umount /proc/uptime'
at() { printf '%s.00 0.00\n' "$1" >"$scratch/uptime"; }
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "$1" >>"%s/pauses"\n' "$scratch" >"$scratch/bin/sleep"
chmod +x "$scratch/bin/sleep"
state="$scratch/crashes"
start() { PATH="$scratch/bin:$PATH" "$script" wait "$state" >/dev/null; }
end() { SERVICE_RESULT=$1 EXIT_STATUS=${2:-} "$script" record "$state"; }
pauses() { paste -sd' ' "$scratch/pauses" 2>/dev/null; }

start
[ -z "$(pauses)" ] || fail "the first start paused: $(pauses)"
for result in signal core-dump watchdog timeout signal signal signal; do
  end $result
  start
done
[ "$(pauses)" = "2 4 8 16 32 60 60" ] || fail "the pauses after crashes in a row were: $(pauses)"

# A display that came up late (status 75) is started again like a crash: the pause grows.
rm -f "$scratch/pauses" "$state"
for _ in 1 2 3; do end exit-code 75; start; done
[ "$(pauses)" = "2 4 8" ] || fail "the pauses after late displays in a row were: $(pauses)"

# Its own end forgets the crashes: status 0 (exit, stop) and status 1 (cannot start) alike.
for ended in success:0 exit-code:1; do
  result=${ended%:*}
  end signal
  end "$result" "${ended#*:}"
  [ ! -e "$state" ] || fail "an end with $result kept the crashes: $(cat "$state")"
  rm -f "$scratch/pauses"
  start
  [ -z "$(pauses)" ] || fail "a start after an end with $result paused: $(pauses)"
done

# Three crashes in a row, then a run of five minutes: the next crash counts as the first.
for _ in 1 2 3; do end signal; start; done
rm -f "$scratch/pauses"
at 1300
end signal
start
[ "$(pauses)" = 2 ] || fail "a crash after five minutes' run paused $(pauses) s, not 2 s"

# The limits come from the unit's environment.
rm -f "$scratch/pauses" "$state"
for _ in 1 2 3 4; do
  end signal
  PATH="$scratch/bin:$PATH" Y4_RESTART_PAUSE=1 Y4_RESTART_PAUSE_MAX=4 "$script" wait "$state" >/dev/null
done
[ "$(pauses)" = "1 2 4 4" ] || fail "with the limits 1 and 4 the pauses were: $(pauses)"
echo "restart pauses grow to their limit and start anew after a calm run or an end of its own"
