#!/usr/bin/env bash
# Checks symbols_dwarf_dump -locations on an -O2 program against readelf:
# every parameter or local whose location list (DW_AT_location in
# .debug_loc) holds more than one place is listed with each entry of its
# list that covers code, and the place the reader gives at an entry's first
# address is that entry's expression where the records hold it (a register
# DW_OP_regN: GPRn, or FPRn for 32-63; a frame offset DW_OP_fbreg or
# DW_OP_breg31: auto; the same with DW_OP_deref: based), else none.
#   compare_locations_dump.sh DUMP READELF FILE
# VXR_EMULATOR, when set, runs the dump program (the target build's qemu).
set -euo pipefail
export LC_ALL=C
dump=$1 readelf=$2 file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" -locations "$file" | awk -F'\t' '$1 == "loc" { print $2, $3, $4, $5 }' |
  sort > "$work/got"

# Parameters and locals with a location list: entry offset, list offset.
"$readelf" --debug-dump=info "$file" | awk '
/Compilation Unit @/ { base = "0"; unit = 1 }
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number/ {
    die = $1; sub(/^<[0-9]+></, "", die); sub(/>.*/, "", die)
    keep = $0 ~ /DW_TAG_(formal_parameter|variable)/
    unit = $0 ~ /DW_TAG_compile_unit/
    next
}
unit && /DW_AT_low_pc/ { base = $NF; sub(/^0x/, "", base) }
keep && /DW_AT_location/ && /\(location list\)/ {
    for (i = 1; i <= NF; i++) if ($i ~ /^0x[0-9a-f]+$/) { v = $i; sub(/^0x/, "", v); print die, v, base }
}' | sort -u > "$work/lists"
# Loaded sections: start and end.
"$readelf" -S -W "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' |
  awk '$1 != "NULL" && $3 ~ /^[0-9a-f]+$/ && $3 !~ /^0+$/ { print $3, $5 }' > "$work/sections"

# The lists: list offset, begin, end, place; a list starts after the end
# of the one before.
"$readelf" --debug-dump=loc "$file" | awk -v multi="$work/multi" '
function register(n) {
    if (n < 32) return "reg GPR" n
    if (n < 64) return "reg FPR" (n - 32)
    return "none"
}
function place(e,   n, r) {
    if (e ~ /^\(DW_OP_regx: [0-9]+ \([^)]*\)\)$/) { n = e; sub(/^\(DW_OP_regx: /, "", n); sub(/ .*/, "", n); return register(n + 0) }
    if (e ~ /^\(DW_OP_reg[0-9]+ \([^)]*\)\)$/) {
        n = e; sub(/^\(DW_OP_reg/, "", n); sub(/ .*/, "", n); return register(n + 0)
    }
    if (e ~ /^\(DW_OP_(fbreg|breg31 \(r31\)): -?[0-9]+\)$/) { r = e; sub(/.*: /, "", r); sub(/\)$/, "", r); return "auto " r }
    if (e ~ /^\(DW_OP_(fbreg|breg31 \(r31\)): -?[0-9]+; DW_OP_deref\)$/) {
        r = e; sub(/^[^:]*: /, "", r); sub(/;.*/, "", r); return "based " r
    }
    return "none"
}
/location view pair$/ { next }
/ views at [0-9a-f]+ for:$/ { if (start == "") start = $1; next }
/^ +[0-9a-f]+ / {
    # An entry: offset, begin, end, expression; after a view line the
    # offset is on that line.
    if (NF >= 3 && $2 !~ /^\(/ && $3 ~ /^\(/) { b = $1; x = $2; e = $0; sub(/^ +[0-9a-f]+ +[0-9a-f]+ +/, "", e) }
    else {
        if (start == "") start = $1
        if ($2 == "<End") { start = ""; next }
        if ($3 == "(base") next
        b = $2; x = $3; e = $0; sub(/^ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +/, "", e)
    }
    if (b == x) next
    sub(/^0+/, "", b); sub(/^0+/, "", x)
    printf "%s %s %s %s\n", start, b, x, place(e)
    if (!((start, e) in seen)) { seen[start, e] = 1; if (++expressions[start] == 2) print start > multi }
}' > "$work/entries"
touch "$work/multi"
sed -E 's/^0+([0-9a-f])/\1/' "$work/entries" > "$work/entries.trim"
sed -E 's/^0+([0-9a-f])/\1/' "$work/multi" > "$work/multi.trim"

# Expected lines for the entries of lists with more than one expression.
# readelf adds the unit's base address to every entry; GCC writes code
# addresses instead when a strict DWARF 2 unit's code lies in several
# sections (its low pc is one section's): a list whose first entry lies in
# no section with the base added but does without is taken without it.
awk 'function hexnum(s,   i, v) {
         v = 0
         for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
         return v
     }
     function inSection(a,   k) { for (k = 1; k <= sections; k++) if (a >= start[k] && a < stop[k]) return 1; return 0 }
     FILENAME == ARGV[1] { several[$1] = 1; next }
     FILENAME == ARGV[2] { n[$1]++; b[$1, n[$1]] = $2; x[$1, n[$1]] = $3; p[$1, n[$1]] = $4 ($5 != "" ? " " $5 : ""); next }
     FILENAME == ARGV[3] { ++sections; start[sections] = hexnum($1); stop[sections] = start[sections] + hexnum($2); next }
     several[$2] {
         base = hexnum($3); shift = 0
         if (n[$2] > 0 && base != 0 && !inSection(hexnum(b[$2, 1])) && inSection(hexnum(b[$2, 1]) - base)) shift = base
         for (i = 1; i <= n[$2]; i++)
             printf "%s %x %x %s\n", $1, hexnum(b[$2, i]) - shift, hexnum(x[$2, i]) - shift, p[$2, i]
     }' "$work/multi.trim" "$work/entries.trim" "$work/sections" "$work/lists" | sort > "$work/want.all"

status=0
[ -s "$work/got" ] || { echo "symbols_dwarf_dump -locations $file: no variable with several places" >&2; status=1; }
# Every entry the dump names is readelf's, with the same place.
if ! comm -23 "$work/got" "$work/want.all" > "$work/extra" || [ -s "$work/extra" ]; then
  echo "symbols_dwarf_dump -locations $file: entries or places that readelf does not give:" >&2
  head -20 "$work/extra" >&2
  status=1
fi
# Every entry of a variable the dump names is there.
cut -d' ' -f1 "$work/got" | sort -u > "$work/dies"
join "$work/dies" "$work/want.all" | sort > "$work/want"
if ! comm -13 "$work/got" "$work/want" > "$work/missing" || [ -s "$work/missing" ]; then
  echo "symbols_dwarf_dump -locations $file: list entries missing:" >&2
  head -20 "$work/missing" >&2
  status=1
fi
echo "$(wc -l < "$work/got") entries of $(wc -l < "$work/dies") variables checked"
exit $status
