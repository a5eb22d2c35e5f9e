#!/bin/bash
# Writes a header with the code addresses of spot, bump and end_thread in
# the call targets as the PowerPC binutils show them: the symbol's value in
# the 32-bit program, the first doubleword of the .opd descriptor in the
# 64-bit one, whose descriptor address of bump is written too.
#   call_addresses.sh NM32 NM64 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 objdump64=$3 file32=$4 file64=$5 out=$6

symbol() { "$1" "$2" | awk -v n="$3" '$3 == n { print $1 }'; }
# The first doubleword at the descriptor address (hexadecimal, no 0x).
descriptor() {
  local at=$1 start
  start=$((16#$at))
  "$objdump64" -s -j .opd --start-address=$start --stop-address=$((start + 8)) "$file64" |
    awk -v at="$at" 'NF >= 3 && ($1 == at || $1 == substr(at, length(at) - length($1) + 1)) { print $2 $3 }'
}

{
  for name in spot bump end_thread; do
    upper=$(echo "$name" | tr a-z A-Z)
    a32=$(symbol "$nm32" "$file32" "$name")
    d64=$(symbol "$nm64" "$file64" "$name")
    [ -n "$a32" ] && [ -n "$d64" ] || { echo "call_addresses: no $name" >&2; exit 1; }
    c64=$(descriptor "$d64")
    [ ${#c64} -eq 16 ] || { echo "call_addresses: no descriptor of $name" >&2; exit 1; }
    echo "#define VXR_CALL32_${upper} 0x${a32}ull"
    echo "#define VXR_CALL64_${upper} 0x${c64}ull"
    echo "#define VXR_CALL64_${upper}_DESCRIPTOR 0x${d64}ull"
  done
} > "$out"
