#!/usr/bin/env bash
# vxrsymlist -a, and the dumps -a leaves out, on damaged copies of an
# image: cut at several lengths, and with bytes of the ELF header, the
# section headers and the debug sections overwritten. Every run ends
# normally with exit status 0 (the host build runs under the address
# sanitizer, which fails the run on a bad access). Sections that run past
# the file's end or lie outside it, and a unit cut short, are named in the
# closing block.
# With a 64-bit image, its .debug_str is given a size whose high bits are
# set (once a crash), and its end moved past the file's (once a re-read of
# the whole section at every string).
#   damaged_images.sh VXRSYMLIST IMAGE READELF [IMAGE64]
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -uo pipefail
prog=$1 image=$2 readelf=$3 image64=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(stat -c %s "$image")
try() {
  local options
  for options in -a "-f -x -F"; do
    ${VXR_EMULATOR:-} "$prog" "$work/bad" $options > "$work/out" 2> "$work/err"
    local status=$?
    if [ $status != 0 ] || grep -q 'Sanitizer\|runtime error' "$work/err"; then
      echo "FAIL: $1, $options: exit status $status" >&2
      head -20 "$work/err" >&2
      exit 1
    fi
  done
}
for cut in 0 4 16 52 64 300 1000 $((size / 2)) $((size - 2000)) $((size - 100)) $((size - 1)); do
  [ $cut -ge 0 ] || continue
  head -c $cut "$image" > "$work/bad"
  try "cut at $cut"
done
# Overwrite 8 bytes at an offset with 0xFF.
overwrite() { cp "$image" "$work/bad"; printf '\377\377\377\377\377\377\377\377' |
  dd of="$work/bad" bs=1 seek=$1 conv=notrunc status=none; }
shoff=$(od -An -tx1 -j32 -N4 "$image" | tr -d ' ')
for at in 16 24 28 32 40 44 46 48 50 $((16#$shoff)) $((16#$shoff + 40 * 27)) $((16#$shoff + 40 * 27 + 16)) \
          $((size / 3)) $((size / 2)) $((size * 2 / 3)); do
  overwrite $at
  try "0xFF at $at"
done
# A 32-bit big-endian word at an offset.
put32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 >> 24 & 255)) $(($2 >> 16 & 255)) $(($2 >> 8 & 255)) \
  $(($2 & 255)))" | dd of="$work/bad" bs=1 seek=$1 conv=notrunc status=none; }
# index, offset and size of a section, from readelf.
section() { "$readelf" -S -W "$image" | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) *[A-Z_]* *[0-9a-f]* \([0-9a-f]*\) \([0-9a-f]*\) .*/\1 \2 \3 \4/p' |
  while read -r i n o z; do [ "$n" = "$1" ] && echo "$i $((16#$o)) $((16#$z))"; done; }
named() {  # what, text the closing block must hold
  ${VXR_EMULATOR:-} "$prog" "$work/bad" -a > "$work/out" 2> "$work/err"
  local status=$?
  [ $status = 0 ] || { echo "FAIL: $1: exit status $status" >&2; head -20 "$work/err" >&2; exit 1; }
  sed -n '/^Errors:$/,$p' "$work/out" | grep -qF -- "$2" ||
    { echo "FAIL: $1: the closing block does not say: $2" >&2; sed -n '/^Errors:$/,$p' "$work/out" | head -20 >&2; exit 1; }
  grep -q 'No errors detected' "$work/out" && { echo "FAIL: $1: no errors detected" >&2; exit 1; }
}
shoff=$((16#$shoff))
read -r str_index str_offset str_size <<< "$(section .debug_str)"
read -r line_index line_offset line_size <<< "$(section .debug_line)"
read -r info_index info_offset info_size <<< "$(section .debug_info)"
[ -n "$str_index" ] && [ -n "$line_index" ] && [ -n "$info_index" ] || { echo "FAIL: no debug sections in $image" >&2; exit 1; }
# .debug_str runs past the file's end.
cp "$image" "$work/bad"; put32 $((shoff + 40 * str_index + 20)) $((size - str_offset + 100))
named ".debug_str past the end" "section .debug_str: it is cut by the end of the file"
# .debug_line starts past the file's end.
cp "$image" "$work/bad"; put32 $((shoff + 40 * line_index + 16)) $((size + 16))
named ".debug_line outside the file" "section .debug_line: it lies outside the file"
# The first unit claims more than .debug_info holds.
cp "$image" "$work/bad"; put32 "$info_offset" $((info_size + 1000))
named "unit cut short" "unit at 0x0 of .debug_info: the unit is cut by the end of the section"
if [ -n "$image64" ]; then
  image=$image64 size=$(stat -c %s "$image64")
  shoff64=$((16#$(od -An -tx1 -j40 -N8 "$image64" | tr -d ' ')))
  read -r str_index str_offset str_size <<< "$(section .debug_str)"
  [ -n "$str_index" ] || { echo "FAIL: no .debug_str in $image64" >&2; exit 1; }
  at=$((shoff64 + 64 * str_index + 32))
  cp "$image64" "$work/bad"; put32 $at 1; put32 $((at + 4)) "$str_size"
  named "64-bit .debug_str size with high bits" "section .debug_str: it is cut by the end of the file"
  cp "$image64" "$work/bad"; put32 $((at + 4)) $((size - str_offset + 4096))
  start=$(date +%s)
  named "64-bit .debug_str past the end" "section .debug_str: it is cut by the end of the file"
  [ $(($(date +%s) - start)) -lt 60 ] || { echo "FAIL: a .debug_str past the end took over a minute" >&2; exit 1; }
fi
echo ok
