#!/bin/bash
# Writes a header with the DW_AT_low_pc of named functions as the PowerPC
# readelf shows them.
#   dl_low_pcs.sh READELF OUT MACRO=FILE:FUNCTION...
set -euo pipefail
readelf=$1 out=$2
shift 2

low_pc() {
  local file=$1 name=$2 found
  found=$("$readelf" -W --debug-dump=info "$file" | awk -v n="$name" '
    /^ *<[0-9a-f]+><[0-9a-f]+>: Abbrev Number/ { inside = 0 }
    /DW_AT_name/ { inside = ($NF == n) }
    inside && /DW_AT_low_pc/ { print $NF; inside = 0 }')
  [ "$(echo "$found" | wc -w)" -eq 1 ] || { echo "dl_low_pcs: $name in $file: '$found'" >&2; exit 1; }
  echo "$found"
}

for item in "$@"; do
  macro=${item%%=*} rest=${item#*=}
  file=${rest%:*} name=${rest##*:}
  printf '#define %s %sull\n' "$macro" "$(low_pc "$file" "$name")"
done > "$out"
