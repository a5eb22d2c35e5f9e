#!/usr/bin/env bash
# Checks the pub lines of symbols_dwarf_dump against the cross readelf:
#   functions: every name of a unit's set in --debug-dump=pubnames whose
#     entry (-wi) is a subprogram with DW_AT_low_pc: section and offset of
#     the low pc (readelf -S), size high pc - low pc, and the demangled name
#     up to its parameters is the public name;
#   variables: in a unit whose set names an external variable, or that has
#     no set, every top-level external variable defined at a DW_OP_addr address, by name
#     (c++filt of the link name in C++), section and offset; size 0.
#   compare_pub_dump.sh DUMP READELF CXXFILT FILE MIN_FUNCTIONS MIN_VARIABLES
# VXR_EMULATOR, when set, runs the dump program.
set -euo pipefail
export LC_ALL=C
dump=$1 readelf=$2 cxxfilt=$3 file=$4 minF=$5 minV=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" | grep '^pub' > "$work/got" || true
"$readelf" -S -W "$file" | sed -n 's/^ *\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  awk '{ i = $1; $1 = ""; split($0, f, " "); if (f[1] != "NULL") print i, f[3], f[5] }' > "$work/sections"
"$readelf" --debug-dump=pubnames "$file" |
  awk '/Offset into .debug_info section:/ { unit = $NF; sub(/^0x/, "", unit) }
       /^    [0-9a-f]+[ \t]/ && unit != "" { print unit, $1, $2 }' > "$work/pubnames"
"$readelf" -wi "$file" |
  awk '/Compilation Unit @ offset/ { u = $NF; sub(/:$/, "", u); sub(/^0x/, "", u); next }
       /^ <[0-9]+><[0-9a-f]+>: Abbrev Number: [0-9]+ \(/ {
         if (die != "") print u, die, depth, tag, name, ext, low, high, addr, decl, art, declref
         split($1, d, /[<>]/); depth = d[2]; die = d[4]
         tag = $NF; gsub(/[()]/, "", tag); name = "-"; ext = 0; low = "-"; high = "-"; addr = "-"; decl = 0; art = 0; declref = "-"
         next }
       / DW_AT_name / { name = $NF }
       / DW_AT_external / { ext = 1 }
       / DW_AT_declaration / { decl = 1 }
       / DW_AT_artificial / { art = 1 }
       / DW_AT_specification/ { declref = $NF; gsub(/[<>]/, "", declref); sub(/^0x/, "", declref) }
       / DW_AT_low_pc / { low = $NF; sub(/^0x/, "", low) }
       / DW_AT_high_pc / { high = $NF; sub(/^0x/, "", high) }
       / DW_AT_location .*DW_OP_addr: / { addr = $NF; sub(/\)$/, "", addr) }
       END { if (die != "") print u, die, depth, tag, name, ext, low, high, addr, decl, art, declref }' > "$work/dies"

awk -v S="$work/sections" -v D="$work/dies" '
  function h(x,   i, v) { x = tolower(x); sub(/^0x/, "", x); v = 0; for (i = 1; i <= length(x); i++) v = v * 16 + index("0123456789abcdef", substr(x, i, 1)) - 1; return v }
  BEGIN {
    while ((getline l < S) > 0) { split(l, f, " "); n++; si[n] = f[1]; sa[n] = h(f[2]); ss[n] = h(f[3]) }
    while ((getline l < D) > 0) {
      split(l, f, " "); k = sprintf("%x", h(f[2])); tag[k] = f[4]; low[k] = f[7]; high[k] = f[8]; art[k] = f[11]
      ext[k] = f[6]; declref[k] = f[12]
    }
    for (k in declref) if (declref[k] != "-" && ext[sprintf("%x", h(declref[k]))] == 1) ext[k] = 1
  }
  function place(a,   i) { for (i = 1; i <= n; i++) if (sa[i] != 0 && a >= sa[i] && a < sa[i] + ss[i]) return si[i] " " sprintf("%x", a - sa[i]); return "" }
  {
    k = sprintf("%x", h($1) + h($2))
    if (art[k] == 1) next
    if (tag[k] == "DW_TAG_subprogram" && low[k] != "-") {
      size = high[k] != "-" ? h(high[k]) - h(low[k]) : 0
      p = place(h(low[k])); if (p == "") next
      print "pub", $1, "F", p, sprintf("%x", size), $3
    }
    if (tag[k] == "DW_TAG_variable" && ext[k] == 1) print "unitvar", $1
  }' "$work/pubnames" > "$work/want.all"
grep '^pub' "$work/want.all" | sort > "$work/want.F" || true
awk -F'\t' '$3 == "F" { d = $8; sub(/\(.*/, "", d); print "pub", $2, "F", $4, $5, $6, d }' "$work/got" | sort > "$work/got.F"
status=0
if ! diff -u "$work/want.F" "$work/got.F" > "$work/diff"; then
  echo "public functions of $file differ from readelf" >&2; head -40 "$work/diff" >&2; status=1
fi

# Variables: the units whose set names an external variable.
{ awk '$1 == "unitvar" { print $2 }' "$work/want.all"
  awk -v P="$work/pubnames" 'BEGIN { while ((getline l < P) > 0) { split(l, f, " "); named[f[1]] = 1 } }
       !($1 in named) { print $1 }' "$work/dies"; } |
  sort -u > "$work/varunits"
awk -v S="$work/sections" -v U="$work/varunits" '
  function h(x,   i, v) { x = tolower(x); sub(/^0x/, "", x); v = 0; for (i = 1; i <= length(x); i++) v = v * 16 + index("0123456789abcdef", substr(x, i, 1)) - 1; return v }
  BEGIN {
    while ((getline l < S) > 0) { split(l, f, " "); n++; si[n] = f[1]; sa[n] = h(f[2]); ss[n] = h(f[3]) }
    while ((getline l < U) > 0) want[l] = 1
  }
  function place(a,   i) { for (i = 1; i <= n; i++) if (sa[i] != 0 && a >= sa[i] && a < sa[i] + ss[i]) return si[i] " " sprintf("%x", a - sa[i]); return "" }
  { k = sprintf("%x", h($2)); nm[k] = $5; ex[k] = $6; line[++m] = $0 }
  END {
    for (j = 1; j <= m; j++) {
      split(line[j], f, " ")
      name = f[5]; e = f[6]
      if (f[12] != "-") { s = sprintf("%x", h(f[12])); if (name == "-") name = nm[s]; if (ex[s] == 1) e = 1 }
      sub(/.*::/, "", name)
      if (f[3] == 1 && f[4] == "DW_TAG_variable" && e == 1 && f[9] != "-" && f[10] == 0 && want[f[1]]) {
        p = place(h(f[9])); if (p != "") print "pub", f[1], "V", p, 0, name
      }
    }
  }' "$work/dies" | sort > "$work/want.V"
awk -F'\t' '$3 == "V" { print $7 }' "$work/got" | "$cxxfilt" > "$work/names"
awk -F'\t' '$3 == "V"' "$work/got" | paste - "$work/names" |
  awk -F'\t' '{ n = $9; sub(/.*::/, "", n); print "pub", $2, "V", $4, $5, $6, n }' | sort > "$work/got.V"
if ! diff -u "$work/want.V" "$work/got.V" > "$work/diff"; then
  echo "public variables of $file differ from readelf" >&2; head -40 "$work/diff" >&2; status=1
fi
[ "$(wc -l < "$work/got.F")" -ge "$minF" ] || { echo "fewer than $minF public functions" >&2; status=1; }
[ "$(wc -l < "$work/got.V")" -ge "$minV" ] || { echo "fewer than $minV public variables" >&2; status=1; }
exit $status
