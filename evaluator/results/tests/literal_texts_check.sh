#!/bin/bash
# Compiles the value formatter's character and string texts as C literals
# with the debuggee's compiler, runs the program under qemu and compares the
# bytes it prints with the bytes the texts were made from.
# literal_texts_check.sh GENERATOR-COMMAND CC QEMU SYSROOT WORKDIR
set -u
generator=$1 cc=$2 qemu=$3 sysroot=$4 work=$5
mkdir -p "$work"
status=0
for mode in narrow utf8 wide; do
  if [ $mode = narrow ]; then charset=ISO-8859-1; else charset=UTF-8; fi
  program=$work/$mode.c expected=$work/$mode.expected got=$work/$mode.got
  # shellcheck disable=SC2086
  VXR_DBG_CODEPAGE=$charset timeout 120 $generator $mode "$program" "$expected" ||
    { echo "generator failed ($mode)"; exit 1; }
  timeout 300 "$cc" -O0 -w -finput-charset=$charset -fexec-charset=$charset -o "$work/$mode" "$program" ||
    { echo "$cc failed ($mode)"; exit 1; }
  timeout 120 "$qemu" -L "$sysroot" "$work/$mode" > "$got" || { echo "program failed under $qemu"; exit 1; }
  if ! diff "$expected" "$got" > "$work/$mode.diff"; then
    echo "$mode literals give other bytes (< made from, > compiled); first differences:"
    head -10 "$work/$mode.diff"
    status=1
  else
    echo "$(wc -l < "$expected") $mode literals give their bytes back"
  fi
done
exit $status
