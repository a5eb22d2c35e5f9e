#!/bin/bash
# Writes a header with code addresses of the two probe targets as the
# PowerPC binutils show them: probe and the entry point, each the symbol's
# (or e_entry's) value in the 32-bit program and the first doubleword of
# the .opd descriptor there in the 64-bit one.
#   probe_addresses.sh NM32 NM64 OBJDUMP64 READELF FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 objdump64=$3 readelf=$4 file32=$5 file64=$6 out=$7

# The first doubleword at the descriptor address (hexadecimal, no 0x).
descriptor() {
  local at=$1 start
  start=$((16#$at))
  "$objdump64" -s -j .opd --start-address=$start --stop-address=$((start + 8)) "$file64" |
    awk -v at="$at" 'NF >= 3 && ($1 == at || $1 == substr(at, length(at) - length($1) + 1)) { print $2 $3 }'
}
entry() { "$readelf" -h "$1" | awk '/Entry point address/ { sub(/^0x/, "", $4); print $4 }'; }

a32=$("$nm32" "$file32" | awk '$3 == "probe" { print $1 }')
d64=$("$nm64" "$file64" | awk '$3 == "probe" { print $1 }')
e32=$(entry "$file32")
e64=$(entry "$file64")
[ -n "$a32" ] && [ -n "$d64" ] && [ -n "$e32" ] && [ -n "$e64" ] || { echo "probe_addresses: missing symbol" >&2; exit 1; }
p64=$(descriptor "$d64")
c64=$(descriptor "$(printf '%016x' $((16#$e64)))")
[ ${#p64} -eq 16 ] && [ ${#c64} -eq 16 ] || { echo "probe_addresses: no descriptor" >&2; exit 1; }
{
  echo "#define VXR_PROBE32 0x${a32}ull"
  echo "#define VXR_PROBE64 0x${p64}ull"
  echo "#define VXR_ENTRY32 0x${e32}ull"
  echo "#define VXR_ENTRY64 0x${c64}ull"
} > "$out"
