#!/usr/bin/env bash
# Runs symbols_module_dump on a file with a --str of every ".debug_str"
# entry (and of the section's size, which is past its end) and compares its
# output with what the cross binutils say:
#   module: a reader for an ELF object, debug information when it has
#     ".debug_info", no-step for a shared library without it;
#   reader: ET_DYN, ELFCLASS64, the DT_DEBUG word (readelf -d and -S);
#   unitspan: the unit headers of readelf --debug-dump=info;
#   export and unit records: expected_dump.sh with the Linux reader's exports;
#   string: readelf -p .debug_str.
#   compare_module_dump.sh DUMP READELF CXXFILT FILE [MEMBER_FILE]
# VXR_EMULATOR, when set, runs the dump program (the target build's qemu).
set -euo pipefail
dump=$1 readelf=$2 cxxfilt=$3 file=$4
image=${5:-$4}
[ -f "$image" ] || { echo "no such image: $image" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args=()
{
  if [ "$(head -c 4 "$image" | od -An -c | tr -d ' ')" != '177ELF' ]; then
    echo "module 0 0 0"
  else
    h=$(LC_ALL=C "$readelf" -h -W "$image")
    sections=$(LC_ALL=C "$readelf" -S -W "$image")
    shared=0; grep -q 'Type: *DYN' <<< "$h" && shared=1
    is64=0; grep -q 'Class: *ELF64' <<< "$h" && is64=1
    debug=0; grep -q ' \.debug_info ' <<< "$sections" && debug=1
    nostep=0; [ $shared = 1 ] && [ $debug = 0 ] && nostep=1
    echo "module 1 $debug $nostep"

    rdebug=0
    if [ $shared = 0 ]; then
      dynaddr=$(sed -n 's/^ *\[ *[0-9]*\] \.dynamic  *[A-Z]*  *\([0-9a-f]*\) .*/\1/p' <<< "$sections" | tail -1)
      if [ -n "$dynaddr" ]; then
        k=$(LC_ALL=C "$readelf" -d -W "$image" | grep '^ *0x[0-9a-f]* (' | awk '$2 == "(NULL)" {exit} $2 == "(DEBUG)" {print NR - 1; exit}')
        if [ -n "$k" ]; then
          half=$((is64 ? 8 : 4))
          rdebug=$((16#$dynaddr + k * 2 * half + half))
        fi
      fi
    fi
    printf 'reader %d %d %x\n' $shared $is64 $rdebug

    o=
    while read -r a b c d e; do
      if [ "$a $b $c" = "Compilation Unit @" ]; then o=${e%:}
      elif [ "$a" = Length: ] && [ -n "$o" ]; then
        extra=4; [ "$c" = "(64-bit)" ] && extra=12
        printf 'unitspan %x %x\n' $((o)) $((b + extra)); o=
      fi
    done < <(LC_ALL=C "$readelf" --debug-dump=info "$image" 2>/dev/null | grep -A1 'Compilation Unit @' || true)

    VXR_LINUX_EXPORTS=1 "$here/expected_dump.sh" "$readelf" "$cxxfilt" "$file" ${5:+"$image"} > "$work/elf"
    grep '^export ' "$work/elf" || true

    if grep -q ' \.debug_str ' <<< "$sections"; then
      LC_ALL=C "$readelf" -W -p .debug_str "$image" | sed -n 's/^ *\[ *\([0-9a-f]*\)\]  \(.*\)$/\1 \2/p' > "$work/strings"
      while read -r off text; do
        echo "string $off $text"
        args+=(--str "$off")
      done < "$work/strings"
      size=$(sed -n 's/^ *\[ *[0-9]*\] \.debug_str  *[A-Z]*  *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p' <<< "$sections" | tail -1)
      size=$(printf '%x' $((16#$size)))
      echo "string $size BadDebugInfo"
      args+=(--str "$size")
    else
      echo "string 0 BadDebugInfo"
      args+=(--str 0)
    fi
    grep '^unit ' "$work/elf" || true
  fi
} > "$work/expected"
[ ${#args[@]} -gt 0 ] || args=(--str 0)
# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" "${args[@]}" > "$work/got"
if ! diff -u "$work/expected" "$work/got"; then
  echo "symbols_module_dump $file differs from the binutils" >&2
  exit 1
fi
echo "$(wc -l < "$work/got") records agree for $file"
