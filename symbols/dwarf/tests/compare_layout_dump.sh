#!/usr/bin/env bash
# Checks the var, member, base and enum lines of symbols_dwarf_dump for the
# unit of a layout fixture's own source against what the fixture printed
# when run under qemu (its sizes, offsets, bit positions and values).
#   compare_layout_dump.sh DUMP FILE LAYOUT UNIT_NAME MIN_LINES
# VXR_EMULATOR, when set, runs the dump program.
set -euo pipefail
export LC_ALL=C
dump=$1 file=$2 layout=$3 source=$4 min=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" > "$work/got"
unit=$(awk -F'\t' -v s="$source" '$1 == "unit" && $6 == s { print $2; exit }' "$work/got")
[ -n "$unit" ] || { echo "no unit of $source in $file" >&2; exit 1; }
sed '/^$/d' "$layout" | sort -u > "$work/want"
[ "$(wc -l < "$work/want")" -ge "$min" ] || { echo "fewer than $min lines in $layout" >&2; exit 1; }
# Only the variables the program prints; the unit field dropped.
awk '{ print $2 }' "$work/want" | sort -u > "$work/vars"
awk -F'\t' -v u="$unit" -v V="$work/vars" '
  BEGIN { while ((getline l < V) > 0) want[l] = 1 }
  ($1 == "var" || $1 == "member" || $1 == "base" || $1 == "enum") && $2 == u && want[$3] {
    line = $1; for (i = 3; i <= NF; i++) line = line " " $i; print line }' "$work/got" | sort -u > "$work/have"
if ! diff -u "$work/want" "$work/have" > "$work/diff"; then
  echo "layout of $file differs from what it printed under qemu" >&2
  cat "$work/diff" >&2
  exit 1
fi
