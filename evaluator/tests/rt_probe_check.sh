#!/bin/bash
# Checks evaluator_rt_probe over one PowerPC fixture against two oracles:
#  - the fixture's own output under qemu: each line is a probe command, a
#    TAB, and the answer the compiler's sizeof, offsetof, addresses and
#    bytes imply;
#  - gdb's whatis (and readelf's base-type names) for every spelling the
#    probe answers to type and member.
# rt_probe_check.sh PROBE-COMMAND FIXTURE QEMU SYSROOT GDB READELF WORKDIR
set -u
probe=$1 fixture=$2 qemu=$3 sysroot=$4 gdb=$5 readelf=$6 work=$7
mkdir -p "$work"
name=$(basename "$fixture")
expected=$work/$name.expected got=$work/$name.got
timeout 120 "$qemu" -L "$sysroot" "$fixture" > "$expected" || { echo "fixture failed under $qemu"; exit 1; }
[ -s "$expected" ] || { echo "fixture printed nothing"; exit 1; }
# shellcheck disable=SC2086
cut -f1 "$expected" | ASAN_OPTIONS=detect_odr_violation=0 timeout 300 $probe "$fixture" > "$got" ||
  { echo "probe failed"; cat "$got"; exit 1; }
status=0
if ! cut -f2- "$expected" | diff - "$got"; then
  echo "probe answers differ from the fixture's own (< fixture, > probe)"
  status=1
fi

# Spellings: gdb's whatis of the type name or member, spaces before * and [
# dropped; a C++ tag is spelled with its keyword by the probe.
args=() queries=()
while IFS=$'\t' read -r kind a b c d e f; do
  case $kind in
    type) [ "$b" = none ] && continue; queries+=("$b|$a"); args+=(-ex "whatis $a") ;;
    member) [ "$c" = none ] && continue; queries+=("$d|$a.$b"); args+=(-ex "whatis $a.$b") ;;
  esac
done < "$got"
[ ${#queries[@]} -eq 0 ] && exit $status
mapfile -t answers < <(timeout 120 "$gdb" -nx -batch "${args[@]}" "$fixture" 2>&1 | sed -n 's/^type = //p' |
  sed -e 's/ \*/*/g' -e 's/ \[/[/g')
bases=$(timeout 60 "$readelf" --debug-dump=info "$fixture" | awk '/DW_TAG/ {base = /DW_TAG_base_type/} base && /DW_AT_name/ {sub(/.*: /, ""); print}')
for i in "${!queries[@]}"; do
  spelled=${queries[$i]%%|*} what=${queries[$i]#*|} said=${answers[$i]:-}
  [ "$spelled" = "$said" ] && continue
  case $spelled in "class $said"|"struct $said"|"union $said") continue ;; esac
  # gdb shortens some base type names ("short" for "short int"): the DWARF name counts.
  if grep -qxF -- "$spelled" <<< "$bases"; then continue; fi
  echo "spelling of $what: probe \"$spelled\", gdb \"$said\""
  status=1
done
exit $status
