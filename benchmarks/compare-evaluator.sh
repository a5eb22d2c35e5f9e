#!/usr/bin/env bash
# Expressions per second: each expression of evaluator_expressions.txt made,
# validated, evaluated and shown through the engine's evaluator binding
# over the fixture's static data (evaluator_bench), against gdb-multiarch
# -batch printing the same expressions on the same file. gdb's time per
# expression leaves out its start: a run of the list repeated K times less
# a run of nothing, over K times the list. The ratio is gdb's time per
# expression over ours (goal: at least 1).
#   bash benchmarks/compare-evaluator.sh <bench build dir>
set -euo pipefail
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_odr_violation=0}
build=$1
runs=${VXR_BENCH_RUNS:-5}
repeat=${VXR_BENCH_REPEAT:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
list=$top/benchmarks/evaluator_expressions.txt
image=$build/fixtures/probe_trees32
[ -s "$image" ] || cmake --build "$build" --target fixture_probe_trees32 > /dev/null
n=$(grep -c . "$list")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/none.gdb"
for _ in $(seq "$repeat"); do sed -n 's/^\(..*\)$/print \1/p' "$list"; done > "$work/list.gdb"
echo "program: $(basename "$image"), $n expressions, gdb list repeated $repeat times, $runs runs"

stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }
seconds() {
  local start end
  start=$(date +%s%N)
  gdb-multiarch -batch -nx -x "$1" "$image" > /dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
}
gdb_times=$(for _ in $(seq "$runs"); do
  echo "scale=9; ($(seconds "$work/list.gdb") - $(seconds "$work/none.gdb")) / ($repeat * $n)" | bc
done | stats)
# evaluateEach: microseconds for the whole list.
ours_times=$(for _ in $(seq "$runs"); do
  VXR_EVAL_BENCH_IMAGE=$image "$build/benchmarks/evaluator_bench" --benchmark_filter=evaluateEach \
    --benchmark_format=csv 2>/dev/null | awk -F, -v n="$n" '/^"evaluateEach/ {printf "%.9f\n", $3 / 1000000 / n}'
done | stats)
others=$(VXR_EVAL_BENCH_IMAGE=$image "$build/benchmarks/evaluator_bench" --benchmark_filter='testValidated|openOneByOne' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/^"(testValidated|openOneByOne)/ {gsub(/"/, "", $1); print $1, $3, $5}')

read -r gdb_min gdb_median <<< "$gdb_times"
read -r our_min our_median <<< "$ours_times"
printf "%-22s %14s %14s\n" "seconds per expression" "min" "median"
printf "%-22s %14.6f %14.6f\n" gdb "$gdb_min" "$gdb_median"
printf "%-22s %14.6f %14.6f\n" evaluator "$our_min" "$our_median"
echo "expressions per second (median): gdb $(echo "scale=0; 1 / $gdb_median" | bc), evaluator $(echo "scale=0; 1 / $our_median" | bc)"
echo "ratio gdb/evaluator per expression (median): $(echo "scale=2; $gdb_median / $our_median" | bc)"
echo "$others" | while read -r name time unit; do
  [ -n "$name" ] && echo "$name: $time $unit per run"
done
