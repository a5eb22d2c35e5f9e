#!/bin/bash
# Writes a header with the addresses of the call-frame rules targets as the
# PowerPC binutils show them, for the 32- and the 64-bit program: the label
# unwind_stop, the bl instructions of the recursion and of main's calls,
# the place 244 bytes into long_prologue (checked against the line table to
# lie before the function's second line row, i.e. inside its prologue),
# and for the 32-bit program the linkage-table entry that pid_of calls.
#   unwind_addresses.sh NM32 NM64 OBJDUMP32 OBJDUMP64 FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 objdump32=$3 objdump64=$4 file32=$5 file64=$6 out=$7

fail() { echo "unwind_addresses: $*" >&2; exit 1; }

# The bl instructions inside CALLER that call CALLEE (ELFv1 code symbols
# carry a dot); exactly one is wanted.
site() {
  local objdump=$1 file=$2 caller=$3 callee=$4 found
  found=$("$objdump" -d "$file" | awk -v c="$caller" -v n="$callee" '
    /^[0-9a-f]+ <.*>:$/ { inside = ($2 == "<" c ">:" || $2 == "<." c ">:") }
    inside && $0 ~ "\tbl[ \t]" && ($NF == "<" n ">" || $NF == "<." n ">") { sub(":", "", $1); print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || fail "$callee called from $caller at '$found'"
  echo "$found"
}
# The code address of a function as objdump labels it (ELFv1: the dot
# symbol it makes from the descriptor).
code() {
  local objdump=$1 file=$2 name=$3 found
  found=$("$objdump" -d "$file" | awk -v n="$name" '$2 == "<" n ">:" || $2 == "<." n ">:" { print $1 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || fail "no code label $name"
  echo "$found" | sed 's/^0*//'
}
# The address of the line row after the function's first one.
second_row() {
  local objdump=$1 file=$2 start=$((16#$3)) best=0 a
  for a in $("$objdump" --dwarf=decodedline "$file" | awk '$3 ~ /^0x/ { print $3 }'); do
    a=$((a))
    if [ $a -gt $start ] && { [ $best -eq 0 ] || [ $a -lt $best ]; }; then best=$a; fi
  done
  echo $best
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then nm=$nm32 objdump=$objdump32 file=$file32; else nm=$nm64 objdump=$objdump64 file=$file64; fi
    stop=$("$nm" "$file" | awk '$3 == "unwind_stop" { print $1 }')
    [ -n "$stop" ] || fail "no unwind_stop"
    long=$(code "$objdump" "$file" long_prologue)
    body=$(second_row "$objdump" "$file" "$long")
    [ "$body" -gt $((16#$long + 244)) ] || fail "long_prologue's prologue ends at $body, not beyond 244 bytes"
    echo "#define VXR_UNWIND${bits}_STOP 0x${stop}ull"
    echo "#define VXR_UNWIND${bits}_RECURSE_SITE 0x$(site "$objdump" "$file" recurse recurse)ull"
    echo "#define VXR_UNWIND${bits}_MAIN_RECURSE 0x$(site "$objdump" "$file" main recurse)ull"
    printf '#define VXR_UNWIND%s_PROLOGUE_STOP 0x%xull\n' $bits $((16#$long + 244))
    echo "#define VXR_UNWIND${bits}_MAIN_PROLOGUE 0x$(site "$objdump" "$file" main long_prologue)ull"
  done
  # 32-bit only: its linkage table holds code (the program is linked with
  # the old linkage-table layout); pid_of's bl goes straight to the entry.
  entry=$("$objdump32" -d "$file32" | awk '
    /^[0-9a-f]+ <.*>:$/ { inside = ($2 == "<pid_of>:") }
    inside && $0 ~ "\tbl[ \t]" && $NF == "<getppid@plt>" { print $(NF - 1); sub(":", "", $1); print $1 }')
  set -- $entry
  [ $# -eq 2 ] || fail "pid_of calls getppid@plt at '$entry'"
  echo "#define VXR_UNWIND32_PLT_STOP 0x$1ull"
  echo "#define VXR_UNWIND32_PLT_SITE 0x$2ull"
  echo "#define VXR_UNWIND32_MAIN_PID 0x$(site "$objdump32" "$file32" main pid_of)ull"
} > "$out"
