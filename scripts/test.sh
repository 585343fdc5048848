#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build and the sanitizer
# build (AddressSanitizer + UndefinedBehaviorSanitizer), the tests of the concurrent parts under
# ThreadSanitizer, then a short run of every fuzz target. The formatting check comes first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
scripts/build.sh release
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The browser tests (the page's, the kiosk's with chromium under X) and the window tests (a
# browser engine under Xvfb) drive a real browser: the normal build has run them already.
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900 -LE 'page|browser|window|package')

# The tests of the parts that run on several threads, once more under ThreadSanitizer.
scripts/test-tsan.sh

# Every parser that takes bytes from outside, fuzzed briefly from its seeds and regressions.
scripts/fuzz.sh 15
