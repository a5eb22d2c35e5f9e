#!/usr/bin/env bash
# Runs vxrsymlist's TYPES dump on one unit of an image and checks it against
# readelf -wi and against what the image printed when run under qemu:
#   - type numbers are the unit's DIE offsets: each record's kind fits its
#     DIE's tag, and the type it names is the DIE's DW_AT_type;
#   - every base type of the unit in the dump is a Userdef of the primitive
#     that its encoding and size make ("SBYTE4", "REAL64", ...) and its name;
#   - "var V SIZE": the record size of V's type (through typedefs);
#   - "member V M OFFSET - -" and "member V M BYTE BIT COUNT": the member's
#     offset in V's class or structure record, and for a bit field its
#     bit-string record;
#   - "base V B OFFSET" (or "-" for a virtual base, whose offset is a
#     location expression): V's base-class record;
#   - "enum V NAME VALUE": the enumerator of V's enumeration type.
# A line of the layout for a variable of another unit is checked in the
# dump of that unit (-o UNIT given as the variable's unit by the caller).
#   compare_type_dump.sh VXRSYMLIST READELF FILE LAYOUT UNIT MIN_CHECKS
#                        [missing=TYPEDEF] [foreign=CLASS:N]
# missing: a typedef of the unit whose type the reader cannot build; its
# record shows "**(n)" and the error list "Type n missing in CU UNIT".
# foreign: a class the unit only declares and unit N defines; its record
# names its item list as "m/CU N", and unit N's TYPES has list m.
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -euo pipefail
export LC_ALL=C
prog=$1 readelf=$2 file=$3 layout=$4 unit=$5 min=$6
missing="" foreign=""
for a in "${@:7}"; do
  case $a in
    missing=*) missing=${a#missing=} ;;
    foreign=*) foreign=${a#foreign=} ;;
    *) echo "unknown argument $a" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

${VXR_EMULATOR:-} "$prog" "$file" -t -o "$unit" > "$work/dump" || fail "exit status $?"
"$readelf" -wi "$file" > "$work/wi" 2>/dev/null

# The records of the dump: "number<TAB>label<TAB>text", continuation lines
# joined to their record.
awk '/DSECT: TYPES/ {on = 1; next} /^-----/ {on = 0}
  on && match($0, /^ +-?[0-9]+\) /) {
    if (n != "") print n "\t" lab "\t" txt
    n = $1; sub(/\)$/, "", n); rest = substr($0, RLENGTH + 1); i = index(rest, ":")
    lab = substr(rest, 1, i - 1); sub(/ +$/, "", lab); txt = substr(rest, i + 2); next }
  on && /^ +[^ ]/ && n != "" { t = $0; sub(/^ +/, "", t); txt = txt " " t }
  END { if (n != "") print n "\t" lab "\t" txt }' "$work/dump" > "$work/records"
[ -s "$work/records" ] || fail "no TYPES records for $unit"

# The unit's DIEs: "offset<TAB>tag<TAB>name<TAB>type<TAB>size<TAB>encoding",
# offsets relative to the unit, as the reader numbers its types.
awk -v unit="$unit" '
  function hex(t,    i, v) { t = tolower(t); sub(/^0x/, "", t); v = 0
    for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
    return v }
  function flush() { if (off != "" && inunit) print off "\t" tag "\t" name "\t" type "\t" size "\t" enc }
  /Compilation Unit @ offset/ { flush(); off = ""; cu = $NF; sub(/:$/, "", cu); cu = hex(cu); inunit = 0; pending = 1; next }
  /^ <[0-9]+><[0-9a-f]+>: Abbrev Number: [0-9]+ \(/ {
    flush(); off = ""
    d = $1; sub(/^<[0-9]+></, "", d); sub(/>:$/, "", d)
    tag = $NF; gsub(/[()]/, "", tag)
    off = hex(d) - cu; name = ""; type = ""; size = ""; enc = ""; next }
  /^ <[0-9]+><[0-9a-f]+>: Abbrev Number: 0/ { flush(); off = ""; next }
  off != "" && /DW_AT_name/ {
    v = $0; sub(/^.*DW_AT_name *: /, "", v); sub(/^\(indirect[^)]*\): /, "", v); name = v
    if (pending && tag == "DW_TAG_compile_unit") { b = v; sub(/.*\//, "", b); inunit = (b == unit); pending = 0; if (inunit) off = "" } }
  off != "" && /DW_AT_type *:/ { v = $NF; gsub(/[<>]/, "", v); type = hex(v) - cu }
  off != "" && /DW_AT_byte_size/ { size = $NF }
  off != "" && /DW_AT_encoding/ { v = $0; sub(/.*\(/, "", v); sub(/\).*/, "", v); enc = v }
  END { flush() }' "$work/wi" > "$work/dies"
[ -s "$work/dies" ] || fail "no unit $unit in readelf -wi"

checks=0
count() { checks=$((checks + 1)); }

# Numbers: each positive record's kind fits its DIE, and the type it names
# (a Userdef, Pointer, Reference or Array record's Type) is the DIE's type.
awk -F'\t' 'NR == FNR { tag[$1] = $2; type[$1] = $4; next }
  $1 > 0 {
    n = $1; l = $2; t = tag[n]
    if (t == "") { print "record " n " (" l ") is no DIE of the unit"; bad = 1; next }
    ok = (l == "Userdef" && t ~ /base_type|typedef|const_type|volatile_type/) ||
         (l == "Pointer" && t == "DW_TAG_pointer_type") || (l == "Reference" && t == "DW_TAG_reference_type") ||
         (l == "Array" && t == "DW_TAG_array_type") || (l == "Enum" && t == "DW_TAG_enumeration_type") ||
         ((l == "Class" || l == "Structure") && t ~ /structure_type|union_type|class_type/) ||
         (l == "Function" && t ~ /subroutine_type|subprogram/) || (l == "MemberFcn" && t == "DW_TAG_subprogram")
    if (!ok) { print "record " n " is " l ", its DIE " t; bad = 1 }
    # A missing type shows as **(n).
    if (l ~ /^(Userdef|Pointer|Reference|Array)$/ && match($3, /(^| )Type:[^ ]+/) && type[n] != "") {
      got = substr($3, RSTART, RLENGTH); sub(/^ ?Type:/, "", got); sub(/^\*\*\(/, "", got); sub(/\)$/, "", got)
      if (got ~ /^[0-9]+$/ && got != type[n]) { print "record " n " names type " got ", readelf " type[n]; bad = 1 }
    }
    checked++ }
  END { if (bad) exit 1; print checked }' "$work/dies" "$work/records" > "$work/numbers" ||
  { cat "$work/numbers" >&2; fail "type numbers differ from readelf -wi"; }
checks=$((checks + $(cat "$work/numbers")))

# Base types: the primitive of the encoding and size.
awk -F'\t' 'function prim(enc, size) {
    if (enc ~ /^signed/) return size == 1 ? "SBYTE1" : size == 2 ? "SBYTE2" : size == 4 ? "SBYTE4" : size == 8 ? "SBYTE8" : "?"
    if (enc ~ /^unsigned/) return size == 1 ? "UBYTE1" : size == 2 ? "UBYTE2" : size == 4 ? "UBYTE4" : size == 8 ? "UBYTE8" : "?"
    if (enc == "float") return size == 4 ? "REAL32" : size == 8 ? "REAL64" : size == 16 ? "REAL80" : "?"
    if (enc == "complex float") return size == 8 ? "COMPLEX64" : size == 16 ? "COMPLEX128" : size == 32 ? "COMPLEX160" : "?"
    if (enc == "boolean") return size == 1 ? "BOOL8" : size == 2 ? "BOOL16" : size == 4 ? "BOOL32" : "BOOL64"
    return "?" }
  NR == FNR { if ($2 == "DW_TAG_base_type") want[$1] = "Type:" prim($6, $5) " Name:" $3; next }
  ($1 in want) { if ($3 != want[$1]) { print "base type " $1 ": " $3 ", readelf says " want[$1]; bad = 1 }; n++ }
  END { if (bad) exit 1; print n }' "$work/dies" "$work/records" > "$work/bases" ||
  { cat "$work/bases" >&2; fail "primitive names differ from the base types of readelf -wi"; }
[ "$(cat "$work/bases")" -ge 3 ] || fail "fewer than 3 base types in the dump"
checks=$((checks + $(cat "$work/bases")))

# The layout lines against the records of each variable's type.
awk -F'\t' -v unit="$unit" '
  function field(text, key,    r) { if (!match(text, key "[^ ]*")) return ""; return substr(text, RSTART + length(key), RLENGTH - length(key)) }
  function resolve(n) { while (lab[n] == "Userdef" && field(rec[n], "Type:") ~ /^-?[0-9]+$/) n = field(rec[n], "Type:"); return n }
  function primsize(p) {
    if (p ~ /^[SU]BYTE/) return substr(p, 6) + 0
    if (p == "REAL32") return 4
    if (p == "REAL64" || p == "COMPLEX64") return 8
    if (p == "REAL80" || p == "COMPLEX128") return 16
    return p == "COMPLEX160" ? 32 : -1 }
  function sizeof(n,    r, l) {
    r = resolve(n); l = lab[r]
    if (l == "Userdef") return primsize(field(rec[r], "Type:"))
    if (l == "Class") return field(rec[r], "Bytes:")
    if (l == "Structure") return field(rec[r], "Size:")
    if (l == "Array") return field(rec[r], "Bytes:")
    if (l == "Pointer") return rec[r] ~ /^Near-64|^Far-64/ ? 8 : 4
    if (l == "Enum") return primsize(field(rec[r], "Type:"))
    return -1 }
  # The items of a list record as "Type:" values, blank-separated.
  function types(list,    t, s, out) { t = rec[list]; out = ""
    while (match(t, /Type:[^ ]+/)) { out = out " " substr(t, RSTART + 5, RLENGTH - 5); t = substr(t, RSTART + RLENGTH) }
    return out }
  # Member m of the class or structure record r: "offset" or "offset bit count".
  function member(r, m,    items, i, k, x, t, names, off) {
    if (lab[r] == "Class") {
      k = split(types(field(rec[r], "ItemList:")), items, " ")
      for (i = 1; i <= k; i++) { x = items[i]
        if (lab[x] == "ClassMem" && field(rec[x], "Name:") == m) {
          t = field(rec[x], "Type:"); off = field(rec[x], "Offset:")
          if (lab[t] == "BitString") return off " " field(rec[t], "Offset:") " " field(rec[t], "NumBits:")
          return off } }
      return "none" }
    if (lab[r] == "Structure") {
      k = split(types(field(rec[r], "TypeList:")), items, " ")
      t = rec[field(rec[r], "NameList:")]
      for (i = 1; match(t, /Name:[^ ]+ Offset:[^ ]+/); i++) {
        x = substr(t, RSTART, RLENGTH); t = substr(t, RSTART + RLENGTH)
        if (field(x, "Name:") == m) { off = field(x, "Offset:"); x = items[i]
          if (lab[x] == "BitString") return off " " field(rec[x], "Offset:") " " field(rec[x], "NumBits:")
          return off } }
      return "none" }
    return "no class " r }
  function base(r, b,    items, i, k, x, c) {
    k = split(types(field(rec[r], "ItemList:")), items, " ")
    for (i = 1; i <= k; i++) { x = items[i]; c = field(rec[x], "Type:")
      if (lab[x] == "BaseClass" && rec[c] ~ (" Name: " b "( |$)"))
        return rec[x] ~ /Offset: Dwarf offset string/ ? "-" : field(rec[x], "Offset: ") }
    return "none" }
  function enumerator(r, e,    t, x) { t = rec[field(rec[r], "NdxList:")]
    while (match(t, /Name:[^ ]+ Ndx:[^ ]+/)) { x = substr(t, RSTART, RLENGTH); t = substr(t, RSTART + RLENGTH)
      if (field(x, "Name:") == e) return field(x, "Ndx:") }
    return "none" }
  FILENAME ~ /dies$/ { if ($2 == "DW_TAG_variable" && $3 != "" && $4 != "") var[$3] = $4; next }
  FILENAME ~ /records$/ { lab[$1] = $2; rec[$1] = $3; next }
  { split($0, f, " ") }
  !(f[2] in var) { next }
  { t = var[f[2]]; r = resolve(t); got = ""; want = "" }
  f[1] == "var" { got = sizeof(t); want = f[3] }
  f[1] == "member" { got = member(r, f[3]); want = f[5] == "-" ? f[4] : f[4] " " f[5] " " f[6] }
  f[1] == "base" { got = base(r, f[3]); want = f[4] }
  f[1] == "enum" { got = enumerator(r, f[3]); want = f[4] }
  want != "" { n++; if (got != want) { print $0 ": the dump says " got; bad = 1 } }
  END { if (bad) exit 1; print n + 0 }' "$work/dies" "$work/records" "$layout" > "$work/layout" ||
  { cat "$work/layout" >&2; fail "TYPES of $unit differ from what $file printed under qemu"; }
[ "$(cat "$work/layout")" -ge "$min" ] || fail "only $(cat "$work/layout") layout lines of $unit checked, fewer than $min"
checks=$((checks + $(cat "$work/layout")))

# A typedef of a type the reader cannot build.
if [ -n "$missing" ]; then
  n=$(awk -F'\t' -v m="$missing" '$2 == "DW_TAG_typedef" && $3 == m { print $4 }' "$work/dies")
  [ -n "$n" ] || fail "no typedef $missing in readelf -wi"
  grep -qP "^\\d+\\tUserdef\\tType:\\*\\*\\($n\\) Name:$missing\$" "$work/records" || fail "typedef $missing does not name **($n)"
  grep -qx "Type $n missing in CU $(basename "$unit" | sed 's/\.[^.]*$//')" "$work/dump" || fail "no error for type $n"
  count
fi
# A class completed from another unit's table.
if [ -n "$foreign" ]; then
  class=${foreign%:*} other=${foreign#*:}
  list=$(awk -F'\t' -v c="$class" -v u="$other" '$2 == "Class" && $3 ~ (" Name: " c "$") &&
    match($3, "ItemList:-?[0-9]+/CU " u " ") { v = substr($3, RSTART + 9, RLENGTH - 9); sub(/\/.*/, "", v); print v }' "$work/records")
  [ -n "$list" ] || fail "class $class does not name an item list of unit $other"
  ${VXR_EMULATOR:-} "$prog" "$file" -t > "$work/all" || fail "exit status $?"
  printf -v title 'TYPES (%3.3d)' "$other"
  awk -v t="DSECT: $title" '/DSECT: /{on = index($0, t) > 0; next} /^-----/{on = 0} on' "$work/all" |
    grep -qE "^ +$list\) List     : Type:" || fail "unit $other has no list $list"
  count
fi
echo "ok $checks checks of $unit"
