#!/bin/sh
# make_seed.sh OBJCOPY IMAGE SEED: the fuzz input of an image's four debug
# sections, each after its 4-byte big-endian length.
set -e
objcopy=$1 image=$2 seed=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$seed"
for s in .debug_info .debug_abbrev .debug_line .debug_str; do
  "$objcopy" --dump-section "$s=$work/section" "$image" "$work/copy" 2>/dev/null || : > "$work/section"
  [ -f "$work/section" ] || : > "$work/section"
  n=$(wc -c < "$work/section")
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)))" >> "$seed"
  cat "$work/section" >> "$seed"
  rm -f "$work/section"
done
