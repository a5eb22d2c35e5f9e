#!/usr/bin/env bash
# Runs one libFuzzer target on its kept corpus for a while.
#   run-fuzzer.sh FUZZER CORPUS_DIR NEW_INPUTS_DIR
# VXR_FUZZ_SECONDS sets how long (default 5). New inputs go to NEW_INPUTS_DIR,
# never into the kept corpus; a crash fails.
set -euo pipefail
fuzzer=$1 corpus=$2 fresh=$3 seconds=${VXR_FUZZ_SECONDS:-5}
mkdir -p "$fresh"
# The programs install their own handlers for SIGALRM and the other fatal
# signals, which would take over libFuzzer's per-input alarm: a hang is caught
# by the outer time limit instead.
exec timeout --kill-after=10 $((seconds + 120)) \
  "$fuzzer" -max_total_time="$seconds" -timeout=0 -rss_limit_mb=2048 \
  -artifact_prefix="$fresh/" -print_final_stats=1 "$fresh" "$corpus"
