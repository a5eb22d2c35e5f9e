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
# Whether spelled is a DWARF base-type name that gdb spells as said.
baseNamed() {
  grep -qxF -- "$1" <<< "$bases" && [ "$(gdbSays "whatis $1")" = "$2" ]
}
gdbSays() {
  timeout 120 "$gdb" -nx -batch -ex "$1" "$fixture" 2>/dev/null | sed -n -e 's/^type = //p' -e 's/^\$[0-9]* = //p' |
    sed -e 's/ \*/*/g' -e 's/ \[/[/g'
}
# A symbol against gdb: in a file scope, info address gives its address (or
# a thread-local or constant), whatis its spelling, print sizeof its size; at
# a line, info scope lists it with its storage and length.
checkSym() {
  local at=$1 name=$2 kind=$3 location=$4 spelled=$5 size=$6 said addr
  case $location in
    "mem 0x"*) addr=$(printf '%d' "${location#mem }") ;;
    *) addr= ;;
  esac
  if [ -n "$at" ]; then
    said=$(timeout 120 "$gdb" -nx -batch -ex "info scope $at" "$fixture" 2>/dev/null |
      grep -E "^Symbol $name is " | head -1)
    case $kind:$said in
      [23]:) echo "info scope $at: no $name"; return 1 ;;
      *:) at= ;;  # a name of the file scope
    esac
  fi
  if [ -n "$at" ]; then
    case $said in *", length $size.") ;; *) echo "info scope $at: $said, probe size $size"; return 1 ;; esac
    case $kind:$said in
      2:*"static storage"*) echo "info scope $at: $said, probe kind 2"; return 1 ;;
      2:*) return 0 ;;
      3:*"static storage at address 0x"*)
        local g=${said#*static storage at address }
        g=${g%%,*}
        [ "$(printf '%d' "$g")" = "$addr" ] && return 0
        echo "info scope $at: $said, probe $location"; return 1 ;;
      *) echo "info scope $at: $said, probe kind $kind"; return 1 ;;
    esac
  fi
  case $kind in
    imag) return 0 ;;  # no symbol of the program
    reg)
      # The processor's number and size of the register, as gdb has them.
      said=$(timeout 120 "$gdb" -nx -batch -ex "maint print registers" "$fixture" 2>/dev/null |
        awk -v n="$name" '$1 == n {print $2, $5; exit}')
      [ "$said" = "${location#reg } $size" ] && return 0
      echo "register $name: gdb number and size \"$said\", probe $location, $size"
      return 1 ;;
  esac
  said=$(timeout 120 "$gdb" -nx -batch -ex "info address $name" "$fixture" 2>/dev/null)
  case $kind in
    32) case $said in *"is constant"*) ;; *) echo "info address $name: $said, probe constant"; return 1 ;; esac ;;
    23) case $said in *"thread-local"*) ;; *) echo "info address $name: $said, probe thread-static"; return 1 ;; esac ;;
    *)
      local g=${said#*static storage at address }
      g=${g%%.*}
      case $g in 0x*) ;; *) echo "info address $name: $said, probe $location"; return 1 ;; esac
      [ "$(printf '%d' "$g")" = "$addr" ] || { echo "info address $name: $said, probe $location"; return 1; } ;;
  esac
  local w
  w=$(gdbSays "whatis $name")
  [ "$w" = "$spelled" ] || baseNamed "$spelled" "$w" ||
    case $spelled in "struct $w"|"union $w"|"class $w") ;; *) echo "whatis $name: gdb \"$w\", probe \"$spelled\""; return 1 ;; esac
  w=$(gdbSays "print sizeof($name)")
  [ "$w" = "$size" ] || { echo "sizeof($name): gdb \"$w\", probe $size"; return 1; }
}

checked=0
scope=
while IFS=$'\t' read -r kind a b c d e f; do
  case $kind in
    unit) scope= ; continue ;;
    at) scope=$a; continue ;;
    sym)
      [ "$b" = none ] && continue
      checked=$((checked + 1))
      if ! checkSym "$scope" "$a" "$b" "$c" "$d" "$e"; then status=1; fi
      continue ;;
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
  if baseNamed "$spelled" "$said"; then continue; fi
  echo "spelling of $what: probe \"$spelled\", gdb \"$said\""
  status=1
done < "$got"
[ $checked -gt 0 ] || { echo "no spelling checked"; status=1; }
exit $status
