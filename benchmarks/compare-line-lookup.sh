#!/usr/bin/env bash
# Address to source line for every row address of a large program with
# debug information: a module's lines_at through the symbol reader plug-in,
# each run in a fresh process, against powerpc-linux-gnu-addr2line on the
# same address list.
#   bash benchmarks/compare-line-lookup.sh <bench build dir>
set -euo pipefail
build=$1
runs=${VXR_BENCH_RUNS:-5}
image=$build/fixtures/usl_many_lines
[ -s "$image.addresses" ] || cmake --build "$build" --target oracle_usl_many_lines > /dev/null
addresses=$(wc -l < "$image.addresses")
echo "program: $(basename "$image"), $(stat -c %s "$image") bytes, $addresses row addresses, $runs runs"

stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }

addr2line_times=$(for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  powerpc-linux-gnu-addr2line -a -e "$image" < "$image.addresses" > /dev/null
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
done | stats)

ours_times=$(for _ in $(seq "$runs"); do
  VXR_LINES_BENCH_IMAGE=$image "$build/benchmarks/usl_lines_bench" --benchmark_filter=FirstUse \
    --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_LinesAtFirstUse/ {print $3 / 1000}'
done | stats)

read -r a2l_min a2l_median <<< "$addr2line_times"
read -r our_min our_median <<< "$ours_times"
printf "%-10s %12s %12s\n" "" "min s" "median s"
printf "%-10s %12.4f %12.4f\n" addr2line "$a2l_min" "$a2l_median"
printf "%-10s %12.4f %12.4f\n" lines_at "$our_min" "$our_median"
echo "ratio addr2line/lines_at (median): $(echo "scale=2; $a2l_median / $our_median" | bc)"
