#!/usr/bin/env bash
# Checks how guest console logs become per-test results: passes, failures,
# a test cut off mid-run and tests never reached all come out right.
set -euo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "console_split_test: $*"; exit 1; }

printf 'alpha\t60\t/bin/a\nbeta\t60\t/bin/b\ngamma\t60\t/bin/c\ndelta\t60\t/bin/d\n' > "$work/tests.tsv"

# A finished batch, with the console's carriage returns.
printf '%s\r\n' 'kernel noise' '@@VXR-START 2' '@@VXR-BEGIN alpha' 'alpha says hi' \
  '@@VXR-RESULT alpha PASS exit 0 (0.1 s)' '@@VXR-BEGIN beta' 'beta broke' \
  '@@VXR-RESULT beta FAIL exit 1 (0.2 s)' '@@VXR-BEGIN gamma' 'gamma started' > "$work/console.log"
bash "$tools/split-console.sh" "$work/console.log" "$work/tests.tsv" "$work/r" "guest timed out after 5 s"

check() {  # name expected-result-prefix
  bash "$tools/guest-result.sh" "$work/r" "$1" > "$work/out" && rc=0 || rc=$?
  grep -q "guest test $1: $2" "$work/out" || { cat "$work/out"; fail "$1: expected '$2'"; }
  case "$2" in PASS*) [ $rc -eq 0 ] || fail "$1 should pass" ;; *) [ $rc -ne 0 ] || fail "$1 should fail" ;; esac
}
check alpha "PASS exit 0"
check beta "FAIL exit 1"
check gamma "FAIL no result: guest timed out"
check delta "FAIL no result: guest timed out"
grep -qx 'alpha says hi' "$work/r/alpha.log" || fail "alpha's output lost"
grep -qx 'gamma started' "$work/r/gamma.log" || fail "gamma's partial output lost"
if grep -q 'beta' "$work/r/alpha.log"; then fail "output leaked between tests"; fi

# No results directory at all: every test fails.
bash "$tools/guest-result.sh" "$work/none" alpha > /dev/null && fail "missing batch must fail"
echo "console_split_test: ok"
