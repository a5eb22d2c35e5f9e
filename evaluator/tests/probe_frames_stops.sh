#!/bin/bash
# Writes the header of the stop labels of a 32- and a 64-bit probe program,
# as nm shows them (macros VXR_PROBE_<NAME>32_STOP and ..64_STOP; NAME
# FRAMES when not given).
#   probe_frames_stops.sh NM32 NM64 FILE32 FILE64 OUT [NAME]
set -euo pipefail
nm32=$1 nm64=$2 file32=$3 file64=$4 out=$5 name=${6:-FRAMES}
stop() { "$1" "$2" | awk '$3 == "evaluator_stop" { print $1 }'; }
s32=$(stop "$nm32" "$file32") s64=$(stop "$nm64" "$file64")
[ -n "$s32" ] && [ -n "$s64" ] || { echo "probe_frames_stops: no evaluator_stop in $file32 or $file64" >&2; exit 1; }
printf '#define VXR_PROBE_%s32_STOP "%s"\n#define VXR_PROBE_%s64_STOP "%s"\n' "$name" "$s32" "$name" "$s64" > "$out"
