#!/bin/bash
# Writes the header of the stop labels of the probe's frame programs, as
# nm shows them.
#   probe_frames_stops.sh NM32 NM64 FILE32 FILE64 OUT
set -euo pipefail
nm32=$1 nm64=$2 file32=$3 file64=$4 out=$5
stop() { "$1" "$2" | awk '$3 == "evaluator_stop" { print $1 }'; }
s32=$(stop "$nm32" "$file32") s64=$(stop "$nm64" "$file64")
[ -n "$s32" ] && [ -n "$s64" ] || { echo "probe_frames_stops: no evaluator_stop" >&2; exit 1; }
printf '#define VXR_PROBE_FRAMES32_STOP "%s"\n#define VXR_PROBE_FRAMES64_STOP "%s"\n' "$s32" "$s64" > "$out"
