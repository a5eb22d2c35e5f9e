#!/usr/bin/env bash
# vxrsymlist's TYPES dump of a C program whose units declare structures
# that other units define: every structure record whose name some unit
# defines (readelf: a DW_TAG_structure_type with DW_AT_byte_size) has that
# definition's member count, in the declaring units too.
#   declared_structs.sh VXRSYMLIST READELF FILE
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -euo pipefail
export LC_ALL=C
prog=$1 readelf=$2 file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name count, for each defined structure (its members one level below it).
"$readelf" --debug-dump=info "$file" | awk '
function flush() { if (name != "" && sized) print name, members; name = ""; sized = 0; members = 0; open = 0 }
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number/ {
    d = $1; sub(/^</, "", d); sub(/>.*/, "", d); d += 0
    if (open && d <= depth) flush()
    tag = ""; if (match($0, /\(DW_TAG_[a-z_]+\)/)) tag = substr($0, RSTART + 1, RLENGTH - 2)
    if (tag == "DW_TAG_structure_type") { flush(); open = 1; depth = d; current = 1; next }
    if (open && d == depth + 1 && tag == "DW_TAG_member") members++
    current = 0
    next
}
current && /DW_AT_name/ { name = $NF }
current && /DW_AT_byte_size/ { sized = 1 }
END { flush() }' | sort -u > "$work/defined"
[ -s "$work/defined" ] || { echo "declared_structs $file: no structure defined" >&2; exit 1; }

${VXR_EMULATOR:-} "$prog" "$file" -t > "$work/dump"
# unit name items, for each named class or structure record.
awk '
/^   DSECT: TYPES/ { unit = $3 }
/^ *-?[0-9]+\) (Class|Structure) *:/ {
    items = "none"
    if (match($0, /Items:[0-9]+/)) items = substr($0, RSTART + 6, RLENGTH - 6)
    else if (match($0, / N:[0-9]+/)) items = substr($0, RSTART + 3, RLENGTH - 3)
    want = 1; next
}
want && /^ *Name: ?[^ ]/ { n = $0; sub(/^ *Name: ?/, "", n); print unit, n, items; want = 0 }
' "$work/dump" > "$work/records"
status=0 checked=0
while read -r unit name items; do
  count=$(awk -v n="$name" '$1 == n { print $2 }' "$work/defined" | head -1)
  [ -n "$count" ] || continue
  checked=$((checked + 1))
  if [ "$items" != "$count" ]; then
    echo "declared_structs $file: struct $name in unit $unit has $items members, its definition $count" >&2
    status=1
  fi
done < "$work/records"
[ $checked -gt 0 ] || { echo "declared_structs $file: no structure record checked" >&2; exit 1; }
exit $status
