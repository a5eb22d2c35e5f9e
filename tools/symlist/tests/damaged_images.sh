#!/usr/bin/env bash
# vxrsymlist -a, and the dumps -a leaves out, on damaged copies of an
# image: cut at several lengths, and with bytes of the ELF header, the
# section headers and the debug sections overwritten. Every run ends
# normally with exit status 0 (the host build runs under the address
# sanitizer, which fails the run on a bad access).
#   damaged_images.sh VXRSYMLIST IMAGE
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -uo pipefail
prog=$1 image=$2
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
echo ok
