#!/usr/bin/env bash
# Runs the Windows shell under Wine through the force loop and out again,
# RUNS times (50 by default), and counts the runs that did not end. A
# measurement, not a test: it is not part of scripts/test.sh.
#
# One simulator stand-in (the Windows build) replays a recording into the
# simulator's memory for all runs. Each run starts the stand-in core (the
# Linux build, on 127.0.0.1:47811) with tools/stand_in_core/force_demo.json,
# which asks for the force loop after 1 s, and tolvek.exe. With WHEEL=fake
# (the default) the shell drives a fake wheel (TOLVEK_FAKE_WHEEL=1) and the
# core is stopped once its summary line shows the loop driving; with
# WHEEL=none the loop keeps looking for a wheel through DirectInput and the
# core is stopped once the loop is set up. The stop comes up to a second
# later still, at random, so that the threads are caught at different points.
# The shell must see the core gone ("core gone (...): closing") and end by
# itself; a run that has not ended LIMIT seconds (30) after the core stopped
# counts as hung and is killed.
#
#   bash scripts/measure_wine_exits.sh [RUNS]
#   WHEEL=none TOLVEK_EXE=path/to/tolvek.exe bash scripts/measure_wine_exits.sh 50
#
# Needs the configured build-windows and build folders (scripts/test.sh); run
# it under `flock /tmp/tolvek-wine.lock`. It runs in a private network of its
# own where the system allows it (port 47811 stays free), else it takes
# /tmp/tolvek-gui.lock, as the GUI tests do, for the port.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
limit=${LIMIT:-30}
wheel=${WHEEL:-fake}

if [ -z "${TOLVEK_MEASURE_INSIDE:-}" ]; then
  cmake --build build-windows --target tolvek simulator_stand_in_program >/dev/null
  cmake --build build --target stand_in_core >/dev/null
  export TOLVEK_MEASURE_INSIDE=1
  if unshare -rn true 2>/dev/null; then
    exec unshare -rn bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  exec flock /tmp/tolvek-gui.lock bash "$0" "$@"
fi

exe=$(realpath "${TOLVEK_EXE:-build-windows/src/tolvek.exe}")
simulator=$(realpath build-windows/tests/platform/windows/simulator-stand-in.exe)
core=$(realpath build/tools/stand_in_core/tolvek-core)
recording=$(realpath ../shared/telemetry/formulavee-tsukuba-disk.ibt)
work=$(mktemp -d /tmp/tolvek-wine-exits.XXXXXX)
source scripts/wine_env.sh build-windows

# The Windows programs' APPDATA is the prefix's own; the log is found there.
appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
log="$(winepath -u "$appdata" 2>/dev/null </dev/null)/Tolvek/tolvek.log"

coproc SIMULATOR { exec wine "$simulator" --recording "$(winepath -w "$recording" </dev/null)" \
  --add SteeringFFBEnabled=0 --add IsInGarage=0 --add IsReplayPlaying=0 --set IsOnTrack=1 2>/dev/null; }
simulator_pid=$SIMULATOR_PID
read -r ready <&"${SIMULATOR[0]}"
[ "${ready%$'\r'}" = "ready" ] || { echo "the simulator stand-in did not start: $ready"; exit 1; }
core_pid=
cleanup() {
  [ -n "$core_pid" ] && kill "$core_pid" 2>/dev/null || true
  kill "$simulator_pid" 2>/dev/null || true
  wait "$simulator_pid" 2>/dev/null || true
  rm -rf "$work"
  # In place of wine_env.sh's own exit trap, which this one replaces.
  wine_stop
}
trap cleanup EXIT

# Waits up to $2 seconds for the file to hold the text.
wait_for() {
  local waited=0
  until grep -q -- "$1" "$3" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt $(($2 * 10)) ] || return 1
  done
}

hung=0 undriven=0 times=()
for run in $(seq 1 "$runs"); do
  TOLVEK_STAND_IN_SCRIPT="$PWD/tools/stand_in_core/force_demo.json" "$core" >"$work/core.log" 2>&1 &
  core_pid=$!
  wait_for "listening on" 10 "$work/core.log" || { echo "run $run: the stand-in core did not listen"; exit 1; }
  rm -f "$log"  # the last run's lines must not pass for this one's
  if [ "$wheel" = fake ]; then
    TOLVEK_FAKE_WHEEL=1 wine "$exe" </dev/null >"$work/shell.out" 2>&1 &
    running="fake wheel: [1-9]"
  else
    wine "$exe" </dev/null >"$work/shell.out" 2>&1 &
    running="ZU Viziz: loop every 1 ms"
  fi
  shell_pid=$!
  driven=yes
  wait_for "$running" 20 "$log" || { driven=no; undriven=$((undriven + 1)); }
  sleep "0.$((RANDOM % 10))"
  kill "$core_pid"
  wait "$core_pid" 2>/dev/null || true
  core_pid=
  stopped=$(date +%s%N)
  ended=no
  for _ in $(seq 1 $((limit * 10))); do
    if ! kill -0 "$shell_pid" 2>/dev/null; then
      ended=yes
      break
    fi
    sleep 0.1
  done
  if [ "$ended" = no ]; then
    hung=$((hung + 1))
    kill -9 "$shell_pid" 2>/dev/null || true
    wineserver -k </dev/null >/dev/null 2>&1 || true
    echo "run $run: HUNG; the log ends with: $(tail -n 1 "$log")"
    wineserver -p </dev/null
    wineboot </dev/null >/dev/null 2>&1
  fi
  code=0
  wait "$shell_pid" 2>/dev/null || code=$?
  seconds=$(awk -v a="$stopped" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
  [ "$ended" = yes ] && times+=("$seconds")
  echo "run $run: loop running $driven, ended $ended with code $code, $seconds s after the core stopped"
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
count=${#times[@]}
median=$(echo "$sorted" | awk -v n="$count" 'NR == int((n + 1) / 2) { print }')
echo "runs: $runs (wheel: $wheel), hung: $hung, loop not running before the stop: $undriven"
[ "$count" -gt 0 ] && echo "time from the core's stop to the shell's end: median ${median} s, max $(echo "$sorted" | tail -n 1) s"
[ "$hung" -eq 0 ]
