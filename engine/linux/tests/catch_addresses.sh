#!/bin/bash
# Writes a header with addresses in main of the catch target as the PowerPC
# objdump shows them, for the 32- and the 64-bit program: the bl that calls
# inside and its return address, the bl that calls outside, and the return
# address of the bl that calls __cxa_begin_catch (where main's catch block
# goes on; the call goes through the linkage table).
#   catch_addresses.sh OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
objdump32=$1 objdump64=$2 file32=$3 file64=$4 out=$5

# The one bl in main whose target's name matches.
site() {
  local objdump=$1 file=$2 name=$3 found
  found=$("$objdump" -d "$file" | awk -v n="$name" '
    /^[0-9a-f]+ <[^>]*>:$/ { f = $2 }
    (f == "<main>:" || f == "<.main>:") && $0 ~ "\tbl[ \t]" && $NF ~ n {
      sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "catch_addresses: $name called from '$found'" >&2; exit 1; }
  echo "$found"
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then objdump=$objdump32 file=$file32; else objdump=$objdump64 file=$file64; fi
    inside=$(site "$objdump" "$file" "^<[.]?_Z6insidei>$")
    outside=$(site "$objdump" "$file" "^<[.]?_Z7outsidei>$")
    catch=$(site "$objdump" "$file" "[.<]__cxa_begin_catch(@plt|@@[A-Z_0-9.]+)?>$")
    echo "#define VXR_INSIDE${bits}_CALL 0x${inside}ull"
    printf '#define VXR_INSIDE%s_RETURN 0x%xull\n' $bits $((16#$inside + 4))
    echo "#define VXR_OUTSIDE${bits}_CALL 0x${outside}ull"
    printf '#define VXR_OUTSIDE%s_CATCH 0x%xull\n' $bits $((16#$catch + 4))
  done
} > "$out"
