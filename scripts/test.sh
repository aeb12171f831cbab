#!/usr/bin/env bash
# Builds and runs every test: the end-to-end runs plain (with the benchmarks
# built, not timed), the real shell's windows on a virtual screen, the
# threaded tests under ThreadSanitizer, every test under AddressSanitizer and
# UndefinedBehaviorSanitizer (those two on the headless desktop), a few
# seconds of each fuzz target (built with clang) from its seed corpus, and
# last the Windows build and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# First, since it takes a second and needs no build: no folder includes from
# one above it (scripts/layering.txt).
bash scripts/check_layering.sh
bash scripts/deps.sh

jobs=$(nproc)

# No test may leave an installer's folder behind in the temporary folder.
installer_folders() { ls -d "${TMPDIR:-/tmp}"/tolvek-update-* 2>/dev/null | sort || true; }
installer_folders_before=$(installer_folders)

# Each stage says how long it took, so the log shows where CI's time goes.
stage() {
  local name=$1
  shift
  local TIMEFORMAT="stage $name: %0R s, %0U+%0S s of CPU"
  time "$@"
}

# configure DIR OPTIMISATION [cmake options]: line tables only, since full
# debug information costs about a quarter of the compile time and failures
# and sanitizer reports still name file and line. The sanitizer builds use
# -O1, as their makers advise (a third less compile time than -O2), and so
# does the Windows build, whose tests under Wine time nothing.
configure() {
  local dir=$1 flags="$2 -g1 -DNDEBUG"
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "$@" >/dev/null
}

# The plain build: the program on the GTK desktop, the end-to-end runs and
# the benchmarks (built, not timed). The shell's and the engine's own tests
# run under the sanitizers below, so they are not built again here.
configure build -O2 -DTOLVEK_DESKTOP=gtk
stage build cmake --build build -j "$jobs" --target tolvek e2e_tests gui_tests gtk_app_tests engine_bench \
  vx_force_bench shell_bench shell_inputs_bench
stage tests ctest --test-dir build --output-on-failure -j "$jobs" -LE gui -E "_NOT_BUILT|\.shard-"

# The GTK desktop's tests: one at a time on a screen of their own, with a
# session bus for the tray.
stage gui xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --test-dir build --output-on-failure -L gui

# ThreadSanitizer: only the programs of the threaded tests and their peers.
configure build-tsan -O1 -DTOLVEK_SANITIZE=thread -DTOLVEK_BENCHMARKS=OFF
stage tsan-build cmake --build build-tsan -j "$jobs" --target shell_tests e2e_tests tolvek
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  stage tsan-tests ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

configure build-asan -O1 -DTOLVEK_SANITIZE=address,undefined -DTOLVEK_BENCHMARKS=OFF
stage asan-build cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  stage asan-tests ctest --test-dir build-asan --output-on-failure -j "$jobs"
left_behind=$(comm -13 <(echo "$installer_folders_before") <(installer_folders))
if [ -n "$left_behind" ]; then
  echo "the tests left installer folders behind:" $left_behind >&2
  exit 1
fi

configure build-fuzz -O1 -DTOLVEK_FUZZ=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
stage fuzz-build cmake --build build-fuzz -j "$jobs"
stage fuzz-smoke bash fuzz/run.sh build-fuzz 4

# --- Windows -----------------------------------------------------------------
# The Windows build, cross-compiled with mingw-w64 against libraries built
# once from Debian's sources (cached in build-windows/deps), and its tests run
# under Wine in a private prefix with one wineserver for the whole stage.
stage windows-deps bash scripts/windows_deps.sh build-windows
configure build-windows -O1 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTOLVEK_SYSTEM=windows \
  -DTOLVEK_BENCHMARKS=OFF
stage windows-build cmake --build build-windows -j "$jobs"
(
  stage windows-prefix source scripts/wine_env.sh build-windows
  stage windows-tests ctest --test-dir build-windows --output-on-failure -j "$jobs" </dev/null
)
