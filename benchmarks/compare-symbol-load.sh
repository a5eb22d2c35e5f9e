#!/usr/bin/env bash
# Symbol load of a large DWARF 2 PowerPC image (the engine's sources,
# cross-compiled as one shared object): symbols_dwarf_dump -load against
# gdb-multiarch -batch -readnow and powerpc-linux-gnu-readelf
# --debug-dump=info,decodedline on the same file. Prints each one's wall
# time and peak resident set, the time ratios and whether the load takes at
# most a third of gdb's time with no more than gdb's peak memory; a miss is
# reported, not failed.
#   bash benchmarks/compare-symbol-load.sh <bench build dir>
set -euo pipefail
build=$1
runs=${VXR_BENCH_RUNS:-5}
cmake --build "$build" --target symbols_dwarf_dump fixture_bench_engine_dwarf2 > /dev/null
dump=$build/symbols/dwarf/tests/dump_install/bin/symbols_dwarf_dump
image=$build/fixtures/bench_engine_dwarf2.so
work=$build/compare-symbol-load
mkdir -p "$work"
units=$(powerpc-linux-gnu-readelf --debug-dump=info "$image" | grep -c 'Compilation Unit @')
info=$((16#$(powerpc-linux-gnu-readelf -S -W "$image" |
  awk '{ for (i = 1; i < NF; i++) if ($i == ".debug_info") print $(i + 4) }')))
echo "image: $(basename "$image"), $(stat -c %s "$image") bytes, .debug_info $info bytes, $units units, $runs runs"
"$dump" -load "$image" | awk -F'\t' '{ printf "symbols_dwarf_dump -load: %s units, %s symbols, %s rows, %s types\n", $2, $3, $4, $5 }'

stats() { sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", v[1], m}'; }

# Runs "$@" $runs times; prints the min and median wall seconds, the median
# processor seconds (user and system, which a loaded machine disturbs
# less), then the largest peak resident set of the runs in KiB.
measure() {
  : > "$work/times"
  : > "$work/cpu"
  : > "$work/rss"
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$work/time.one" "$@" > /dev/null 2> "$work/stderr" ||
      { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo "scale=6; ($end - $start) / 1000000000" | bc >> "$work/times"
    read -r rss user sys < <(tail -1 "$work/time.one")
    echo "$user + $sys" | bc >> "$work/cpu"
    echo "$rss" >> "$work/rss"
  done
  read -r _ cpu < <(stats < "$work/cpu")
  echo "$(stats < "$work/times") $cpu $(sort -n "$work/rss" | tail -1)"
}

read -r our_min our_median our_cpu our_rss <<< "$(measure "$dump" -load "$image")"
read -r gdb_min gdb_median gdb_cpu gdb_rss <<< "$(measure gdb-multiarch -nx -batch -readnow "$image")"
read -r re_min re_median re_cpu re_rss <<< "$(measure powerpc-linux-gnu-readelf --debug-dump=info,decodedline "$image")"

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
