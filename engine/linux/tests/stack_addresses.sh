#!/bin/bash
# Writes a header with the addresses of the stack-walk targets as the
# PowerPC binutils show them: the label stack_stop and the bl instructions
# that call inner, middle and outer, for the 32- and the 64-bit program.
#   stack_addresses.sh NM32 NM64 OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 objdump32=$3 objdump64=$4 file32=$5 file64=$6 out=$7

# The one bl that calls the function (ELFv1 code symbols carry a dot).
site() {
  local objdump=$1 file=$2 name=$3 found
  found=$("$objdump" -d "$file" | awk -v n="$name" '
    $0 ~ "\tbl[ \t]" && ($NF == "<" n ">" || $NF == "<." n ">") { sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "stack_addresses: $name called from '$found'" >&2; exit 1; }
  echo "$found"
}
stop() { "$1" "$2" | awk '$3 == "stack_stop" { print $1 }'; }

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then nm=$nm32 objdump=$objdump32 file=$file32; else nm=$nm64 objdump=$objdump64 file=$file64; fi
    s=$(stop "$nm" "$file")
    [ -n "$s" ] || { echo "stack_addresses: no stack_stop" >&2; exit 1; }
    echo "#define VXR_STACK${bits}_STOP 0x${s}ull"
    echo "#define VXR_STACK${bits}_SITES {0x$(site "$objdump" "$file" inner)ull, 0x$(site "$objdump" "$file" middle)ull, 0x$(site "$objdump" "$file" outer)ull}"
  done
} > "$out"
