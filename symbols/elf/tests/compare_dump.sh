#!/usr/bin/env bash
# Runs symbols_elf_dump on an image with a look-up of every global and the
# locals of every file symbol, and compares its output with what
# expected_dump.sh works out from the cross binutils.
#   compare_dump.sh DUMP READELF CXXFILT FILE [MEMBER_FILE]
# VXR_EMULATOR, when set, runs the dump program (the target build's qemu).
# The image must be one the reader takes, unless VXR_EXPECT_INVALID is 1.
set -euo pipefail
trap 'echo "compare_dump.sh: line $LINENO failed ($?): $BASH_COMMAND" >&2' ERR
dump=$1 readelf=$2 cxxfilt=$3
shift 3
image=${2:-$1}
[ -f "$image" ] || { echo "no such image: $image" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t args < <("$here/expected_dump.sh" "$readelf" "$cxxfilt" "$@" --names | tr ' ' '\n')
"$here/expected_dump.sh" "$readelf" "$cxxfilt" "$@" "${args[@]}" > "$work/expected"
# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$1" "${args[@]}" > "$work/got"
if [ "${VXR_EXPECT_INVALID:-0}" = 1 ]; then
  grep -qx 'header invalid' "$work/expected" || { echo "$1 was expected to be refused" >&2; exit 1; }
else
  grep -q '^header \(32\|64\) ' "$work/expected" || { echo "$1 is no image of the reader's" >&2; exit 1; }
fi
if ! diff -u "$work/expected" "$work/got"; then
  echo "symbols_elf_dump $1 differs from the binutils" >&2
  exit 1
fi
echo "$(wc -l < "$work/got") records agree for $1"
