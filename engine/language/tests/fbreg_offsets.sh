#!/bin/bash
# Writes a header with the DW_OP_fbreg offset of the local "here" of inner,
# middle and outer as readelf shows them, for the 32- and the 64-bit program.
#   fbreg_offsets.sh READELF FILE32 FILE64 OUT
set -euo pipefail
readelf=$1 file32=$2 file64=$3 out=$4

offset() {
  local found
  found=$("$readelf" --debug-dump=info "$1" | awk -v fn="$2" '
    /DW_TAG_subprogram/ { state = "sub"; next }
    /DW_TAG_variable/ { state = (state == "in" || state == "var") ? "var" : "out"; next }
    /DW_TAG_/ { if (state != "in" && state != "var") state = "out"; next }
    /DW_AT_name/ {
      n = $NF
      if (state == "sub") state = (n == fn) ? "in" : "out"
      else if (state == "var") named = n
      next
    }
    /DW_AT_location/ && state == "var" && named == "here" && match($0, /DW_OP_fbreg: -?[0-9]+/) {
      print substr($0, RSTART + 13, RLENGTH - 13); named = ""
    }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "fbreg_offsets: $2 in $1: '$found'" >&2; exit 1; }
  echo "$found"
}

{
  for bits in 32 64; do
    if [ $bits = 32 ]; then file=$file32; else file=$file64; fi
    echo "#define VXR_FBREG${bits} {$(offset "$file" inner), $(offset "$file" middle), $(offset "$file" outer)}"
  done
} > "$out"
