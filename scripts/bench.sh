#!/usr/bin/env bash
# Builds a Release tree and runs every benchmark program (and scripted comparisons
# under bench/*.sh, node benchmarks of the page under bench/*.mjs). Figures are
# for the record, not timed tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-release Release
for b in build-release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 "$@"
done
for s in bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" build-release
done
for m in bench/*.mjs; do
  [ -f "$m" ] || continue
  echo "== $(basename "$m")"
  node "$m"
done
