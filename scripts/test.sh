#!/usr/bin/env bash
# Builds and runs every test: once plain (with the benchmarks built, not
# timed), the threaded tests under ThreadSanitizer, and every test once more
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_suite build
ctest --test-dir build --output-on-failure -j "$jobs"

run_suite build-tsan -DTOLVEK_SANITIZE=thread -DTOLVEK_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded --no-tests=ignore

run_suite build-asan -DTOLVEK_SANITIZE=address,undefined -DTOLVEK_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
