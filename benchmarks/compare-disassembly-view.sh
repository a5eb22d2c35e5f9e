#!/usr/bin/env bash
# The disassembly view of the largest part of a large program with debug
# information, every line's text, against powerpc-linux-gnu-objdump -d of
# the same address range; one run each.
#   bash benchmarks/compare-disassembly-view.sh <bench build dir>
set -euo pipefail
build=$1
image=$build/fixtures/usl_many_lines
[ -s "$image" ] || cmake --build "$build" --target fixture_usl_many_lines > /dev/null
work=$build/compare-disassembly-view
mkdir -p "$work"

ours=$(VXR_VIEW_BENCH_IMAGE=$image "$build/benchmarks/disassembly_view_bench" \
  --benchmark_format=csv 2> "$work/range" | awk -F, '/^"BM_DisassemblyViewOfLargestPart/ {print $3 / 1000}')
read -r word start stop lines < <(grep '^range ' "$work/range")
[ "$word" = range ] && [ -n "$ours" ] || { cat "$work/range"; exit 1; }
echo "program: $(basename "$image"), range $start-$stop, $lines lines, one run"

begin=$(date +%s%N)
powerpc-linux-gnu-objdump -d --start-address="$start" --stop-address="$stop" "$image" > "$work/objdump.txt"
end=$(date +%s%N)
theirs=$(echo "scale=6; ($end - $begin) / 1000000000" | bc)
printf "%-18s %10s %10s\n" "" "s" "lines"
printf "%-18s %10.4f %10d\n" objdump "$theirs" "$(grep -c $'^ *[0-9a-f]*:\t' "$work/objdump.txt")"
printf "%-18s %10.4f %10d\n" "disassembly view" "$ours" "$lines"
echo "ratio objdump/disassembly view: $(echo "scale=2; $theirs / $ours" | bc)"
