#!/usr/bin/env bash
# vxrsymlist's command lines: usage and its exit status, which dumps the
# options select, a missing file, a file that is no ELF image, and the
# program without the reader plug-in beside it.
#   command_lines.sh VXRSYMLIST BARE_VXRSYMLIST IMAGE NOT_ELF
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -uo pipefail
prog=$1 bare=$2 image=$3 notelf=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { ${VXR_EMULATOR:-} "$@"; }
# The titles of the dumps and the closing block's verdict, in order.
titles() { sed -n 's/^   DSECT: //p; s/^\(Statistics\):$/\1/p; s/^  \(No errors detected\)$/\1/p' "$1" | tr '\n' '|'; }

# Usage: no argument, or one starting with "?".
# The words are split without globbing: "?" names a file of one character.
for args in "" "?" "?x -n"; do
  read -r -a words <<< "$args"
  run "$prog" ${words[@]+"${words[@]}"} > "$work/out" 2> /dev/null
  status=$?
  [ $status = 1 ] || fail "'$args': exit status $status, want 1"
  head -1 "$work/out" | grep -qx 'vxrsymlist version v1.00' || fail "'$args': no version line"
  grep -qxF 'Usage: vxrsymlist infile [-a -m -n -c -p -s -t -l -x -f -e -F -S -o<object_name>]' "$work/out" ||
    fail "'$args': no synopsis"
  grep -qxF '       -a = equivalent to -c -e -g -l -m -n -p -s -t -S' "$work/out" || fail "'$args': no -a line"
  [ "$(wc -l < "$work/out")" = 19 ] || fail "'$args': usage is not 19 lines"
done

# A missing file: one line, exit 0.
run "$prog" "$work/missing" -a > "$work/out"
status=$?
[ $status = 0 ] || fail "missing file: exit status $status"
[ "$(cat "$work/out")" = "Module $work/missing not found." ] || fail "missing file: $(cat "$work/out")"

# A bare name is looked for in the working directory, then on
# LD_LIBRARY_PATH: found there, it is dumped under its full name.
dir=$(cd "$(dirname "$image")" && pwd) base=$(basename "$image")
(cd "$work" && LD_LIBRARY_PATH="/nonexistent:$dir" run "$prog" "$base" -n) > "$work/out" || fail "LD_LIBRARY_PATH: exit status $?"
head -1 "$work/out" | grep -qxF "Debug information for module : $dir/$base" || fail "LD_LIBRARY_PATH: $(head -1 "$work/out")"
(cd "$work" && LD_LIBRARY_PATH= run "$prog" "$base" -n) > "$work/out"
[ "$(cat "$work/out")" = "Module $base not found." ] || fail "not on the path: $(head -1 "$work/out")"

# The default set, and the same with an unknown letter and with an argument
# without "-"; with -o, whose name limits only the per-unit dumps.
mask() { sed 's/^  Elapsed time: .*/  Elapsed time: X/' "$1"; }
# The image has two units with debug information, then units without.
units="SYMBOLS (001)|TYPES (001)|LINE NUMBERS (001)|SYMBOLS (002)|TYPES (002)|LINE NUMBERS (002)|"
run "$prog" "$image" > "$work/default" || fail "no options: exit status $?"
[ "$(titles "$work/default")" = "MODULE|SECTIONS|COMPILED UNITS|PUBLIC SYMBOLS|${units}Statistics|No errors detected|" ] ||
  fail "no options: $(titles "$work/default")"
head -1 "$work/default" | grep -q '^Debug information for module : .*/' || fail "no header line"
for args in "-z" "n"; do
  run "$prog" "$image" $args > "$work/out" || fail "'$args': exit status $?"
  diff <(mask "$work/default") <(mask "$work/out") > /dev/null || fail "'$args' differs from no options"
done

# Selections.
check() {
  local want=$1; shift
  run "$prog" "$image" "$@" > "$work/out" || fail "'$*': exit status $?"
  [ "$(titles "$work/out")" = "$want" ] || fail "'$*': $(titles "$work/out"), want $want"
}
check "SECTIONS|No errors detected|" -n
check "SECTIONS|No errors detected|" -nonsense
check "SYMBOLS (001)|TYPES (001)|SYMBOLS (002)|TYPES (002)|Statistics|No errors detected|" -S
check "No errors detected|" -s -o
# -o: the per-unit dumps of the unit of that root name only, compared byte
# for byte; the module-level dumps stay, the unit keeps its number.
module="MODULE|SECTIONS|COMPILED UNITS|PUBLIC SYMBOLS|"
check "${module}SYMBOLS (002)|TYPES (002)|LINE NUMBERS (002)|Statistics|No errors detected|" -o elf_util.o
check "${module}SYMBOLS (002)|TYPES (002)|LINE NUMBERS (002)|Statistics|No errors detected|" -o/some/dir/elf_util.c
check "${module}SYMBOLS (001)|TYPES (001)|LINE NUMBERS (001)|Statistics|No errors detected|" -z -oelf_main
check "${module}Statistics|No errors detected|" -o foo.o
check "${module}Statistics|No errors detected|" -o ELF_UTIL.o
check "${module}Statistics|No errors detected|" -o elf_uti
check "TYPES (002)|No errors detected|" -t -o elf_util.o
check "TYPES (002)|No errors detected|" -t -oelf_util
# Per unit: symbols, types, line numbers by line and by offset, source files.
check "SYMBOLS (001)|TYPES (001)|LINE NUMBERS (001)|LINE NUMBERS (001)|SOURCE FILES (001)|SYMBOLS (002)|TYPES (002)|LINE NUMBERS (002)|LINE NUMBERS (002)|SOURCE FILES (002)|No errors detected|" -F -x -l -t -s
check "SOURCE FILES (002)|No errors detected|" -F -o elf_util
check "MODULE|COMPILED UNITS|EXPORT SYMBOLS|FUNCTION ENTRIES|No errors detected|" -f -e -c -m
check "GLOBAL VARIABLES|No errors detected|" -g
check "MODULE|SECTIONS|COMPILED UNITS|PUBLIC SYMBOLS|GLOBAL VARIABLES|EXPORT SYMBOLS|${units}Statistics|No errors detected|" -a
grep -q '^   GLOBAL XMR symbols in module ' "$work/out" || fail "-a: no global data-symbol listing"
grep -q '^   EXPORTED XMR symbols in module ' "$work/out" || fail "-a: no exported data-symbol listing"
# The closing block: dashes, verdict, dashes, elapsed time, dashes.
dashes=$(printf '%078d' 0 | tr 0 -)
tail -5 "$work/out" | awk -v d="$dashes" 'NR == 1 || NR == 3 || NR == 5 { if ($0 != d) exit 1 }
  NR == 4 && !/^  Elapsed time: [0-9]+\.[0-9][0-9][0-9][0-9][0-9][0-9] seconds$/ { exit 1 }' || fail "closing block"

# A file that is no ELF image: a module without a reader.
run "$prog" "$notelf" -a > "$work/out" || fail "not ELF: exit status $?"
awk '/DSECT: MODULE/ {on = 1; next} /DSECT: /{on = 0} on && NF > 0 && !/^   -+$/ {print $1, $2}' "$work/out" |
  tr '\n' '|' > "$work/labels"
[ "$(cat "$work/labels")" = "name =|base name|no timestamp|" ] || fail "not ELF: MODULE shows $(cat "$work/labels")"
awk '/DSECT: SECTIONS/ {on = 1; n = 0; next} /DSECT: /{on = 0} on && NF > 0 && !/^   -+$/ {n++} END {exit n}' "$work/out" ||
  fail "not ELF: SECTIONS not empty"

# Without the reader plug-in the stub ends the program with 16.
run "$bare" "$image" > /dev/null 2>&1
status=$?
[ $status = 16 ] || fail "without vxrsymbols.so: exit status $status"
echo ok
