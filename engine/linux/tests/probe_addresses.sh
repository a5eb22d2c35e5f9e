#!/bin/bash
# Writes a header with the code address of probe in the two probe targets,
# as the PowerPC binutils show them: the symbol's value in the 32-bit
# program, the first doubleword of its descriptor in .opd in the 64-bit one.
#   probe_addresses.sh NM32 NM64 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 objdump64=$3 file32=$4 file64=$5 out=$6
a32=$("$nm32" "$file32" | awk '$3 == "probe" { print $1 }')
d64=$("$nm64" "$file64" | awk '$3 == "probe" { print $1 }')
[ -n "$a32" ] && [ -n "$d64" ] || { echo "probe_addresses: no probe symbol" >&2; exit 1; }
start=$((16#$d64))
words=$("$objdump64" -s -j .opd --start-address=$start --stop-address=$((start + 8)) "$file64" |
        awk -v at="$d64" 'NF >= 3 && ($1 == at || $1 == substr(at, length(at) - length($1) + 1)) { print $2 $3 }')
[ ${#words} -eq 16 ] || { echo "probe_addresses: no descriptor at $d64" >&2; exit 1; }
{
  echo "#define VXR_PROBE32 0x${a32}ull"
  echo "#define VXR_PROBE64 0x${words}ull"
} > "$out"
