#!/usr/bin/env bash
# Runs every fuzz target for a while from its seed corpus.
#
#   bash fuzz/run.sh BUILD_DIR SECONDS [WORK_DIR] [extra libFuzzer flags...]
#
# The smoke run of scripts/test.sh gives each target a few seconds in a
# scratch directory. A long run keeps what it finds in WORK_DIR, which it
# reuses: bash fuzz/run.sh build-fuzz 3600 fuzz-work -jobs=2 -workers=2
# or, a number of executions per target with no time limit:
#   bash fuzz/run.sh build-fuzz 0 fuzz-work -runs=10000000
# A crash stops the target and leaves its input beside the corpus (crash-*).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
work=${3:-}
shift $(($# < 3 ? $# : 3))
scratch=
if [ -z "$work" ]; then
  scratch=$(mktemp -d)
  work=$scratch
  trap 'rm -rf "$scratch"' EXIT
fi

targets=(json_records telemetry panel_address lossy_text line_relay minisign update_documents)
status=0
for target in "${targets[@]}"; do
  corpus=$work/$target
  mkdir -p "$corpus"
  flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$work/$target-")
  case $target in
    json_records | update_documents) flags+=(-dict=fuzz/json.dict) ;;
    telemetry) flags+=(-max_len=16384) ;;
  esac
  echo "fuzzing $target for ${seconds}s"
  if ! "$build/fuzz/${target}_fuzz" "${flags[@]}" "$@" "$corpus" "fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1; then
    echo "$target failed:"
    tail -n 40 "$work/$target.log"
    status=1
    continue
  fi
  grep -E 'DONE' "$work/$target.log" | tail -n 1 || true  # with -jobs each job logs to fuzz-N.log
done
exit $status
