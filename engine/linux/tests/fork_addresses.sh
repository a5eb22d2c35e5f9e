#!/bin/bash
# Writes a header with the first instruction of exitCode in the 32- and the
# 64-bit fork debuggee as the PowerPC objdump shows it (the function the
# parent calls after each fork).
#   fork_addresses.sh OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
objdump32=$1 objdump64=$2 file32=$3 file64=$4 out=$5

first() { "$1" -d "$2" | awk '/^[0-9a-f]+ <[.]?exitCode>:$/ { print $1 }'; }
a32=$(first "$objdump32" "$file32")
a64=$(first "$objdump64" "$file64")
[ -n "$a32" ] && [ -n "$a64" ] || { echo "fork_addresses: no exitCode" >&2; exit 1; }
{
  echo "#define VXR_FORK32_EXIT_CODE 0x${a32}ull"
  echo "#define VXR_FORK64_EXIT_CODE 0x${a64}ull"
} > "$out"
