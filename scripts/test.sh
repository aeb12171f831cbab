#!/usr/bin/env bash
# Builds and runs every test: once plain (with the benchmarks built, not
# timed), the real shell's windows on a virtual screen, the threaded tests
# under ThreadSanitizer, every test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (those two on the headless desktop), and a few
# seconds of each fuzz target (built with clang) from its seed corpus.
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

run_suite build -DTOLVEK_DESKTOP=gtk
ctest --test-dir build --output-on-failure -j "$jobs" -LE gui

# The GTK desktop's tests: one at a time on a screen of their own, with a
# session bus for the tray.
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --test-dir build --output-on-failure -L gui

run_suite build-tsan -DTOLVEK_SANITIZE=thread -DTOLVEK_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded --no-tests=ignore

run_suite build-asan -DTOLVEK_SANITIZE=address,undefined -DTOLVEK_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

run_suite build-fuzz -DTOLVEK_FUZZ=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
bash fuzz/run.sh build-fuzz 4
