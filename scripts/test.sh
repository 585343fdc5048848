#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer), the tests of the concurrent parts under
# ThreadSanitizer, a short run of every fuzz target, and the Windows build's tests under Wine.
# The formatting check comes first.
# At the end (also after a failure) it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
started=$SECONDS
builder=
print_stages() {
  local status=$?
  [ -z "$builder" ] || kill -- -"$builder" 2>/dev/null || true
  echo
  echo "Stage times:"
  local line
  for line in "${stages[@]}"; do
    echo "  $line"
  done
  printf '  %-34s %5d s\n' "total" $((SECONDS - started))
  exit "$status"
}
trap print_stages EXIT

# Runs one stage and records its time, whether it passes or not.
stage() {
  local name=$1 begin=$SECONDS status=0
  shift
  "$@" || status=$?
  stages+=("$(printf '%-34s %5d s%s' "$name" $((SECONDS - begin)) "$([ "$status" -eq 0 ] || echo "  (failed)")")")
  return "$status"
}

jobs=$(nproc)
release_tests() { (cd build && ctest --output-on-failure -j "$jobs" --timeout 600); }
# The browser tests (the page's, the kiosk's with chromium under X) and the window tests (a
# browser engine under Xvfb) drive a real browser, and the package's tests install what the
# normal build made: the normal build has run them already.
sanitizer_tests() {
  (cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs" --timeout 900 -LE 'page|browser|window|package')
}

# The release tests spend much of their time waiting for browsers and child processes. The
# other trees build meanwhile at the lowest priority, so their compiling fills the idle CPU
# and takes next to nothing from the tests.
other_trees_log=build-logs/other-trees.log
build_other_trees() {
  nice -n 19 scripts/build.sh asan && nice -n 19 scripts/build.sh tsan &&
    nice -n 19 scripts/fuzz.sh --build-only && nice -n 19 scripts/build.sh windows
}
wait_for_other_trees() {
  local status=0
  wait "$builder" || status=$?
  builder=
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$other_trees_log" >&2
    echo "Building the sanitizer, ThreadSanitizer, fuzz or Windows tree failed (log: $other_trees_log)." >&2
  fi
  return "$status"
}

stage "packages" scripts/install-deps.sh
stage "formatting" scripts/check-format.sh
stage "release build" scripts/build.sh release
mkdir -p build-logs
set -m  # the background builder gets a process group of its own, ended on any exit
build_other_trees >"$other_trees_log" 2>&1 &
builder=$!
set +m
stage "release tests (other trees building)" release_tests
stage "rest of the other trees' builds" wait_for_other_trees
stage "sanitizer tests" sanitizer_tests
# The tests of the parts that run on several threads, once more under ThreadSanitizer.
stage "thread sanitizer tests" scripts/test-tsan.sh
# Every parser that takes bytes from outside, fuzzed briefly from its seeds and regressions.
stage "fuzzing" scripts/fuzz.sh 15
# The Windows executable and its tests under Wine.
stage "windows tests" scripts/test-windows.sh
