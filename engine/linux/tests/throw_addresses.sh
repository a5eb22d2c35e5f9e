#!/bin/bash
# Writes a header with the return address of the bl in main that calls
# __cxa_begin_catch (where the catch block goes on) as the PowerPC objdump
# shows it, for the 32- and the 64-bit program.
#   throw_addresses.sh OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
objdump32=$1 objdump64=$2 file32=$3 file64=$4 out=$5

site() {
  local objdump=$1 file=$2 found
  found=$("$objdump" -d "$file" | awk '
    /^[0-9a-f]+ <[^>]*>:$/ { f = $2 }
    (f == "<main>:" || f == "<.main>:") && $0 ~ "\tbl[ \t]" && $NF ~ /^<[.]?__cxa_begin_catch>$/ {
      sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "throw_addresses: __cxa_begin_catch called from '$found'" >&2; exit 1; }
  echo "$found"
}

{
  printf '#define VXR_CATCH32 0x%xull\n' $((16#$(site "$objdump32" "$file32") + 4))
  printf '#define VXR_CATCH64 0x%xull\n' $((16#$(site "$objdump64" "$file64") + 4))
} > "$out"
