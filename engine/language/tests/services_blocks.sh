#!/bin/bash
# Writes a header with what readelf shows of the services debuggee, for the
# 32- and the 64-bit program: the location block of the local "here" of
# inner, middle and outer, the block of the static "marker" and marker's
# symbol value.
#   services_blocks.sh READELF FILE32 FILE64 OUT
set -euo pipefail
readelf=$1 file32=$2 file64=$3 out=$4

# "<function or -> <variable> <block bytes in hex>" for every variable with
# a location block.
blocks() {
  "$readelf" --debug-dump=info "$1" | awk '
    /\(DW_TAG_/ {
      match($0, /<[0-9]+></); level = substr($0, RSTART + 1, RLENGTH - 2) + 0
      isvar = ($0 ~ /\(DW_TAG_variable\)/); name = ""
      if (level == 1) fn = ($0 ~ /\(DW_TAG_subprogram\)/) ? "?" : "-"
      issub = (level == 1 && $0 ~ /\(DW_TAG_subprogram\)/)
      next
    }
    /DW_AT_name/ { if (issub) fn = $NF; else if (isvar) name = $NF; next }
    /DW_AT_location/ && isvar && /byte block:/ {
      s = $0; sub(/.*byte block: /, "", s); sub(/[ \t]*\(.*/, "", s)
      print (level == 1 ? "-" : fn), name, s
    }'
}

hexOf() {
  local found
  found=$(blocks "$1" | awk -v f="$2" -v v="$3" '$1 == f && $2 == v { $1 = ""; $2 = ""; print }')
  [ "$(echo "$found" | grep -c .)" -eq 1 ] || { echo "services_blocks: $2 $3 in $1: '$found'" >&2; exit 1; }
  local text="" b
  for b in $found; do text="$text$(printf '%02x' "0x$b")"; done
  echo "$text"
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then file=$file32; else file=$file64; fi
    echo "#define VXR_SERVICES${bits}_LOCALS {\"$(hexOf "$file" inner here)\", \"$(hexOf "$file" middle here)\", \"$(hexOf "$file" outer here)\"}"
    echo "#define VXR_SERVICES${bits}_MARKER_BLOCK \"$(hexOf "$file" - marker)\""
    value=$("$readelf" -s -W "$file" | awk '$8 == "marker" && $4 == "OBJECT" { print $2 }')
    [ -n "$value" ] || { echo "services_blocks: no marker in $file" >&2; exit 1; }
    echo "#define VXR_SERVICES${bits}_MARKER 0x${value}ull"
  done
} > "$out"
