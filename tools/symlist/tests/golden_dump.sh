#!/usr/bin/env bash
# The module-level dumps of one image, compared whole with a recorded dump;
# the image's directory and the elapsed time are masked.
#   golden_dump.sh VXRSYMLIST IMAGE EXPECTED
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -uo pipefail
prog=$1 image=$2 expected=$3
dir=$(dirname "$image")
${VXR_EMULATOR:-} "$prog" "$image" -m -n -c -p -g -e -f |
  sed -e "s|$dir/|<dir>/|g" -e 's/^  Elapsed time: .* seconds$/  Elapsed time: <masked> seconds/' |
  diff -u "$expected" - || { echo "FAIL: the dump differs from $expected" >&2; exit 1; }
echo ok
