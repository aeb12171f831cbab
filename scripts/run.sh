#!/usr/bin/env bash
# Builds the shell and runs it with the stand-in core beside it.
#
# With a display (DISPLAY set) the shell opens real windows: the main window,
# the panels over it, a tray icon where the desktop has a tray, and the F6 and
# Ctrl+Shift+R shortcuts. TOLVEK_DESKTOP=headless asks for the headless
# desktop instead, which is also what runs without a display.
#
# The log file is printed as "[log] ..." lines. The headless shell has no
# screen: its window, tray and shortcut operations are printed as
# "[headless] ..." lines, and it alone reads commands typed on the terminal
# (the script lists them only then). Type a command and Enter to act as the user:
#   tray quit     the tray's "Close Tolvek" (asks the core to quit, then closes)
#   tray open     the tray's "Open Tolvek"
#   close main    the main window's close button
#   key F6        a global shortcut
# Ctrl+C closes the shell as the tray's "quit" does; a second Ctrl+C while it
# closes ends it at once (the core is killed on the way out).
# An argument names the stand-in core's script file; without one it plays
# tools/stand_in_core/panel_demo.json (panels open, move and close; the force
# loop is asked for at 3 s and dropped at 9 s, and the core's "vx_force
# report" lines show the shell's force-feedback reports arriving):
#   bash scripts/run.sh path/to/script.json
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-run -G Ninja -DTOLVEK_TESTS=OFF -DTOLVEK_BENCHMARKS=OFF -DTOLVEK_DESKTOP=gtk >/dev/null
cmake --build build-run -j "$(nproc)" --target tolvek

# A log of this run only, inside the build folder.
export APPDATA="$PWD/build-run/appdata"
log="$APPDATA/Tolvek/tolvek.log"
mkdir -p "$APPDATA/Tolvek"
: >"$log"
if [ $# -gt 0 ]; then
  export TOLVEK_STAND_IN_SCRIPT="$(realpath "$1")"
else
  # Panels come, move and go, so a plain run shows the overlay windows at work.
  export TOLVEK_STAND_IN_SCRIPT="$PWD/tools/stand_in_core/panel_demo.json"
fi

tail -n +1 -F "$log" 2>/dev/null | sed -u 's/^/[log] /' &
tail_pid=$!
trap 'kill "$tail_pid" 2>/dev/null || true' EXIT

# The shell runs headless when asked to, or when no display can be opened.
runs_headless() {
  [ "${TOLVEK_DESKTOP:-}" = headless ] || [ -z "${DISPLAY:-}" ] || ! timeout 10 xdpyinfo >/dev/null 2>&1
}

echo "log: $log"
if runs_headless; then
  echo "commands: tray quit | tray open | close main | key F6 (Ctrl+C closes; twice ends at once)"
else
  echo "windows on $DISPLAY: F6 steps the panels through shown, placing (drag to move, edges to resize)"
  echo "and hidden; the tray's menu or the main window closes (Ctrl+C too; twice ends at once)"
fi
status=0
TOLVEK_HEADLESS_COMMANDS=1 build-run/src/tolvek || status=$?
sleep 0.2  # let the last log lines through
echo "tolvek ended with code $status"
exit "$status"
