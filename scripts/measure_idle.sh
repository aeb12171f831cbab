#!/usr/bin/env bash
# Measures the idle shell: starts the built shell with the stand-in core beside
# it (no controllers, no user), lets it settle, then reports the shell's CPU
# share of one core and its resident memory over a quiet stretch.
#
#   bash scripts/measure_idle.sh [build dir] [seconds]
#
# The build dir defaults to "build" (configure and build it first); the
# stretch defaults to 30 s. Where the system allows it, the run gets a private
# network of its own, so the core's fixed port cannot clash with another run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-30}
shell="$build/src/tolvek"
[ -x "$shell" ] || { echo "no shell at $shell: build it first" >&2; exit 2; }
[ -x "$build/src/binaries/tolvek-core" ] || { echo "no stand-in core beside the shell: build it first" >&2; exit 2; }

work=$(mktemp -d)
shell_pid=
cleanup() {
  if [ -n "$shell_pid" ] && kill -0 "$shell_pid" 2>/dev/null; then
    kill -TERM "$shell_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$shell_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$shell_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export APPDATA="$work/appdata"
mkdir -p "$APPDATA"
unset TOLVEK_HEADLESS_COMMANDS TOLVEK_STAND_IN_SCRIPT TOLVEK_STAND_IN_RECORD
if unshare -rn true 2>/dev/null; then
  unshare -rn sh -c 'ip link set lo up && exec "$0"' "$shell" </dev/null 2>"$work/journal" &
else
  echo "(no private network: using the real loopback)" >&2
  "$shell" </dev/null 2>"$work/journal" &
fi
shell_pid=$!
log="$APPDATA/Tolvek/tolvek.log"

for _ in $(seq 100); do
  grep -q "core answered" "$log" 2>/dev/null && break
  sleep 0.2
done
grep -q "core answered" "$log" 2>/dev/null || { echo "the core never answered" >&2; cat "$log" >&2; exit 1; }
core_pid=$(sed -n 's/.*core started (pid \([0-9]*\)).*/\1/p' "$log" | head -n 1)

sleep 3  # start-up work done; from here on the shell idles

# Whole process in clock ticks (threads that ended included), and each
# thread's time on a CPU in nanoseconds (precise, for the threads that live).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
thread_ns() {
  for task in /proc/"$1"/task/*; do
    printf '%s %s\n' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)"
  done
}
hz=$(getconf CLK_TCK)
shell_before=$(ticks "$shell_pid")
core_before=$(ticks "$core_pid")
threads_before=$(thread_ns "$shell_pid")
start=$(date +%s.%N)
sleep "$seconds"
end=$(date +%s.%N)
shell_after=$(ticks "$shell_pid")
core_after=$(ticks "$core_pid")
threads_after=$(thread_ns "$shell_pid")

share() { awk -v d="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", d / hz / s * 100 }'; }
elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
rss() { awk '/^VmRSS/ {print $2 " " $3}' "/proc/$1/status"; }
echo "idle for ${elapsed} s, no controllers"
echo "shell: cpu $(share $((shell_after - shell_before)) "$elapsed") % of one core, resident $(rss "$shell_pid")"
echo "stand-in core: cpu $(share $((core_after - core_before)) "$elapsed") % of one core, resident $(rss "$core_pid")"
echo "shell threads on a CPU in the stretch (tid: % of one core, from the scheduler's own count):"
join <(sort <<<"$threads_before") <(sort <<<"$threads_after") |
  awk -v s="$elapsed" '$3 > $2 { t += $3 - $2; printf "  %s: %.3f\n", $1, ($3 - $2) / 1e9 / s * 100 }
    END { printf "  all: %.3f\n", t / 1e9 / s * 100 }'
