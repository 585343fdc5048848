#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer), the tests of the concurrent parts under
# ThreadSanitizer, then a short run of every fuzz target. The formatting check comes first.
# At the end (also after a failure) it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
started=$SECONDS
print_stages() {
  local status=$?
  echo
  echo "Stage times:"
  local line
  for line in "${stages[@]}"; do
    echo "  $line"
  done
  printf '  %-28s %5d s\n' "total" $((SECONDS - started))
  exit "$status"
}
trap print_stages EXIT

# Runs one stage and records its time, whether it passes or not.
stage() {
  local name=$1 begin=$SECONDS status=0
  shift
  "$@" || status=$?
  stages+=("$(printf '%-28s %5d s%s' "$name" $((SECONDS - begin)) "$([ "$status" -eq 0 ] || echo "  (failed)")")")
  return "$status"
}

jobs=$(nproc)
release_tests() { (cd build && ctest --output-on-failure -j "$jobs" --timeout 600); }
# The browser tests (the page's, the kiosk's with chromium under X) and the window tests (a
# browser engine under Xvfb) drive a real browser: the normal build has run them already.
sanitizer_tests() {
  (cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs" --timeout 900 -LE 'page|browser|window|package')
}

stage "packages" scripts/install-deps.sh
stage "formatting" scripts/check-format.sh
stage "release build" scripts/build.sh release
stage "release tests" release_tests
stage "sanitizer build" scripts/build.sh asan
stage "sanitizer tests" sanitizer_tests
# The tests of the parts that run on several threads, once more under ThreadSanitizer.
stage "thread sanitizer" scripts/test-tsan.sh
# Every parser that takes bytes from outside, fuzzed briefly from its seeds and regressions.
stage "fuzzing" scripts/fuzz.sh 15
