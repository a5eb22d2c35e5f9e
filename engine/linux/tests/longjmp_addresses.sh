#!/bin/bash
# Writes a header with the addresses in main of the longjmp targets as the
# PowerPC objdump shows them: the bl that calls middle and the return
# address of the bl that calls setjmp, for the 32- and the 64-bit program.
#   longjmp_addresses.sh OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
objdump32=$1 objdump64=$2 file32=$3 file64=$4 out=$5

# The one bl in main whose target's name matches (objdump names the
# setjmp entry by one of its aliases).
site() {
  local objdump=$1 file=$2 name=$3 found
  found=$("$objdump" -d "$file" | awk -v n="$name" '
    /^[0-9a-f]+ <[^>]*>:$/ { f = $2 }
    (f == "<main>:" || f == "<.main>:") && $0 ~ "\tbl[ \t]" && $NF ~ n {
      sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "longjmp_addresses: $name called from '$found'" >&2; exit 1; }
  echo "$found"
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then objdump=$objdump32 file=$file32; else objdump=$objdump64 file=$file64; fi
    call=$(site "$objdump" "$file" "^<[.]?middle>$")
    setjmp=$(site "$objdump" "$file" "setjmp>$")
    echo "#define VXR_LONGJMP${bits}_CALL 0x${call}ull"
    printf '#define VXR_LONGJMP%s_LANDING 0x%xull\n' $bits $((16#$setjmp + 4))
  done
} > "$out"
