#!/usr/bin/env bash
# Builds the shell and shows the force loop driving a wheel without a
# simulator or a wheel: the simulator stand-in replays a recorded lap of
# real telemetry at 60 Hz into the simulator's shared memory, the stand-in
# core asks for ZU Viziz after 1 s (and stops asking after 40 s), and the
# shell drives a fake wheel (TOLVEK_FAKE_WHEEL=1) that writes one summary
# line a second into the log:
#   [log] [...] fake wheel: 212 writes in the last second, force -1630 (-2210..640)
# The core's "vx_force report" lines show the status the shell reports.
# The shell runs headless, whatever the display, so that the typed "tray
# quit" that closes it after 45 s reaches it; Ctrl+C ends it at once.
#   bash scripts/run_force_demo.sh [recording.ibt]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-run -G Ninja -DTOLVEK_TESTS=OFF -DTOLVEK_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j "$(nproc)" --target tolvek simulator_stand_in_program

recording="${1:-$PWD/../shared/telemetry/formulavee-tsukuba-disk.ibt}"
export APPDATA="$PWD/build-run/appdata"
log="$APPDATA/Tolvek/tolvek.log"
mkdir -p "$APPDATA/Tolvek"
: >"$log"
export TOLVEK_STAND_IN_SCRIPT="$PWD/tools/stand_in_core/force_demo.json"
export TOLVEK_FAKE_WHEEL=1
export TOLVEK_DESKTOP=headless

# Recordings carry no force-feedback, garage or replay flag: the stand-in
# declares them with the simulator's own force feedback off.
coproc SIMULATOR { exec build-run/tools/simulator_stand_in/simulator-stand-in --recording "$recording" \
  --add SteeringFFBEnabled=0 --add IsInGarage=0 --add IsReplayPlaying=0; }
simulator_pid=$SIMULATOR_PID
read -r ready <&"${SIMULATOR[0]}"
echo "simulator stand-in: $ready"

tail -n +1 -F "$log" 2>/dev/null | sed -u 's/^/[log] /' &
tail_pid=$!
# The stand-in removes the simulator's memory and event when it stops; wait
# for that, so a run straight after this one can create them again.
trap 'kill "$tail_pid" "$simulator_pid" 2>/dev/null || true; wait "$simulator_pid" 2>/dev/null || true' EXIT

status=0
{ sleep 45; echo "tray quit"; } | TOLVEK_HEADLESS_COMMANDS=1 build-run/src/tolvek || status=$?
sleep 0.2  # let the last log lines through
echo "tolvek ended with code $status"
exit "$status"
