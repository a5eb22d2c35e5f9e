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

# Spellings: gdb's whatis of the typedef name or the member (spaces before
# * and [ dropped), or, for a tag, gdb's sizeof of the spelling, which must
# be the size answered. A C++ tag is spelled with its keyword by the probe;
# gdb shortens some base type names ("short" for "short int"), where
# readelf's DWARF name counts.
bases=$(timeout 60 "$readelf" --debug-dump=info "$fixture" |
  awk '/DW_TAG/ {base = /DW_TAG_base_type/} base && /DW_AT_name/ {sub(/.*: /, ""); print}')
gdbSays() {
  timeout 120 "$gdb" -nx -batch -ex "$1" "$fixture" 2>/dev/null | sed -n -e 's/^type = //p' -e 's/^\$[0-9]* = //p' |
    sed -e 's/ \*/*/g' -e 's/ \[/[/g'
}
checked=0
while IFS=$'\t' read -r kind a b c d e f; do
  case $kind in
    type) [ "$b" = none ] && continue; spelled=$b size=$c what=$a ;;
    member) [ "$c" = none ] && continue; spelled=$d size=$e what=$a.$b ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  case $spelled in
    "struct "*|"union "*|"enum "*|"class "*)
      if [ "$kind" = type ]; then
        said=$(gdbSays "print sizeof($spelled)")
        [ "$said" = "$size" ] && continue
        echo "sizeof($spelled): probe $size, gdb \"$said\""
        status=1
        continue
      fi ;;
  esac
  said=$(gdbSays "whatis $what")
  [ "$spelled" = "$said" ] && continue
  case $spelled in "class $said"|"struct $said"|"union $said") continue ;; esac
  if grep -qxF -- "$spelled" <<< "$bases"; then continue; fi
  echo "spelling of $what: probe \"$spelled\", gdb \"$said\""
  status=1
done < "$got"
[ $checked -gt 0 ] || { echo "no spelling checked"; status=1; }
exit $status
