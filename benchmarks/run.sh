#!/usr/bin/env bash
# Runs every benchmark in an optimised host build without sanitizers, then the
# peer comparisons (scripts named compare-*.sh here), which time a peer tool on
# the same input in the same run and print ratios.
#   bash benchmarks/run.sh [benchmark-filter]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/ci/setup.sh"
build=${VXR_BUILD_ROOT:-$top/build}/bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
shopt -s nullglob
ran=0
for b in "$build"/benchmarks/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # programs only, not CMakeFiles
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
  ran=$((ran + 1))
done
for c in "$top"/benchmarks/compare-*.sh; do
  echo "== $(basename "$c")"
  bash "$c" "$build"
  ran=$((ran + 1))
done
echo "benchmarks run: $ran"
