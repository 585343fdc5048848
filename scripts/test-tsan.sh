#!/usr/bin/env bash
# Builds the ThreadSanitizer tree and runs the tests of the parts that run on several threads
# (CTest label "concurrent") under it. Any race report fails the run, also one from a booth
# process that a test started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh tsan

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
# Reports go to files, so that those of started booth processes are seen too.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1 log_path=$reports/race"
# gcc 12's ThreadSanitizer stops with "unexpected memory mapping" when the kernel randomises
# addresses more widely than its fixed memory layout allows: run the tests without that
# randomisation there.
norandom=()
if (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)); then
  norandom=(setarch "$(uname -m)" -R)
fi
status=0
(cd build-tsan && "${norandom[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 900 \
  -L concurrent -LE 'page|browser|window') || status=$?
if compgen -G "$reports/race.*" >/dev/null; then
  cat "$reports"/race.*
  echo "ThreadSanitizer reported races (above)." >&2
  status=1
fi
exit "$status"
