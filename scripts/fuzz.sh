#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz and runs each one for
# the given number of seconds (default 60): first over the committed seed corpus and the
# regression inputs, then fuzzing from them. Fails when any target finds a crash, a leak,
# a time-out or undefined behaviour; its input is kept in build-fuzz/findings/TARGET/.
# Logs go to build-fuzz/logs/TIME/TARGET.log, the growing corpora to build-fuzz/corpus/.
# Usage: scripts/fuzz.sh [--parallel] [seconds [target...]]  or  scripts/fuzz.sh --build-only
#   --parallel runs the targets at the same time (one process each) instead of in turn;
#   --build-only builds the targets and runs none;
#   naming targets (multipart, ranges, ...) runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

parallel=0
build_only=0
case "${1:-}" in
  --parallel) parallel=1; shift ;;
  --build-only) build_only=1; shift ;;
esac
seconds=${1:-60}
[ $# -gt 0 ] && shift

# Largest inputs: the multipart reader's buffer is 64 KiB and the JPEG reader's 4 KiB, so
# those two need inputs past them; the settings body may be 8 KiB.
# A whole frame of 1200 x 1800 compresses to some kilobytes when it is plain.
declare -A max_len=([multipart]=262144 [jpeg_header]=16384 [json_bodies]=9000
  [startup_files]=16384 [frame_check]=65536)
targets=(multipart jpeg_header json_bodies startup_files queue_list ranges router_path
  page_address frame_check share_path)
if [ $# -gt 0 ]; then
  targets=("$@")
fi
logs=build-fuzz/logs/$(date +%Y%m%d-%H%M%S)

CC=clang-16 CXX=clang++-16 ASM=clang-16 cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DY4_FUZZ=ON -DY4_TESTS=OFF -DY4_BENCH=OFF \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build-fuzz --target y4_fuzz_targets
[ "$build_only" -eq 0 ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Replays the committed inputs, then fuzzes; the log goes to $logs/TARGET.log.
run_target() {
  local name=$1 bin=build-fuzz/tests/fuzz/$1_fuzz
  local seeds=tests/fuzz/corpus/$name regressions=tests/fuzz/regressions/$name
  local work=build-fuzz/corpus/$name findings=build-fuzz/findings/$name/
  local log=$logs/$name.log
  mkdir -p "$work" "$findings" "$logs"
  local options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings")
  [ -f "tests/fuzz/dict/$name.dict" ] && options+=(-dict="tests/fuzz/dict/$name.dict")
  [ -n "${max_len[$name]:-}" ] && options+=(-max_len="${max_len[$name]}")
  local inputs=()
  for dir in "$seeds" "$regressions"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  {
    echo "== $name: replaying ${inputs[*]}"
    "$bin" "${options[@]}" -runs=0 "${inputs[@]}" &&
      echo "== $name: fuzzing for $seconds s" &&
      "$bin" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" "${inputs[@]}"
  } >"$log" 2>&1
}

failed=()
if [ "$parallel" -eq 1 ]; then
  declare -A pids=()
  for name in "${targets[@]}"; do
    run_target "$name" &
    pids[$name]=$!
  done
  for name in "${targets[@]}"; do
    wait "${pids[$name]}" || failed+=("$name")
  done
else
  for name in "${targets[@]}"; do
    echo "fuzzing $name for $seconds s"
    run_target "$name" || failed+=("$name")
  done
fi

for name in "${targets[@]}"; do
  stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' \
    "$logs/$name.log" | tr '\n' ' ' || true)
  echo "$name: ${stats:-no statistics}"
done
if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "--- $name found a problem ($logs/$name.log):" >&2
    tail -n 40 "$logs/$name.log" >&2
  done
  exit 1
fi
