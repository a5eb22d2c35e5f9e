#!/usr/bin/env bash
# Checks symbols_dwarf_dump -load against the plain dump of the same file:
# one load line; as many rows as line lines; at least as many units as unit
# lines (gap units come on top), at least as many symbols as sym and pub
# lines, and as many types as distinct named types of the sym lines but
# the primitive ones (at most one per unit and code, at least one).
#   compare_load_dump.sh DUMP FILE
# VXR_EMULATOR, when set, runs the dump program.
set -euo pipefail
export LC_ALL=C
dump=$1 file=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" -load "$file" > "$work/load"
# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" > "$work/got"
[ "$(wc -l < "$work/load")" = 1 ] || { echo "not one load line:" >&2; cat "$work/load" >&2; exit 1; }
read -r kind units symbols rows types < "$work/load"
read -r wantUnits wantSymbols wantRows wantTypes < <(awk -F'\t' '
  { c[$1]++ } $1 == "sym" && $12 != "-" { t[$2 " " $12] = 1 }
  END { n = 0; for (k in t) n++; print c["unit"] + 0, c["sym"] + c["pub"], c["line"] + 0, n }' "$work/got")
status=0
fail() { echo "symbols_dwarf_dump -load $file: $1" >&2; status=1; }
[ "$kind" = load ] || fail "no load line"
[ "$rows" = "$wantRows" ] || fail "$rows rows, the dump has $wantRows line lines"
[ "$units" -ge "$wantUnits" ] && [ "$units" -gt 0 ] || fail "$units units, the dump has $wantUnits"
[ "$symbols" -ge "$wantSymbols" ] || fail "$symbols symbols, the dump has $wantSymbols sym and pub lines"
[ "$types" -le "$wantTypes" ] && [ "$types" -gt 0 ] || fail "$types types, the dump names $wantTypes"
exit $status
