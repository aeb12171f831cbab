#!/usr/bin/env bash
# Builds the shell and runs it with the stand-in core beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-run -G Ninja -DTOLVEK_TESTS=OFF -DTOLVEK_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
exec build-run/src/tolvek "$@"
