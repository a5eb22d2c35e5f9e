#!/bin/bash
# Checks constant expressions through evaluator_probe against the C
# compiler of the debuggee: the generator writes a C program of one group of
# operators, the compiler builds it as users build programs, qemu runs it,
# and every line it prints is a test command whose answer must be
# "test<TAB>1"; the program itself is the probe's file.
# probe_constants_check.sh PROBE-COMMAND GENERATOR-COMMAND GROUP CC QEMU SYSROOT WORKDIR
set -u
probe=$1 generator=$2 group=$3 cc=$4 qemu=$5 sysroot=$6 work=$7
mkdir -p "$work"
tag=constants-$group-$(basename "$cc")
program=$work/$tag.c commands=$work/$tag.commands got=$work/$tag.got
# shellcheck disable=SC2086
timeout 120 $generator "$group" > "$program" || { echo "generator failed"; exit 1; }
timeout 300 "$cc" -g -gdwarf-2 -no-pie -O0 -ffp-contract=off -w -o "$work/$tag" "$program" || { echo "$cc failed"; exit 1; }
timeout 120 "$qemu" -L "$sysroot" "$work/$tag" > "$commands" || { echo "program failed under $qemu"; exit 1; }
[ -s "$commands" ] || { echo "program printed nothing"; exit 1; }
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_odr_violation=0 timeout 100 $probe "$work/$tag" --commands "$commands" > "$got" ||
  { echo "probe failed"; tail -5 "$got"; exit 1; }
[ "$(wc -l < "$got")" -eq "$(wc -l < "$commands")" ] || { echo "probe answered $(wc -l < "$got") lines"; exit 1; }
if paste "$commands" "$got" | grep -v "	test	1\$"; then
  echo "constant expressions the probe does not find equal to the compiler's values (command, answer)"
  exit 1
fi
echo "$(wc -l < "$commands") constant expressions agree"
