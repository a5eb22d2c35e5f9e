#!/usr/bin/env bash
# The ELF reader's symbol work on an image with tens of thousands of globals
# (a fresh reader, its export symbols, its global symbol cache and a look-up
# of every global) against powerpc-linux-gnu-readelf -s -W of the same file.
#   bash benchmarks/compare-elf-symbols.sh <bench build dir>
set -euo pipefail
build=$1
runs=${VXR_BENCH_RUNS:-5}
image=$build/fixtures/elf_many_globals
[ -s "$image" ] || cmake --build "$build" --target fixture_elf_many_globals > /dev/null
globals=$(powerpc-linux-gnu-readelf -s -W "$image" | awk '$5 == "GLOBAL"' | wc -l)
echo "image: $(basename "$image"), $(stat -c %s "$image") bytes, $globals global symbol entries, $runs runs"

stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }

readelf_times=$(for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  powerpc-linux-gnu-readelf -s -W "$image" > /dev/null
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
done | stats)

ours_times=$(VXR_ELF_BENCH_IMAGE=$image "$build/benchmarks/elf_symbols_bench" \
  --benchmark_filter=WholeImage --benchmark_repetitions="$runs" \
  --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_WholeImage",/ {print $3 / 1000}' | stats)

read -r re_min re_median <<< "$readelf_times"
read -r our_min our_median <<< "$ours_times"
printf "%-10s %12s %12s\n" "" "min s" "median s"
printf "%-10s %12.4f %12.4f\n" readelf "$re_min" "$re_median"
printf "%-10s %12.4f %12.4f\n" vxrsymbols "$our_min" "$our_median"
echo "ratio readelf/vxrsymbols (median): $(echo "scale=2; $re_median / $our_median" | bc)"
