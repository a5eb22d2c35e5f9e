#!/usr/bin/env bash
# Runs debuggee_module_map on a file at a load address and compares its
# output with what the cross binutils say:
#   addr_size: 4 for ELFCLASS32, 8 for ELFCLASS64 (readelf -h);
#   section: every section of readelf -S with the A flag, an address and a
#     size, in index order; begin the load address plus its address (8 or
#     16 uppercase hexadecimal digits), its size, 1 when it has the X flag;
#   function: each global text symbol (T) of nm with the name, at the load
#     address plus its value, with the index of the section that holds it
#     and the offset from that section's address; in a 64-bit file the name's
#     symbol is a descriptor in ".opd", so its code is nm --synthetic's
#     dotted text symbol. A static function is none: the module's name
#     lookup covers the global symbols; compiled units hold the rest.
#   compare_module_map.sh MAP READELF NM FILE LOAD [NAME]...
# VXR_EMULATOR, when set, runs the map program (the target build's qemu).
set -euo pipefail
map=$1 readelf=$2 nm=$3 file=$4 load=$5
shift 5
[ -f "$file" ] || { echo "no such file: $file" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

is64=0
LC_ALL=C "$readelf" -h -W "$file" | grep -q 'Class: *ELF64' && is64=1
digits=$((is64 ? 16 : 8))
# index name address size flags, one loaded section a line.
LC_ALL=C "$readelf" -S -W "$file" | sed -n 's/^ *\[ *\([0-9]*\)\] /\1 /p' |
  awk '{ flg = (NF == 11) ? $8 : ""; if (flg ~ /A/ && $4 !~ /^0+$/ && $6 !~ /^0+$/) print $1, $2, $4, $6, flg }' \
  > "$work/sections"
if [ $is64 = 0 ]; then
  LC_ALL=C "$nm" "$file" 2>/dev/null | awk 'NF == 3 && $2 == "T" { print $1, $3 }' > "$work/symbols" || true
else
  LC_ALL=C "$nm" --synthetic "$file" 2>/dev/null |
    awk 'NF == 3 && $2 == "T" && substr($3, 1, 1) == "." { print $1, substr($3, 2) }' > "$work/symbols" || true
fi

{
  echo "addr_size $((is64 ? 8 : 4))"
  while read -r index name address size flags; do
    code=0; [[ $flags == *X* ]] && code=1
    printf "section %s 0x%0${digits}X %x %d\n" "$name" $((16#$load + 16#$address)) $((16#$size)) $code
  done < "$work/sections"
  for wanted in "$@"; do
    found=0
    while read -r value name; do
      [ "$name" = "$wanted" ] || continue
      while read -r index sname address size flags; do
        if (( 16#$value >= 16#$address && 16#$value < 16#$address + 16#$size )); then
          printf "function %s 0x%0${digits}X %d %x\n" "$wanted" $((16#$load + 16#$value)) "$index" \
            $((16#$value - 16#$address))
          found=1
          break
        fi
      done < "$work/sections"
    done < <(tac "$work/symbols")
    [ $found = 1 ] || echo "function $wanted none"
  done
} > "$work/expected"
# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$map" "$file" "$load" "$@" > "$work/got"
if ! diff -u "$work/expected" "$work/got"; then
  echo "debuggee_module_map $file at $load differs from the binutils" >&2
  exit 1
fi
echo "$(wc -l < "$work/got") records agree for $file at $load"
