#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer), the tests of the concurrent parts under
# ThreadSanitizer, a short run of every fuzz target, and the Windows build's tests under Wine.
# The formatting check comes first.
# At the end (also after a failure) it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build-logs
stage_times=build-logs/stage-times
: >"$stage_times"
started=$SECONDS
beside=
beside_log=build-logs/beside.log
print_stages() {
  local status=$?
  [ -z "$beside" ] || kill -- -"$beside" 2>/dev/null || true
  echo
  echo "Stage times:"
  sed 's/^/  /' "$stage_times"
  printf '  %-44s %5d s\n' "total" $((SECONDS - started))
  exit "$status"
}
trap print_stages EXIT

# Runs one stage and records its time, whether it passes or not.
stage() {
  local name=$1 begin=$SECONDS status=0
  shift
  "$@" || status=$?
  printf '%-44s %5d s%s\n' "$name" $((SECONDS - begin)) \
    "$([ "$status" -eq 0 ] || echo "  (failed)")" >>"$stage_times"
  return "$status"
}

jobs=$(nproc)
# Most release tests wait on browsers, CUPS and child processes rather than compute, and those
# that start the booth run in networks of their own (tests/support/private-network.sh): one
# more test than there are processors keeps the processors busy.
release_tests() { (cd build && ctest --output-on-failure -j $((jobs + 1)) --timeout 600); }
# The browser tests (the page's, the kiosk's with chromium under X) and the window tests (a
# browser engine under Xvfb) drive a real browser, and the package's tests install what the
# normal build made: the normal build has run them already.
sanitizer_tests() {
  (cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs" --timeout 900 -LE 'page|browser|window|package')
}

# Beside the release tests: the other trees, each built at the lowest priority (their compiling
# fills the processors while the release tests wait) and then tested. Every stage runs even
# after another failed; the failures show at the end.
beside_release_tests() {
  local status=0
  stage "sanitizer build (beside)" nice -n 19 scripts/build.sh asan &&
    stage "sanitizer tests (beside)" sanitizer_tests || status=1
  # The tests of the parts that run on several threads, once more under ThreadSanitizer.
  stage "thread sanitizer build (beside)" nice -n 19 scripts/build.sh tsan &&
    stage "thread sanitizer tests (beside)" scripts/test-tsan.sh || status=1
  # Every parser that takes bytes from outside, fuzzed briefly from its seeds and regressions.
  stage "fuzz build (beside)" nice -n 19 scripts/fuzz.sh --build-only &&
    stage "fuzzing (beside)" scripts/fuzz.sh --parallel 15 || status=1
  # The Windows executable and its tests under Wine.
  stage "windows build (beside)" nice -n 19 scripts/build.sh windows &&
    stage "windows tests (beside)" scripts/test-windows.sh || status=1
  return "$status"
}
wait_beside() {
  local status=0
  wait "$beside" || status=$?
  beside=
  if [ "$status" -ne 0 ]; then
    cat "$beside_log" >&2
    echo "A stage beside the release tests failed (above; log: $beside_log)." >&2
  fi
  return "$status"
}

stage "packages" scripts/install-deps.sh
stage "formatting" scripts/check-format.sh
stage "release build" scripts/build.sh release
set -m  # the stages beside get a process group of their own, ended on any exit
beside_release_tests >"$beside_log" 2>&1 &
beside=$!
set +m
# A failure of the release tests still waits for the stages beside: their failures show too,
# and nothing they started is cut off halfway.
release_status=0
stage "release tests" release_tests || release_status=1
stage "waiting for the stages beside" wait_beside
exit "$release_status"
