#!/bin/bash
# Writes a header with offsets into dl_catching of the 32- and the 64-bit
# library as the PowerPC objdump shows them: the bl that calls dl_thrower
# and the return address of the bl that calls __cxa_begin_catch (where the
# catch block goes on), each from the function's first instruction.
#   dl_throw_addresses.sh OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
objdump32=$1 objdump64=$2 file32=$3 file64=$4 out=$5

# The function's first address, then the one bl in it whose target matches.
start() {
  "$1" -d "$2" | awk '/^[0-9a-f]+ <[.]?dl_catching>:$/ { print $1 }'
}
site() {
  local objdump=$1 file=$2 name=$3 found
  found=$("$objdump" -d "$file" | awk -v n="$name" '
    /^[0-9a-f]+ <[^>]*>:$/ { f = $2 }
    (f == "<dl_catching>:" || f == "<.dl_catching>:") && $0 ~ "\tbl[ \t]" && $NF ~ n {
      sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "dl_throw_addresses: $name called from '$found'" >&2; exit 1; }
  echo "$found"
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then objdump=$objdump32 file=$file32; else objdump=$objdump64 file=$file64; fi
    begin=$(start "$objdump" "$file")
    [ -n "$begin" ] || { echo "dl_throw_addresses: no dl_catching in $file" >&2; exit 1; }
    thrower=$(site "$objdump" "$file" "_Z10dl_throweri")
    catch=$(site "$objdump" "$file" "__cxa_begin_catch")
    printf '#define VXR_DLTHROW%s_SITE 0x%xull\n' $bits $((16#$thrower - 16#$begin))
    printf '#define VXR_DLTHROW%s_CATCH 0x%xull\n' $bits $((16#$catch + 4 - 16#$begin))
  done
} > "$out"
