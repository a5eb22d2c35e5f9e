#!/usr/bin/env bash
# Runs vxrsymlist's module-level dumps on an image and checks them against
# the cross binutils:
#   MODULE: entry point (readelf -h), "is stripped" (no .symtab), "is shared
#     lib" (ELF type DYN), no time stamp (an ELF image carries none);
#   SECTIONS: number, name, word size, address, size, file offset and the
#     type letter of every section (readelf -S); a NOBITS section in a
#     segment lies at its address's place in the segment (readelf -l);
#   COMPILED UNITS: the root names of the DWARF units, in order, with "C" or
#     "CPP" and "DWARF2" (readelf -wi);
#   PUBLIC and EXPORT SYMBOLS: every row names a symbol of readelf -s with
#     that value (section address + offset) and size (a symbol at the end of
#     one section may be given to the next); in a 64-bit image a public
#     symbol lies at the code address where nm --synthetic puts ".name",
#     with the size of its descriptor's symbol; every global function of nm
#     is a public symbol, every defined global function and object of
#     readelf -s an export.
#   the demangled names of the public symbols (c++filt, when CXXFILT is set).
#   compare_module_dumps.sh VXRSYMLIST READELF NM FILE
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -euo pipefail
prog=$1 readelf=$2 nm=$3 file=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

${VXR_EMULATOR:-} "$prog" "$file" -m -n -c -p -e > "$work/dump" || fail "exit status $?"
export LC_ALL=C
"$readelf" -h -W "$file" > "$work/h"
"$readelf" -S -W "$file" > "$work/S"
"$readelf" -s -W "$file" > "$work/s"
is64=0; grep -q 'Class: *ELF64' "$work/h" && is64=1

# The lines of one dump, from its header to the next one.
section() { awk -v t="DSECT: $1" '/DSECT: /{on = index($0, t) > 0; next} /^----------/{on = 0} on' "$work/dump"; }

# MODULE
section MODULE > "$work/module"
entry=$(sed -n 's/^ *Entry point address: *0x\([0-9a-f]*\)/\1/p' "$work/h")
got=$(sed -n 's/^   entry point    =  *\([0-9A-Fa-z]*\)$/\1/p' "$work/module")
if [ $((16#$entry)) = 0 ]; then
  [ "$got" = none ] || fail "entry point $got, readelf none"
else
  [ "$got" != none ] && [ $((16#$got)) = $((16#$entry)) ] || fail "entry point $got, readelf $entry"
fi
stripped=yes; grep -q ' \.symtab ' "$work/S" && stripped=no
grep -q "^   is stripped    =  $stripped\$" "$work/module" || fail "is stripped should be $stripped"
grep -q "^   no timestamp\$" "$work/module" || fail "an ELF image has no time stamp"
shared=no; grep -q 'Type: *DYN' "$work/h" && shared=yes
grep -q "^   is shared lib  =  $shared\$" "$work/module" || fail "is shared lib should be $shared"

# SECTIONS: readelf's rows as "id name addr off size flags", with the
# dump's rows in the same form.
section SECTIONS | awk -v bits=$((is64 ? 64 : 32)) 'function h(x) { x = tolower(x); sub(/^0x/, "", x); sub(/^0+/, "", x); return x == "" ? "0" : x } NF >= 7 && $2 ~ /^[0-9]+$/ && $2 != 0 {
  if ($4 != bits) { print "bad word size " $0; exit 1 }
  printf "%d %s %s %s %s %s\n", $2, $1, $3, h($6), (NF >= 8 ? h($8) : "0"), h($7) }' > "$work/got_sections"
# readelf: [Nr] Name Type Address Off Size ES Flags...; the flags field is
# the one after ES and may be missing. A NOBITS section has no bytes in the
# file: when it is allocated and lies in a PT_LOAD segment (the last one
# that holds its address), its offset is where its address falls in the
# segment's file image (readelf -l: offset, virtual address, memory size).
"$readelf" -l -W "$file" | awk '$1 == "LOAD" {print $2, $3, $6}' > "$work/load"
sed -n 's/^ *\[ *\([0-9]*\)\] /\1 /p' "$work/S" | awk -v loads="$work/load" '
  function n(x,   i, v) { x = tolower(x); sub(/^0x/, "", x); v = 0
    for (i = 1; i <= length(x); i++) v = v * 16 + index("0123456789abcdef", substr(x, i, 1)) - 1; return v }
  function h(x) { x = tolower(x); sub(/^0x/, "", x); sub(/^0+/, "", x); return x == "" ? "0" : x }
  BEGIN { while ((getline line < loads) > 0) { split(line, f, " "); k++; off[k] = n(f[1]); va[k] = n(f[2]); mem[k] = n(f[3]) } }
  $1 != 0 && NF >= 7 {
  flags = ($8 ~ /^[A-Za-z]+$/) ? $8 : ""
  type = "I"; if (flags ~ /X/) type = "C"; else if (flags ~ /A/) type = "D"
  o = h($5)
  a = n($4)
  if ($3 == "NOBITS" && flags ~ /A/ && a != 0 && n($6) != 0)
    for (j = k; j > 0; j--) if (a >= va[j] && a < va[j] + mem[j]) { o = sprintf("%x", a - va[j] + off[j]); break }
  printf "%d %s %s %s %s %s\n", $1, $2, type, h($4), o, h($6) }' > "$work/want_sections"
diff "$work/want_sections" "$work/got_sections" >&2 || fail "SECTIONS differ from readelf -S (want, got)"
[ -s "$work/got_sections" ] || fail "no sections"

# The start address of section n.
section_address() { awk -v n="$1" '$1 == n {print $4}' "$work/want_sections"; }

# COMPILED UNITS: the units with a language, in order, against the DWARF
# units' names.
"$readelf" -wi "$file" 2>/dev/null | awk '
  /DW_TAG_compile_unit/ {cu = 1; next}
  cu && /DW_AT_name/ {n = $NF; sub(/.*\//, "", n); sub(/\.[^.]*$/, "", n); name = n}
  cu && /DW_AT_language/ {lang = ($0 ~ /C\+\+/) ? "CPP" : "C"}
  cu && /DW_TAG_/ && !/compile_unit/ {print name, lang; cu = 0}
  END {}' > "$work/want_units"
section "COMPILED UNITS" | awk '$1 ~ /^[0-9]+$/ && ($5 == "C" || $5 == "CPP") {
  if ($6 != "DWARF2") { print "bad version " $0; exit 1 }
  print $NF, $5 }' > "$work/got_units"
diff "$work/want_units" "$work/got_units" >&2 || fail "COMPILED UNITS differ from readelf -wi (want, got)"

# Symbols: "name ndx value size" for every defined symbol of readelf -s.
awk 'function h(x) { x = tolower(x); sub(/^0x/, "", x); sub(/^0+/, "", x); return x == "" ? "0" : x } $1 ~ /^[0-9]+:$/ && $7 ~ /^[0-9]+$/ && NF >= 8 {n = $8; sub(/@.*/, "", n);
  printf "%s %s %x\n", n, h($2), $3}' "$work/s" | sort -u > "$work/symbols"
# The defined global functions and objects.
awk '$1 ~ /^[0-9]+:$/ && $7 ~ /^[0-9]+$/ && NF >= 8 && ($4 == "FUNC" || $4 == "OBJECT") && $5 != "LOCAL" {
  n = $8; sub(/@.*/, "", n); print n}' "$work/s" | sort -u > "$work/globals"
# 64 bits (ELFv1): "name code-address size" of every function descriptor,
# from nm's synthetic ".name" symbols and readelf's size of "name".
"$nm" --synthetic "$file" | awk 'function h(x) { x = tolower(x); sub(/^0+/, "", x); return x == "" ? "0" : x }
  NF == 3 && $3 ~ /^\./ {print substr($3, 2), h($1)}' | sort -u > "$work/code"
awk 'NR == FNR {code[$1] = $2; next} ($1 in code) {print $1, code[$1], $3}' "$work/code" "$work/symbols" |
  sort -u > "$work/code_symbols"
check_rows() {
  local title=$1 reference=${3:-$work/symbols}
  section "$title" | awk '$1 ~ /^[0-9]+$/ && NF >= 5 && $5 != "name" {print $5, $2, $3, $4}' > "$work/rows_$2"
  while read -r name sec off size; do
    [ "$sec" = -1 ] && continue
    base=$(section_address "$sec")
    want="$name $(printf '%x %x' $((16#$base + 16#$off)) $((16#$size)))"
    grep -qxF "$want" "$reference" || fail "$title row '$name $sec $off $size' is no symbol of $(basename "$reference")"
  done < "$work/rows_$2"
}
if [ $is64 = 1 ]; then
  check_rows "PUBLIC SYMBOLS" public "$work/code_symbols"
else
  check_rows "PUBLIC SYMBOLS" public
fi
check_rows "EXPORT SYMBOLS" export
if [ $stripped = no ]; then
  if [ $is64 = 1 ]; then
    functions=$("$nm" --synthetic --defined-only -g "$file" | awk '$2 == "T" && $3 ~ /^\./ {print substr($3, 2)}')
  else
    functions=$("$nm" --defined-only -g "$file" | awk '$2 == "T" {print $3}')
  fi
  [ -n "$functions" ] || fail "nm lists no global function"
  for f in $functions; do
    grep -q "^$f " "$work/rows_public" || fail "global function $f is no public symbol"
  done
fi
for f in $(cat "$work/globals"); do
  grep -q "^$f " "$work/rows_export" || fail "global $f is no export symbol"
done
# Demangled names of the public symbols: the line after a row, at the name
# column, is what the cross filter makes of the row's name.
if [ -n "${CXXFILT:-}" ]; then
  section "PUBLIC SYMBOLS" | awk '$1 ~ /^[0-9]+$/ && NF >= 5 && $5 ~ /^_Z/ {name = $5; getline; sub(/^ +/, ""); print name "\t" $0}' > "$work/demangled"
  while IFS=$'\t' read -r name demangled; do
    want=$("$CXXFILT" "$name")
    [ "$demangled" = "$want" ] || fail "$name demangled as '$demangled', c++filt says '$want'"
  done < "$work/demangled"
fi
echo "ok $(wc -l < "$work/got_sections") sections, $(wc -l < "$work/got_units") units, $(wc -l < "$work/rows_public") public, $(wc -l < "$work/rows_export") export"
