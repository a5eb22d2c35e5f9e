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
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number/ {
    die = $1; sub(/^<[0-9]+></, "", die); sub(/>.*/, "", die)
    keep = $0 ~ /DW_TAG_(formal_parameter|variable)/
    next
}
keep && /DW_AT_location/ && /\(location list\)/ {
    for (i = 1; i <= NF; i++) if ($i ~ /^0x[0-9a-f]+$/) { v = $i; sub(/^0x/, "", v); print die, v }
}' | sort -u > "$work/lists"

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
awk 'FILENAME == ARGV[1] { several[$1] = 1; next }
     FILENAME == ARGV[2] { n[$1]++; line[$1, n[$1]] = $2 " " $3 " " $4 ($5 != "" ? " " $5 : ""); next }
     several[$2] { for (i = 1; i <= n[$2]; i++) print $1, line[$2, i] }' \
  "$work/multi.trim" "$work/entries.trim" "$work/lists" | sort > "$work/want.all"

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
