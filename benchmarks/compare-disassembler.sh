#!/usr/bin/env bash
# Disassembly rate of vxrppc against powerpc-linux-gnu-objdump on the same
# bytes: the whole .text of a large PowerPC program (the test framework and
# the C++ run-time library, linked statically with -O2).
#   bash benchmarks/compare-disassembler.sh <bench build dir>
set -euo pipefail
build=$1
runs=${VXR_BENCH_RUNS:-5}
work=$build/compare-disassembler
mkdir -p "$work"
elf=$work/large.elf
if [ ! -s "$elf" ]; then
  gtest=/usr/src/googletest/googletest
  powerpc-linux-gnu-g++ -O2 -static -I"$gtest/include" -I"$gtest" \
    "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" -o "$elf" -lpthread \
    2> "$work/build.log" || { cat "$work/build.log"; exit 1; }
fi
powerpc-linux-gnu-objcopy -O binary -j .text "$elf" "$work/text.bin"
bytes=$(stat -c %s "$work/text.bin")
count=$(( (bytes + 3) / 4 ))
echo "code: .text of $(basename "$elf"), $bytes bytes, $count instructions, $runs runs"

# min and median of a list of numbers, one a line
stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }

objdump_times=$(for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  powerpc-linux-gnu-objdump -D -b binary -m powerpc:common -EB "$work/text.bin" > /dev/null
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
done | stats)

ours_times=$(VXR_DISASM_TEXT=$work/text.bin "$build/benchmarks/disassembler_bench" \
  --benchmark_filter=DisassembleWholeText --benchmark_repetitions="$runs" \
  --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_DisassembleWholeText",/ {print $3 / 1000}' | stats)

read -r obj_min obj_median <<< "$objdump_times"
read -r our_min our_median <<< "$ours_times"
rate() { echo "scale=0; $count / $1" | bc; }
printf "%-10s %12s %12s %16s %16s\n" "" "min s" "median s" "insn/s (best)" "insn/s (median)"
printf "%-10s %12.4f %12.4f %16d %16d\n" objdump "$obj_min" "$obj_median" "$(rate "$obj_min")" "$(rate "$obj_median")"
printf "%-10s %12.4f %12.4f %16d %16d\n" vxrppc "$our_min" "$our_median" "$(rate "$our_min")" "$(rate "$our_median")"
echo "ratio vxrppc/objdump (median): $(echo "scale=2; $obj_median / $our_median" | bc)"
