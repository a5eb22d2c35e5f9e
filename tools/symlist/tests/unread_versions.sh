#!/usr/bin/env bash
# vxrsymlist on an image with debug information of versions the reader does
# not read: the closing block names every such unit (readelf: a compilation
# unit of version 3, 4 or 5) and every line program of version 4 or 5 of a
# version 2 unit, with its offset and version, and does not say "No errors
# detected".
#   unread_versions.sh VXRSYMLIST READELF FILE
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -euo pipefail
export LC_ALL=C
prog=$1 readelf=$2 file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "unit OFFSET VERSION STMT_LIST" per unit.
"$readelf" --debug-dump=info "$file" | awk '
/Compilation Unit @ offset/ { if (off != "") print "unit", off, ver, stmt; off = $NF; sub(/:$/, "", off); ver = ""; stmt = "-" }
/^ *Version: / && ver == "" { ver = $2 }
/DW_AT_stmt_list/ && stmt == "-" { stmt = $NF }
END { if (off != "") print "unit", off, ver, stmt }' > "$work/units"
# "program OFFSET VERSION" per line program.
"$readelf" --debug-dump=rawline "$file" | awk '
/^ *Offset: / { off = $2 }
/^ *DWARF Version: / { print "program", off, $3 }' > "$work/programs"
[ -s "$work/units" ] || { echo "unread_versions $file: no unit" >&2; exit 1; }

: > "$work/want"
while read -r _ off ver stmt; do
  o=$(printf '0x%x' "$off")
  if [ "$ver" != 2 ]; then
    echo "unit at $o of .debug_info: DWARF version $ver is not read" >> "$work/want"
  elif [ "$stmt" != "-" ]; then
    pver=""
    while read -r _ po pv; do
      if [ $((po)) = $((stmt)) ]; then pver=$pv; fi
    done < "$work/programs"
    case $pver in
      4|5) echo "unit at $o of .debug_info, line program at $(printf '0x%x' "$stmt") of .debug_line: DWARF version $pver is not read" >> "$work/want" ;;
    esac
  fi
done < "$work/units"
[ -s "$work/want" ] || { echo "unread_versions $file: readelf shows nothing the reader leaves unread" >&2; exit 1; }

${VXR_EMULATOR:-} "$prog" "$file" -c > "$work/out"
sed -n '/^Errors:$/,$p' "$work/out" > "$work/closing"
status=0
while read -r line; do
  grep -qF -- "$line" "$work/closing" || { echo "unread_versions $file: the closing block does not say: $line" >&2; status=1; }
done < "$work/want"
if grep -q 'No errors detected' "$work/out"; then echo "unread_versions $file: No errors detected" >&2; status=1; fi
[ $status = 0 ] || head -20 "$work/closing" >&2
exit $status
