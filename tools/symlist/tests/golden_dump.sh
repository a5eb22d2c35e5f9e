#!/usr/bin/env bash
# The module-level dumps (or the dumps the options select) of one image,
# compared whole with a recorded dump; the image's directory and the elapsed
# time are masked.
#   golden_dump.sh VXRSYMLIST IMAGE EXPECTED [OPTIONS...]
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -uo pipefail
prog=$1 image=$2 expected=$3
shift 3
options=("$@")
[ ${#options[@]} -ne 0 ] || options=(-m -n -c -p -g -e -f)
dir=$(dirname "$image")
${VXR_EMULATOR:-} "$prog" "$image" "${options[@]}" |
  sed -e "s|$dir/|<dir>/|g" -e 's/^  Elapsed time: .* seconds$/  Elapsed time: <masked> seconds/' |
  diff -u "$expected" - || { echo "FAIL: the dump differs from $expected" >&2; exit 1; }
echo ok
