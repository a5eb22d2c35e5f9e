#!/bin/bash
# Checks evaluator_probe's result-tree commands over one PowerPC fixture
# against the fixture's own output under qemu: the fixture prints each
# command ("> ") and the answer its printf gives ("= ", a field "*" matching
# anything). Then every child with a value, up to the first change, is shown
# again by its full name and must give the same value.
# evaluator_probe_tree_check.sh PROBE-COMMAND FIXTURE QEMU SYSROOT WORKDIR
set -u
probe=$1 fixture=$2 qemu=$3 sysroot=$4 work=$5
mkdir -p "$work"
name=$(basename "$fixture")
out=$work/$name.out commands=$work/$name.commands want=$work/$name.want got=$work/$name.got
timeout 120 "$qemu" -L "$sysroot" "$fixture" > "$out" || { echo "fixture failed under $qemu"; exit 1; }
sed -n 's/^> //p' "$out" > "$commands"
sed -n 's/^= //p' "$out" > "$want"
[ -s "$commands" ] || { echo "fixture printed nothing"; exit 1; }
run() {
  # shellcheck disable=SC2086
  ASAN_OPTIONS=detect_odr_violation=0 timeout 300 $probe "$fixture" --commands "$1" > "$2" ||
    { echo "probe failed"; cat "$2"; exit 1; }
}
# Lines of $1 (wanted) and $2 (got) that differ, field by field.
differ() {
  awk -F'\t' 'NR == FNR { want[FNR] = $0; n = FNR; next }
    { got[FNR] = $0; m = FNR }
    END {
      bad = 0
      for (i = 1; i <= (n > m ? n : m); ++i) {
        a = split(want[i], w, "\t"); b = split(got[i], g, "\t")
        same = a == b
        for (k = 1; same && k <= a; ++k) if (w[k] != "*" && w[k] != g[k]) same = 0
        if (!same) { print "line " i ": wanted [" want[i] "] got [" got[i] "]"; bad = 1 }
      }
      exit bad
    }' "$1" "$2"
}
run "$commands" "$got"
differ "$want" "$got" || { echo "answers that differ from the fixture's"; exit 1; }
# Full names shown again.
again=$work/$name.again againWant=$work/$name.again.want againGot=$work/$name.again.got
awk -F'\t' '/^set\t/ { exit } $1 == "child" && $7 != "" && $3 != " " && $3 !~ /^\*\(/ {
    print "show\t-\t" $4 > "/dev/stderr"; print "show\t*\t*\t" $7 }' "$got" 2> "$again" > "$againWant"
[ -s "$again" ] || { echo "no children to show again"; exit 1; }
run "$again" "$againGot"
differ "$againWant" "$againGot" || { echo "children whose full name shows another value"; exit 1; }
exit 0
