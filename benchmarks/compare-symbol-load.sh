#!/usr/bin/env bash
# Symbol load of two large DWARF 2 PowerPC images (the engine's sources,
# cross-compiled as one shared object, and googlemock's tests with the
# googletest and googlemock sources, several times larger), each in turn:
# symbols_dwarf_dump -load against
# gdb-multiarch -batch -readnow and powerpc-linux-gnu-readelf
# --debug-dump=info,decodedline on the same file. Prints each one's wall
# time and peak resident set, the time ratios and whether the load takes at
# most a third of gdb's time with no more than gdb's peak memory; a miss is
# reported, not failed.
#   bash benchmarks/compare-symbol-load.sh <bench build dir>
set -euo pipefail
build=$1
runs=${VXR_BENCH_RUNS:-5}
cmake --build "$build" --target symbols_dwarf_dump fixture_bench_engine_dwarf2 fixture_bench_gmock_tests_dwarf2 \
  > /dev/null
dump=$build/symbols/dwarf/tests/dump_install/bin/symbols_dwarf_dump
work=$build/compare-symbol-load
mkdir -p "$work"

compare() {
local image=$1
units=$(powerpc-linux-gnu-readelf --debug-dump=info "$image" | grep -c 'Compilation Unit @')
info=$((16#$(powerpc-linux-gnu-readelf -S -W "$image" |
  awk '{ for (i = 1; i < NF; i++) if ($i == ".debug_info") print $(i + 4) }')))
echo "image: $(basename "$image"), $(stat -c %s "$image") bytes, .debug_info $info bytes, $units units, $runs runs"
"$dump" -load "$image" | awk -F'\t' '{ printf "symbols_dwarf_dump -load: %s units, %s symbols, %s rows, %s types\n", $2, $3, $4, $5 }'

stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }

# One run of "$@" as tool $1: its wall seconds, processor seconds (user and
# system, which a loaded machine disturbs less) and peak resident set in KiB
# go to the tool's files.
run_one() {
  local tool=$1
  shift
  start=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$work/time.one" "$@" > /dev/null 2> "$work/stderr" ||
    { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc >> "$work/$tool.times"
  read -r rss user sys < <(tail -1 "$work/time.one")
  echo "$user + $sys" | bc >> "$work/$tool.cpu"
  echo "$rss" >> "$work/$tool.rss"
}
# A tool's min and median wall seconds, median processor seconds and the
# largest peak resident set of its runs.
summary() {
  read -r _ cpu < <(stats < "$work/$1.cpu")
  echo "$(stats < "$work/$1.times") $cpu $(sort -n "$work/$1.rss" | tail -1)"
}
# The three tools take turns, so that a change in the machine's load falls
# on all of them.
for tool in ours gdb readelf; do : > "$work/$tool.times"; : > "$work/$tool.cpu"; : > "$work/$tool.rss"; done
for _ in $(seq "$runs"); do
  run_one ours "$dump" -load "$image"
  run_one gdb gdb-multiarch -nx -batch -readnow "$image"
  run_one readelf powerpc-linux-gnu-readelf --debug-dump=info,decodedline "$image"
done
read -r our_min our_median our_cpu our_rss <<< "$(summary ours)"
read -r gdb_min gdb_median gdb_cpu gdb_rss <<< "$(summary gdb)"
read -r re_min re_median re_cpu re_rss <<< "$(summary readelf)"

printf "%-20s %10s %10s %10s %14s\n" "" "min s" "median s" "cpu s" "peak RSS MiB"
row() { printf "%-20s %10.4f %10.4f %10.2f %14.1f\n" "$1" "$2" "$3" "$4" "$(echo "scale=1; $5 / 1024" | bc)"; }
row "symbols_dwarf_dump" "$our_min" "$our_median" "$our_cpu" "$our_rss"
row "gdb -readnow" "$gdb_min" "$gdb_median" "$gdb_cpu" "$gdb_rss"
row "readelf info,line" "$re_min" "$re_median" "$re_cpu" "$re_rss"
ratio() { printf "%.2f" "$(echo "scale=4; $1 / $2" | bc)"; }
echo "ratio gdb/symbols_dwarf_dump (median): $(ratio "$gdb_median" "$our_median"), processor time: $(ratio "$gdb_cpu" "$our_cpu")"
echo "ratio readelf/symbols_dwarf_dump (median): $(ratio "$re_median" "$our_median"), processor time: $(ratio "$re_cpu" "$our_cpu")"
echo "peak RSS symbols_dwarf_dump/gdb: $(ratio "$our_rss" "$gdb_rss")"
time_met=$(echo "$our_median * 3 <= $gdb_median" | bc)
rss_met=$(echo "$our_rss <= $gdb_rss" | bc)
verdict() { [ "$1" = 1 ] && echo met || echo "not met"; }
echo "goal: at most 1/3 of gdb's time: $(verdict "$time_met"); no more than gdb's peak RSS: $(verdict "$rss_met")"
}

compare "$build/fixtures/bench_engine_dwarf2.so"
echo
compare "$build/fixtures/bench_gmock_tests_dwarf2.so"
