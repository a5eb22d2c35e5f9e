#!/bin/bash
# Checks evaluator_rt_probe's byte code over constants of every predefined
# type against a C program of the same operations: the generator writes
# both, the C compiler of the debuggee builds the program, qemu runs it, and
# its output is the answers the probe must give.
# rt_probe_ops_check.sh PROBE-COMMAND GENERATOR-COMMAND CC QEMU SYSROOT WORKDIR [-64]
set -u
probe=$1 generator=$2 cc=$3 qemu=$4 sysroot=$5 work=$6 wide=${7:-}
mkdir -p "$work"
tag=ops${wide:--32}
commands=$work/$tag.commands program=$work/$tag.c expected=$work/$tag.expected got=$work/$tag.got
# shellcheck disable=SC2086
timeout 120 $generator "$commands" "$program" || { echo "generator failed"; exit 1; }
timeout 300 "$cc" -O0 -fwrapv -ffp-contract=off -w -o "$work/$tag" "$program" || { echo "$cc failed"; exit 1; }
timeout 120 "$qemu" -L "$sysroot" "$work/$tag" > "$expected" || { echo "program failed under $qemu"; exit 1; }
[ -s "$expected" ] || { echo "program printed nothing"; exit 1; }
# shellcheck disable=SC2086
ASAN_OPTIONS=detect_odr_violation=0 timeout 600 $probe $wide < "$commands" > "$got" ||
  { echo "probe failed"; tail -5 "$got"; exit 1; }
if ! diff "$expected" "$got" > "$work/$tag.diff"; then
  echo "probe answers differ from the C program's (< C, > probe); first differences:"
  head -20 "$work/$tag.diff"
  exit 1
fi
echo "$(wc -l < "$commands") commands agree"
