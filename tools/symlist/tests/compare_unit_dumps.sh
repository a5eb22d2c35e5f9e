#!/usr/bin/env bash
# Runs vxrsymlist's per-unit dumps on an image and checks them against the
# cross binutils, unit by unit (the DWARF units come first and in order):
#   LINE NUMBERS by line (-l): the rows of readelf --debug-dump=decodedline
#     (file, line, address), each end of a sequence as one row one byte
#     before it with the line of the row before;
#   the error list: empty, every row lies in a range of its unit;
#   LINE NUMBERS by offset (-x): the unit's ranges of readelf -wi and the
#     sequences of its rows outside them (the C++ inline members and
#     template instances in sections of their own), every row, an inclusion
#     named only where it changes;
#   SOURCE FILES: the file tables of --debug-dump=rawline, with their
#     directories, in order;
#   SYMBOLS against readelf -wi: every function with its address, size and
#     prolog (up to its first row after its start), its DWARF name in its
#     main or further line; autos with their frame offsets, statics, publics
#     (and the publics of extern declarations), register variables, typedefs
#     (of a type: the reader leaves out those of void) and lexical blocks with their levels; the body block of each function
#     at level 1 after its prolog; "(Compiler Generated)" after the
#     artificial ones;
#   the statistics: the units of COMPILED UNITS, the units with symbols,
#     their maximum and average count of SYMBOLS rows.
#   compare_unit_dumps.sh VXRSYMLIST READELF FILE
# VXR_EMULATOR, when set, runs the program (the target build's qemu).
set -euo pipefail
prog=$1 readelf=$2 file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C

# Hexadecimal without the awk extensions: hv("0x1f"), hs(31) = "1f".
lib='function hv(x,   i, v) { x = tolower(x); sub(/^0x/, "", x); v = 0
    for (i = 1; i <= length(x); i++) v = v * 16 + index("0123456789abcdef", substr(x, i, 1)) - 1; return v }
  function hs(v,   s, d) { if (v == 0) return "0"; s = ""
    while (v > 0) { d = v % 16; s = substr("0123456789abcdef", d + 1, 1) s; v = (v - d) / 16 } return s }
  function pad(s, n) { while (length(s) < n) s = "0" s; return s }
  function t(x) { gsub(/^ +| +$/, "", x); return x }
  function loadsecs(f,   l, p) { while ((getline l < f) > 0) { split(l, p, " "); addr[p[1]] = hv(p[2]) } }
  function base(f) { sub(/.*\//, "", f); return f }'

for o in s l x F lx; do
  opts=(-${o:0:1}); [ ${#o} = 1 ] || opts+=(-${o:1:1})
  ${VXR_EMULATOR:-} "$prog" "$file" "${opts[@]}" > "$work/dump_$o" || fail "-$o: exit status $?"
  tail -5 "$work/dump_$o" | grep -qx '  Elapsed time: [0-9]*\.[0-9]\{6\} seconds' || fail "-$o: no closing block"
done
"$readelf" -S -W "$file" > "$work/S"
"$readelf" -wi "$file" > "$work/wi"
"$readelf" --debug-dump=decodedline -W "$file" > "$work/dl"
"$readelf" --debug-dump=rawline -W "$file" > "$work/rl"
is64=0; "$readelf" -h "$file" | grep -q 'Class: *ELF64' && is64=1
a=$((is64 ? 18 : 10))

# Section id -> start address.
sed -n 's/^ *\[ *\([0-9]*\)\] /\1 /p' "$work/S" | awk '$1 != 0 && NF >= 7 {print $1, $4}' > "$work/sections"

# The dump's rows of one title, each prefixed with its unit's number.
rows() {
  awk -v t="$1" '/DSECT: /{on = index($0, "DSECT: " t " (") > 0; if (on) {u = $0; sub(/.*\(/, "", u); sub(/\).*/, "", u); u += 0}; next}
    /^-----------------------------------------------------------------------------/ {on = 0}
    on && NF > 0 && !/^   -+$/ {print u "\t" $0}' "$2"
}
# The error texts as "unit-name file line address".
errors() {
  awk -v secs="$work/sections" "$lib"'BEGIN { loadsecs(secs) }
    /^Line number not in subsection detected in CU / { split($0, p, " ")
      print p[9], base(p[13]), p[16] + 0, hs(hv(p[18]) + addr[p[21]]) }' "$1" | sort
}

# Units: number, root name, low and high pc (empty without them).
awk "$lib"'/DW_TAG_compile_unit/ {u++; cu = 1; lo = hi = ""; next}
  cu && /DW_AT_name/ {n = base($NF); sub(/\.[^.]*$/, "", n); name = n}
  cu && /DW_AT_low_pc/ {lo = hs(hv($NF))} cu && /DW_AT_high_pc/ {hi = hs(hv($NF))}
  cu && / <1><[0-9a-f]+>: / {cu = 0; print u, name, lo, hi}' "$work/wi" > "$work/units"

# Decoded rows: "unit file line address"; a sequence's end as one row one
# byte before it, with the line and file of the row before.
awk "$lib"'/^File name +Line number +Starting address/ {u++; next}
  u && NF >= 3 && $3 ~ /^0x[0-9a-f]+$/ {
    if ($2 == "-") { if (pf != "") print u, pf, pl, hs(hv($3) - 1); pf = ""; next }
    if ($2 ~ /^[0-9]+$/) { print u, $1, $2, hs(hv($3)); pf = $1; pl = $2 } }' "$work/dl" |
  sort > "$work/want_lines"
[ -s "$work/want_lines" ] || fail "readelf shows no line rows"
# Every row lies in a range of its unit: no error texts.
: > "$work/want_errors"
# The sequences, "unit start end", that lie outside their unit's range.
awk "$lib"'NR == FNR { lo[$1] = $3; hi[$1] = $4; next }
  /^File name +Line number +Starting address/ {u++; s = ""; next}
  u && NF >= 3 && $3 ~ /^0x[0-9a-f]+$/ {
    if ($2 == "-") { if (s != "" && lo[u] != "" && (hv($3) <= hv(lo[u]) || hv(s) >= hv(hi[u]))) print u, hs(hv(s)), hs(hv($3))
      s = ""; next }
    if ($2 ~ /^[0-9]+$/ && s == "") s = $3 }' "$work/units" "$work/dl" | sort -u > "$work/want_outside"

# -l: "File Inclusion : name" then "Line: n  Section: s  Offset: 0x..".
rows "LINE NUMBERS" "$work/dump_l" | awk -F'\t' -v secs="$work/sections" "$lib"'BEGIN { loadsecs(secs) }
  $2 ~ /^   File Inclusion : / { f = $2; sub(/^   File Inclusion : /, "", f); f = base(f); next }
  $2 ~ /^      Line: / { split($2, p, " "); print $1, f, p[2], hs(addr[p[4]] + hv(p[6])) }' |
  sort > "$work/got_l"
diff "$work/want_lines" "$work/got_l" >&2 || fail "-l rows differ from decodedline (want, got)"
errors "$work/dump_l" > "$work/got_errors"
diff "$work/want_errors" "$work/got_errors" >&2 || fail "-l reports rows outside their units (want, got)"
grep -qx '  No errors detected' "$work/dump_l" || fail "-l: errors reported"

# -x: "Section : s  From Offset : X  To Offset : Y", an inclusion line where
# the file changes, then "Line: n  Offset: 0x..".
rows "LINE NUMBERS" "$work/dump_x" | awk -F'\t' -v secs="$work/sections" -v ranges="$work/got_ranges" "$lib"'BEGIN { loadsecs(secs) }
  $2 ~ /^   Section : / { split($2, p, " "); s = p[3]; f = ""; fresh = 1
    print $1, hs(addr[s] + hv(p[7])), hs(addr[s] + hv(p[11])) > ranges; next }
  $2 ~ /^      File Inclusion : / { g = $2; sub(/^      File Inclusion : /, "", g); g = base(g)
    if (!fresh && g == f) { print "repeated inclusion " g > "/dev/stderr"; exit 1 } f = g; fresh = 0; next }
  $2 ~ /^         Line: / { if (fresh) { print "row before its inclusion" > "/dev/stderr"; exit 1 }
    split($2, p, " "); print $1, f, p[2], hs(addr[s] + hv(p[4])) }' |
  sort > "$work/got_x" || fail "-x layout"
diff "$work/want_lines" "$work/got_x" >&2 || fail "-x rows differ from decodedline (want, got)"
grep -qx '  No errors detected' "$work/dump_x" || fail "-x: errors reported"
while read -r u name lo hi; do
  [ -z "$hi" ] || grep -qx "$u $lo $hi" "$work/got_ranges" || fail "unit $u: no subsection $lo..$hi in -x"
done < "$work/units"
while read -r u lo hi; do
  grep -qx "$u $lo $hi" "$work/got_ranges" || fail "unit $u: no subsection $lo..$hi of its rows in -x"
done < "$work/want_outside"
# Both: no error either.
errors "$work/dump_lx" > "$work/got_errors_lx"
diff "$work/want_errors" "$work/got_errors_lx" >&2 || fail "-l -x errors differ (want, got)"

# SOURCE FILES: "unit path" against the file tables, whose directory 0 is
# the unit's compilation directory.
awk '/DW_TAG_compile_unit/ {u++; cu = 1; next} cu && /DW_AT_comp_dir/ {d = $0; sub(/.*: /, "", d); print u, d; cu = 0}
  cu && / <1><[0-9a-f]+>: / {cu = 0}' "$work/wi" > "$work/comp_dirs"
awk -v dirs="$work/comp_dirs" 'BEGIN { while ((getline l < dirs) > 0) { n = index(l, " "); comp[substr(l, 1, n - 1)] = substr(l, n + 1) } }
  /^ The Directory Table/ || /^ The directory table is empty/ {u++; split("", dir); dir[0] = comp[u]; mode = "d"; next}
  /^ The File Name Table/ {mode = "f"; next}
  /^ Line Number Statements/ || /^ No Line Number Statements/ {mode = ""; next}
  mode == "d" && $1 ~ /^[0-9]+$/ && NF >= 2 {d = $0; sub(/^ *[0-9]+\t/, "", d); dir[$1] = d}
  mode == "f" && $1 ~ /^[0-9]+$/ && NF >= 5 {n = $0; sub(/^ *[0-9]+\t[0-9]+\t[0-9]+\t[0-9]+\t/, "", n)
    print u "\t" (n ~ /^\// ? n : dir[$2] "/" n)}' "$work/rl" > "$work/want_files"
rows "SOURCE FILES" "$work/dump_F" | sed 's/\t   /\t/' > "$work/got_files"
diff "$work/want_files" "$work/got_files" >&2 || fail "SOURCE FILES differ from rawline (want, got)"
grep -qx '  No errors detected' "$work/dump_F" || fail "-F: errors reported"

# SYMBOLS: the dump's rows by columns; the name starts at 2a + 47, and a
# further line is blank up to there.
rows "SYMBOLS" "$work/dump_s" | awk -F'\t' -v a=$a -v secs="$work/sections" -v funcs="$work/got_funcs" "$lib"'BEGIN { loadsecs(secs) }
  function ad(s, o) { return hs(addr[t(s)] + hv(t(o))) }
  function emit(x) { print x; last = x }
  { r = $2; u = $1; lv = t(substr(r, 4, 5)); k = t(substr(r, 11, 7)); name = substr(r, 2 * a + 48)
    noloc = index(substr(r, 20, 2 * a + 17), "No Location") > 0; loc = substr(r, 20, 7) " " substr(r, 27, a) }
  lv == "" && k == "" { if (t(r) == "(Compiler Generated)" && last != "") print u " CG " last
    if (fn != "") print fn "\t" t(r) > funcs; next }
  lv == "level" { next }
  { fn = ""; last = "" }
  (k == "Proc" || k == "MemFcn") && !noloc {
    fn = u " F " ad(substr(r, 20, 7), substr(r, 27, a)) " " hs(hv(t(substr(r, 27 + a, a)))) " " hs(hv(t(substr(r, 27 + 2 * a, 10))))
    emit(fn); print fn "\t" name > funcs; next }
  k == "Auto" && noloc { emit(u " A " lv " " name " NOLOC"); next }
  k == "Auto" { emit(u " A " lv " " name " " t(substr(r, 27, a))); next }
  (k == "Static" || k == "Public") && !noloc { emit(u " " k " " lv " " name " " ad(substr(r, 20, 7), substr(r, 27, a))); next }
  k == "Regstr" { emit(u " R " lv " " name " " t(substr(r, 20, a + 7))); next }
  k == "Typedef" { emit(u " T " lv " " name); next }
  k == "Block" && lv == 1 { print u, "body", ad(substr(r, 20, 7), substr(r, 27, a)), hs(hv(t(substr(r, 27 + a, a)))); next }
  k == "Block" { emit(u " B " lv " " ad(substr(r, 20, 7), substr(r, 27, a)) " " hs(hv(t(substr(r, 27 + a, a))))); next }' \
  | sort > "$work/got_symbols_all"
grep -v ' body ' "$work/got_symbols_all" > "$work/got_symbols" || true
grep ' body ' "$work/got_symbols_all" | awk '{print $1, $3, $4}' | sort > "$work/got_bodies" || true

# readelf -wi: inside a function a DIE's level is 2 (the function's body
# block) plus its enclosing lexical blocks; outside, 0. Names come through
# DW_AT_specification and DW_AT_abstract_origin; variables show their
# linkage name where they have one. The first pass reads every DIE's names.
awk '{print $1, $4}' "$work/want_lines" | sort -u > "$work/row_addresses"
awk -v is64=$is64 -v rowsf="$work/row_addresses" -v bodies="$work/want_bodies" -v names="$work/want_names" \
  -v decls="$work/decls" "$lib"'BEGIN { while ((getline l < rowsf) > 0) { split(l, p, " "); n = ++rc[p[1]]; ra[p[1], n] = hv(p[2]) } }
  function frame(v) { if (v >= 0) return pad(toupper(hs(v)), is64 ? 16 : 8)
    return (is64 ? "FFFFFFFF" : "") pad(toupper(hs(v + 4294967296)), 8) }
  function prolog(lo, hi,    i, best) { best = -1
    for (i = 1; i <= rc[u]; i++) if (ra[u, i] > lo && ra[u, i] < hi && (best < 0 || ra[u, i] < best)) best = ra[u, i]
    return best < 0 ? -1 : best - lo }
  function level(d,    i, n, f) { f = 0; n = 2
    for (i = 1; i < d; i++) { if (tag[i] == "DW_TAG_subprogram") f = 1; if (f && tag[i] == "DW_TAG_lexical_block") n++ }
    return f ? n : 0 }
  function named(o, what,    i) { for (i = 0; i < 4 && o != ""; i++) { if ((o, what) in nm) return nm[o, what]; o = rf[o] } return "" }
  function attr(line, a,    n) { n = line; sub(".*" a " *: ", "", n); if (n ~ /^\(indirect string/) sub(/^[^)]*\): /, "", n); return n }
  function emit(x) { print x; if (has["art"] || named(cur, "art") != "") print u " CG " x }
  function flush(    lv, lo, hi, p, key, v, name) {
    if (ctag == "") return
    lv = level(cdepth); name = named(cur, "name")
    if (ctag == "DW_TAG_subprogram" && has["low"] && has["high"] && !has["decl"]) {
      lo = hv(val["low"]); hi = hv(val["high"]); p = prolog(lo, hi)
      if (p >= 0) { key = u " F " hs(lo) " " hs(hi - lo) " " hs(p); emit(key)
        print u, hs(lo + p), hs(hi - lo - p) > bodies
        if (name != "") print key "\t" name > names } }
    else if (ctag == "DW_TAG_lexical_block" && has["low"] && has["high"])
      emit(u " B " lv " " hs(hv(val["low"])) " " hs(hv(val["high"]) - hv(val["low"])))
    else if (ctag == "DW_TAG_typedef" && name != "" && has["type"]) emit(u " T " lv " " name)
    else if ((ctag == "DW_TAG_variable" || ctag == "DW_TAG_formal_parameter") && name != "" && has["loc"]) {
      v = val["loc"]
      if (v ~ /^\(DW_OP_fbreg: -?[0-9]+\)$/) { gsub(/[^-0-9]/, "", v); emit(u " A " lv " " name " " frame(v + 0)) }
      else if (v ~ /^\(DW_OP_addr: [0-9a-f]+\)$/) { sub(/^\(DW_OP_addr: /, "", v); sub(/\)$/, "", v)
        if (named(cur, "link") != "") name = named(cur, "link")
        emit(u " " ((has["ext"] || named(cur, "ext") != "") ? "Public" : "Static") " " lv " " name " " hs(hv(v))) }
      else if (v ~ /^\(DW_OP_reg([0-9]|[12][0-9]|3[01]) \(r[0-9]+\)\)$/) { sub(/^\(DW_OP_reg/, "", v); sub(/ .*/, "", v)
        emit(u " R " lv " " name " GPR" v) }
      else if (ctag == "DW_TAG_formal_parameter") emit(u " A " lv " " name " NOLOC") }
    else if (ctag == "DW_TAG_variable" && name != "" && has["decl"] && has["ext"]) print u, "decl", lv, name > decls
    ctag = "" }
  NR == FNR && / <[0-9]+><[0-9a-f]+>: / { o = $1; sub(/.*></, "", o); sub(/>.*/, "", o); o = hv(o); next }
  NR == FNR && /DW_AT_name/ { nm[o, "name"] = attr($0, "DW_AT_name"); next }
  NR == FNR && /DW_AT_(MIPS_)?linkage_name/ { nm[o, "link"] = $NF; next }
  NR == FNR && /DW_AT_external/ { nm[o, "ext"] = 1; next }
  NR == FNR && /DW_AT_artificial/ { nm[o, "art"] = 1; next }
  NR == FNR && /DW_AT_specification|DW_AT_abstract_origin/ { r = $NF; gsub(/[<>]/, "", r); rf[o] = hv(r); next }
  NR == FNR { next }
  /^  Compilation Unit @/ { flush(); u++; next }
  / <[0-9]+><[0-9a-f]+>: Abbrev Number: / { flush(); d = $1; sub(/^ *</, "", d); sub(/>.*/, "", d); d += 0
    o = $1; sub(/.*></, "", o); sub(/>.*/, "", o); cur = hv(o)
    x = $0; if (x !~ /\(DW_TAG_/) next; sub(/.*\(/, "", x); sub(/\).*/, "", x); tag[d] = x; ctag = x; cdepth = d
    split("", has); split("", val); next }
  ctag != "" && /DW_AT_low_pc/ { has["low"] = 1; val["low"] = $NF }
  ctag != "" && /DW_AT_high_pc/ { has["high"] = 1; val["high"] = $NF }
  ctag != "" && /DW_AT_declaration/ { has["decl"] = 1 }
  ctag != "" && /DW_AT_external/ { has["ext"] = 1 }
  ctag != "" && /DW_AT_artificial/ { has["art"] = 1 }
  ctag != "" && /DW_AT_type/ { has["type"] = 1 }
  ctag != "" && /DW_AT_location/ { has["loc"] = 1; l = $0; sub(/^[^(]*/, "", l); sub(/[ \t]+$/, "", l); val["loc"] = l }
  END { flush() }' "$work/wi" "$work/wi" | sort > "$work/want_symbols"
touch "$work/decls" "$work/want_bodies" "$work/want_names"
# An extern declaration stands for its definition, which the reader
# resolves: the dump shows a public at the definition's address.
awk 'FILENAME == ARGV[1] { d[$1 " " $3 " " $4]++; next }
  FILENAME == ARGV[2] { w[$0]++; next }
  w[$0] > 0 { w[$0]--; print; next }
  $2 == "Public" && d[$1 " " $3 " " $4] > 0 { d[$1 " " $3 " " $4]--; next } { print }' "$work/decls" "$work/want_symbols" "$work/got_symbols" \
  > "$work/got_symbols_defined"
diff "$work/want_symbols" "$work/got_symbols_defined" >&2 || fail "SYMBOLS differ from readelf -wi (want, got)"
[ -s "$work/want_symbols" ] || fail "readelf shows no symbols"
# A body block starts after its function's prolog and ends with it (a
# function without parameters or variables has none).
sort -o "$work/want_bodies" "$work/want_bodies"
comm -13 "$work/want_bodies" "$work/got_bodies" > "$work/stray_bodies"
[ ! -s "$work/stray_bodies" ] || fail "body blocks of no function: $(cat "$work/stray_bodies")"
# Each function's DWARF name is part of its main or further name.
while IFS=$'\t' read -r key name; do
  awk -F'\t' -v k="$key" -v n="$name" '$1 == k && index($2, n) > 0 {found = 1} END {exit !found}' "$work/got_funcs" ||
    fail "function $key: '$name' in neither of its names"
done < "$work/want_names"
grep -qx '  No errors detected' "$work/dump_s" || fail "-s: errors reported"

# Statistics: the units of COMPILED UNITS, and the symbol rows of each unit.
${VXR_EMULATOR:-} "$prog" "$file" -S -c > "$work/dump_S" || fail "-S: exit status $?"
units=$(awk '/DSECT: /{on = index($0, "DSECT: COMPILED UNITS") > 0; next} /^-{20}/ {on = 0}
  on && substr($0, 4, 5) ~ /[0-9]/ {n++} END {print n + 0}' "$work/dump_S")
rows "SYMBOLS" "$work/dump_s" | awk -F'\t' '{lv = substr($2, 4, 5); gsub(/ /, "", lv)} lv ~ /^[0-9]+$/ {n[$1]++}
  END {for (u in n) {c++; s += n[u]; if (n[u] > m) m = n[u]}
    print "  Compiled units containing debug symbols: " c + 0; print "  Maximum symbols in a CU: " m + 0
    if (c) print "  Average symbols in a CU: " int(s / c)}' > "$work/want_stats"
echo "  Compiled units: $units" >> "$work/want_stats"
sed -n '/^Statistics:$/,/^$/p' "$work/dump_S" | grep -E 'Compiled units: |debug symbols|symbols in' | sort > "$work/got_stats"
sort -o "$work/want_stats" "$work/want_stats"
diff "$work/want_stats" "$work/got_stats" >&2 || fail "statistics differ from the dumps (want, got)"
echo "ok $(wc -l < "$work/got_l") rows ($(wc -l < "$work/want_outside") sequences outside the units' pc), $(wc -l < "$work/got_files") files," \
  "$(wc -l < "$work/got_symbols") symbols"
