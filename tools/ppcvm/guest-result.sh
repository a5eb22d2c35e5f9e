#!/usr/bin/env bash
# Reports one guest test from the batch results: prints its guest output and
# passes only on a PASS result.
#   guest-result.sh RESULTS_DIR TEST
results=$1 name=$2
if [ -f "$results/$name.log" ]; then
  cat "$results/$name.log"
fi
if [ ! -f "$results/$name.result" ]; then
  echo "guest test $name: no result (the batch did not run)"
  exit 1
fi
result=$(cat "$results/$name.result")
echo "guest test $name: $result"
case "$result" in
  PASS*) exit 0 ;;
  *) exit 1 ;;
esac
