#!/usr/bin/env bash
# Splits a guest console log into one result and one log file per test.
#   split-console.sh CONSOLE MANIFEST RESULTS_DIR [WHY_UNFINISHED]
# A test with no result line in the console gets a FAIL result naming why.
set -euo pipefail
console=$1 manifest=$2 results=$3 why=${4:-}
mkdir -p "$results"
tr -d '\r' < "$console" | awk -v dir="$results" '
  /^@@VXR-BEGIN / { name = $2; log_file = dir "/" name ".log"; printf "" > log_file; next }
  /^@@VXR-RESULT / {
    n = $2; line = $0; sub(/^@@VXR-RESULT [^ ]+ /, "", line)
    print line > (dir "/" n ".result"); close(dir "/" n ".result")
    if (log_file != "") close(log_file)
    name = ""; log_file = ""; next
  }
  name != "" { print >> log_file }
'
while IFS=$'\t' read -r name _; do
  [ -n "$name" ] || continue
  if [ ! -f "$results/$name.result" ]; then
    echo "FAIL no result: ${why:-the guest did not report this test}" > "$results/$name.result"
  fi
done < "$manifest"
