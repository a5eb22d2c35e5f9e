#!/usr/bin/env bash
# Runs symbols_dwarf_dump on a program built as users build them (-O0 or
# -O2, with or without -gstrict-dwarf) and checks it against the cross
# binutils and gdb:
#   functions: every subprogram and inlined subroutine whose own
#     DW_AT_low_pc/DW_AT_high_pc give it code (and whose enclosing code
#     entries have theirs) is a function with a range at that address and
#     of that size (readelf), lambdas' operator() included;
#   prologs (objdump -d): the prolog ends at an instruction boundary, no
#     branch or call between the entry and it leaves that way (a branch
#     whose only target lies ahead on it, as the call to the next
#     instruction, does not), and it is the first row inside the function
#     when that row is so reached, else 0;
#   parameters and locals (gdb info scope at each function's entry; its
#     labels, typedefs and the artificial parameters that only an abstract
#     constructor names left out): every one of them is a symbol under its
#     function with a type of the size gdb gives.
#   compare_user_dump.sh DUMP READELF OBJDUMP GDB FILE
# VXR_EMULATOR, when set, runs the dump program (the target build's qemu).
set -euo pipefail
export LC_ALL=C
dump=$1 readelf=$2 objdump=$3 gdb=$4 file=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" > "$work/got"

fail() {  # what, file with the differences
  echo "symbols_dwarf_dump $file: $1" >&2
  head -40 "$2" >&2
  status=1
}

hex='
function hexnum(s,   i, v) {
    sub(/^0x/, "", s); v = 0
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
    return v
}'

"$readelf" -S -W "$file" | sed -n 's/^ *\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  awk '{ i = $1; $1 = ""; split($0, f, " "); if (f[1] != "NULL") print i, f[3] }' > "$work/sections"

# Functions with code, from the entries: an entry counts when every
# subprogram or inlined subroutine around it has an address (those without
# stay out of the tree with what they hold).
"$readelf" --debug-dump=info "$file" | awk "$hex"'
function flush() {
    if (tag == "DW_TAG_subprogram" || tag == "DW_TAG_inlined_subroutine")
        if (haslow && hashigh && high > low && placed(depth)) printf "%x %x\n", low, high - low
    if (tag == "DW_TAG_subprogram" || tag == "DW_TAG_inlined_subroutine")
        code[depth] = haslow ? 1 : 0
    else
        code[depth] = 1
}
function placed(d,   k) { for (k = 1; k < d; k++) if (!code[k]) return 0; return 1 }
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number/ {
    if (tag != "") flush()
    d = $1; sub(/^</, "", d); sub(/>.*/, "", d); depth = d + 0
    tag = ""; if (match($0, /\(DW_TAG_[a-z_]+\)/)) tag = substr($0, RSTART + 1, RLENGTH - 2)
    haslow = hashigh = 0
    next
}
/DW_AT_low_pc/ { haslow = 1; low = hexnum($NF) }
/DW_AT_high_pc/ { hashigh = 1; high = hexnum($NF) }
/Compilation Unit @/ { if (tag != "") flush(); tag = "" }
END { if (tag != "") flush() }' | sort -u > "$work/fn.want"

# The dump's functions with a range: address, size, prolog, depth.
awk -F'\t' -v sections="$work/sections" "$hex"'
BEGIN { while ((getline line < sections) > 0) { split(line, f, " "); base[f[1]] = hexnum(f[2]) } }
$1 == "sym" && ($4 == 1 || $4 == 17) && $5 % 2 == 0 {
    printf "%x %s %s %d\n", base[$6] + hexnum($7), $8, $9, $3
}' "$work/got" | sort -u > "$work/fn.got"
cut -d' ' -f1-2 "$work/fn.got" | sort -u > "$work/fn.have"
if ! diff "$work/fn.want" "$work/fn.have" > "$work/diff"; then fail "functions differ from readelf's" "$work/diff"; fi
[ -s "$work/fn.want" ] || { echo "symbols_dwarf_dump $file: no function with code" >&2; status=1; }

# Prologs against the instructions and the rows.
"$objdump" -d --no-show-raw-insn "$file" | awk '/^ *[0-9a-f]+:\t/ { a = $1; sub(/:$/, "", a); t = $0; sub(/^[^\t]*\t/, "", t); print a "\t" t }' > "$work/code"
"$readelf" --debug-dump=decodedline "$file" | awk '$3 ~ /^0x/ && $2 != "-" { print $3 }' | sort -u > "$work/rows"
awk -v code="$work/code" -v rows="$work/rows" "$hex"'
BEGIN {
    while ((getline line < code) > 0) {
        split(line, f, "\t"); a = hexnum(f[1]); n = split(f[2], w, /[ \t]+/)
        op[a] = w[1]; target[a] = -1
        if (w[1] ~ /^b/ && match(f[2], /[0-9a-f]+ </)) target[a] = hexnum(substr(f[2], RSTART, RLENGTH - 2))
    }
    nr = 0
    while ((getline line < rows) > 0) row[++nr] = hexnum(line)
}
# Whether no instruction of [from, to) leaves the way to to.
function reached(from, to,   x) {
    for (x = from; x < to; x += 4) {
        if (!(x in op) || op[x] !~ /^b/) continue
        if (target[x] <= x || target[x] > to) return 0
        if ((op[x] == "bl" || op[x] == "bcl") && target[x] != x + 4) return 0
    }
    return 1
}
{
    a = hexnum($1); size = hexnum($2); p = hexnum($3)
    if (p % 4 != 0) { printf "unaligned prolog %x at %x\n", p, a; next }
    if (!reached(a, a + p)) { printf "a branch leaves the prolog %x at %x\n", p, a; next }
    first = -1
    for (k = 1; k <= nr; k++) if (row[k] > a && row[k] < a + size && (row[k] - a) % 4 == 0) { first = row[k]; break }
    want = (first >= 0 && first - a <= 65535 && reached(a, first)) ? first - a : 0
    if (p != want) printf "prolog %x at %x, not %x\n", p, a, want
}' "$work/fn.got" > "$work/prologs"
if [ -s "$work/prologs" ]; then fail "prologs differ from the rule" "$work/prologs"; fi

# Parameters and locals: gdb's at each outermost function's entry against
# the symbols under that function (name and type size).
awk '$4 == 0 { print "info scope *0x" $1 }' "$work/fn.got" > "$work/gdb.cmd"
"$gdb" -nx -batch -x "$work/gdb.cmd" "$file" > "$work/gdb.out" 2>/dev/null || true
awk '
/^Scope for \*0x/ { if (name != "") emit(); s = $3; sub(/^\*0x/, "", s); sub(/:$/, "", s); next }
/^Symbol / { if (name != "") emit(); name = $2; text = $0; next }
name != "" { text = text " " $0 }
END { if (name != "") emit() }
function emit(   n) {
    n = "-"
    if (match(text, /length [0-9]+\.$/)) n = substr(text, RSTART + 7, RLENGTH - 8)
    # The artificial parameters of constructors that only their abstract
    # instance names are no parameters of the code.
    if (text ~ /is a function at address/ || text ~ /is a label at address/ || text ~ /is a typedef\.$/ || (name ~ /^__(in_chrg|vtt_parm)$/ && text ~ /optimized out/)) { name = ""; return }
    print s, name, n
    name = ""
}' "$work/gdb.out" | sort -u > "$work/vars.want"
# A symbol's type size comes from the var lines of its unit and name.
awk -F'\t' -v sections="$work/sections" "$hex"'
BEGIN { while ((getline line < sections) > 0) { split(line, f, " "); base[f[1]] = hexnum(f[2]) } }
$1 == "var" { size[$2 "\t" $3] = size[$2 "\t" $3] " " $4; next }
$1 == "sym" {
    if ($3 == 0) fn = ($4 == 1 || $4 == 17) && $5 % 2 == 0 ? sprintf("%x", base[$6] + hexnum($7)) : ""
    if ($3 > 0 && fn != "" && ($4 == 2 || $4 == 3 || $4 == 4 || $4 == 6 || $4 == 11)) { owner[++n] = fn; key[n] = $2 "\t" $13 }
}
END { for (k = 1; k <= n; k++) { c = split(size[key[k]], z, " "); split(key[k], nm, "\t"); for (i = 1; i <= c; i++) print owner[k], nm[2], z[i] } }' "$work/got" | sort -u > "$work/vars.have"
awk 'FNR == NR { have[$1 " " $2] = have[$1 " " $2] " " $3; next }
{ k = $1 " " $2; if (!(k in have)) print "missing:", $0; else if ($3 != "-" && index(have[k] " ", " " $3 " ") == 0) print "size:", $0, "have" have[k] }' \
  "$work/vars.have" "$work/vars.want" > "$work/vars.bad"
if [ -s "$work/vars.bad" ]; then fail "parameters and locals differ from gdb's" "$work/vars.bad"; fi
[ -s "$work/vars.want" ] || { echo "symbols_dwarf_dump $file: gdb named no parameter or local" >&2; status=1; }
exit $status
