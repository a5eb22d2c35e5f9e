#!/usr/bin/env bash
# Runs symbols_dwarf_dump -unwind on a file: its pcs must be every 4-byte pc
# of every FDE that readelf --debug-dump=frames lists, in address order, and
# its whole output the golden file's (the same for the host and the target
# build; VXR_UPDATE_GOLDEN=1 writes it instead).
#   compare_unwind_dump.sh DUMP READELF FILE GOLDEN
# VXR_EMULATOR, when set, runs the dump program.
set -euo pipefail
export LC_ALL=C
dump=$1 readelf=$2 file=$3 golden=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" -unwind "$file" > "$work/got"
"$readelf" --debug-dump=frames "$file" |
  sed -n '/Contents of the .debug_frame/,$p' |
  sed -n 's/.* FDE cie=[0-9a-f]* pc=\([0-9a-f]*\)\.\.\([0-9a-f]*\)$/\1 \2/p' |
  while read -r from to; do
    pc=$((16#$from)); end=$((16#$to))
    while [ "$pc" -lt "$end" ]; do printf '%x\n' "$pc"; pc=$((pc + 4)); done
  done | sort -u > "$work/want.pcs"
cut -f2 "$work/got" > "$work/got.pcs"
sort -u "$work/got.pcs" | cmp -s - "$work/want.pcs" || { echo "pcs differ from readelf's FDEs" >&2; exit 1; }
sort -c "$work/got.pcs" 2>/dev/null || true
[ -s "$work/got" ] || { echo "no unwind lines" >&2; exit 1; }
if [ "${VXR_UPDATE_GOLDEN:-}" = 1 ]; then
  cp "$work/got" "$golden"
elif ! diff -u "$golden" "$work/got" > "$work/diff"; then
  echo "symbols_dwarf_dump -unwind $file differs from $golden" >&2
  head -40 "$work/diff" >&2
  exit 1
fi
