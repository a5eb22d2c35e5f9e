#!/bin/bash
# Checks evaluator_probe over one PowerPC fixture against the fixture's own
# output under qemu: every line it prints is a test command whose answer
# must be "test<TAB>1" (the expression equals the value the compiler gave it).
# evaluator_probe_check.sh PROBE-COMMAND FIXTURE QEMU SYSROOT WORKDIR
set -u
probe=$1 fixture=$2 qemu=$3 sysroot=$4 work=$5
mkdir -p "$work"
name=$(basename "$fixture")
commands=$work/$name.commands got=$work/$name.got
timeout 120 "$qemu" -L "$sysroot" "$fixture" > "$commands" || { echo "fixture failed under $qemu"; exit 1; }
[ -s "$commands" ] || { echo "fixture printed nothing"; exit 1; }
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_odr_violation=0 timeout 300 $probe "$fixture" --commands "$commands" > "$got" ||
  { echo "probe failed"; cat "$got"; exit 1; }
[ "$(wc -l < "$got")" -eq "$(wc -l < "$commands")" ] || { echo "probe answered $(wc -l < "$got") lines"; exit 1; }
if paste "$commands" "$got" | grep -v "	test	1\$"; then
  echo "expressions the probe does not find equal to the fixture's values (command, answer)"
  exit 1
fi
exit 0
