#!/bin/bash
# Writes the line-step guest test's oracle header: the line of each mark in
# the debuggee's source, and addr2line's line for every instruction address
# of the 32- and 64-bit debuggees.
# step_lines.sh OBJDUMP ADDR2LINE SOURCE PROGRAM32 PROGRAM64 OUTPUT
set -euo pipefail
objdump=$1 addr2line=$2 source=$3 program32=$4 program64=$5 output=$6
{
  echo "// Made by step_lines.sh from the debuggee and the PowerPC binutils."
  grep -n '/\* [A-Z_]* \*/' "$source" | sed -E 's|^([0-9]+):.*/\* ([A-Z_]+) \*/.*$|#define STEP_LINE_\2 \1|'
  for bits in 32 64; do
    program=program$bits
    echo "static const StepLine kStepLines$bits[] = {"
    "$objdump" -d "${!program}" | sed -nE 's/^ *([0-9a-f]+):\t.*/0x\1/p' > "$output.addresses$bits"
    "$addr2line" -a -e "${!program}" < "$output.addresses$bits" | paste - - |
      awk -v file="$(basename "$source")" '{ n = split($2, p, ":"); line = p[n] + 0;
        split(p[1], q, "/"); if (q[length(q)] == file && line > 0) printf "    {%sull, %d},\n", $1, line }'
    echo "};"
  done
} > "$output"
rm -f "$output.addresses32" "$output.addresses64"
