#!/usr/bin/env bash
# Runs symbols_dwarf_dump on a file and checks its lines against the cross
# binutils:
#   unit: offsets, sizes, languages and versions of readelf --debug-dump=info;
#   die: every non-null entry, its depth, tag and name, in the same order;
#   functions with a range: section and offset (readelf -S), size, and the
#     prolog up to the first row strictly inside (--debug-dump=decodedline,
#     an end-of-sequence row at its address - 1); their body blocks;
#   autos (DW_OP_fbreg, DW_OP_breg31), registers (DW_OP_regN), statics and
#     publics (DW_OP_addr; a public's address is its readelf -s value);
#   C++ names: the demangled linkage name (c++filt, ", " read as ",", "()"
#     as "(void)") of every function whose parameters have no qualifiers
#     and, for a procedure, no scope in its linkage name (strict DWARF 2
#     names no namespaces, and the tree makes none);
#   with GOLDEN, the whole output, source and build paths replaced by @SRC@
#     and @BIN@, is the golden file's (the same file for the host and the
#     target build).
#   compare_dwarf_dump.sh DUMP READELF CXXFILT FILE [GOLDEN SRC BIN]
# VXR_EMULATOR, when set, runs the dump program (the target build's qemu).
# With VXR_UPDATE_GOLDEN=1 the golden file is written instead of compared.
set -euo pipefail
export LC_ALL=C
dump=$1 readelf=$2 cxxfilt=$3 file=$4 golden=${5:-} src=${6:-} bin=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# shellcheck disable=SC2086
${VXR_EMULATOR:-} "$dump" "$file" > "$work/got"
LC_ALL=C "$readelf" --debug-dump=info "$file" 2>/dev/null | awk -f "$here/readelf_info.awk" > "$work/info"

check() {  # name expected got
  if ! diff -u "$2" "$3" > "$work/diff"; then
    echo "symbols_dwarf_dump $file: $1 differ from the binutils" >&2
    head -40 "$work/diff" >&2
    status=1
  fi
}

grep '^die' "$work/info" > "$work/die.want" || true
grep '^die' "$work/got" > "$work/die.got" || true
check entries "$work/die.want" "$work/die.got"
grep '^unit' "$work/info" > "$work/unit.want" || true
grep '^unit' "$work/got" | cut -f1-5 > "$work/unit.got" || true
check units "$work/unit.want" "$work/unit.got"

# Sections (index, address, size) and row addresses.
LC_ALL=C "$readelf" -S -W "$file" | sed -n 's/^ *\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  awk '{ i = $1; $1 = ""; split($0, f, " "); if (f[1] != "NULL") print i, f[3], f[5] }' > "$work/sections"
LC_ALL=C "$readelf" --debug-dump=decodedline "$file" 2>/dev/null |
  awk '$3 ~ /^0x/ { print $2, $3 }' > "$work/rows"

# The expected records, from readelf's entries, sections, rows and symbols.
LC_ALL=C "$readelf" -s -W "$file" | awk '$2 ~ /^[0-9a-f]+$/ && NF >= 8 { print $8, $2 }' > "$work/symbols"
awk -F'\t' -v sections="$work/sections" -v rows="$work/rows" -v symbols="$work/symbols" '
function hexnum(s,   i, v) {
    sub(/^0x/, "", s); v = 0
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
    return v
}
function convert(a,   k) {
    for (k = 1; k <= ns; k++) if (sa[k] != 0 && a >= sa[k] && a < sa[k] + sz[k]) { cs = si[k]; co = a - sa[k]; return 1 }
    return 0
}
BEGIN {
    while ((getline line < sections) > 0) { split(line, f, " "); ++ns; si[ns] = f[1]; sa[ns] = hexnum(f[2]); sz[ns] = hexnum(f[3]) }
    while ((getline line < rows) > 0) {
        split(line, f, " "); a = hexnum(f[2]); if (f[1] == "-") a = a - 1
        row[++nr] = a
    }
    while ((getline line < symbols) > 0) { split(line, f, " "); symval[f[1]] = hexnum(f[2]) }
}
$1 == "fn" {
    low = hexnum($3); high = hexnum($4)
    if (high <= low || !convert(low)) next
    best = -1
    for (k = 1; k <= nr; k++) if (row[k] > low && row[k] < high && (best < 0 || row[k] < best)) best = row[k]
    if (best < 0) next
    printf "fn\t%s\t%d\t%x\t%x\t%x\n", $6, cs, co, high - low, best - low
    if ($5 ~ /^_Z/ && $7 == "0") printf "%x\t%s\n", co, $5 > "/dev/stderr"
}
$1 == "var" && $6 == "fbreg" { printf "auto\t%s\t%d\n", $4, $7 }
$1 == "var" && $6 == "reg" { printf "reg\t%s\t%d\n", $4, $7 }
$1 == "var" && $6 == "addr" && $3 == "34" {
    a = hexnum($7); n = ($9 != "-") ? $9 : $4
    if (!convert(a)) next
    printf "data\t%d\t%s\t%d\t%x\n", ($5 == "1") ? 4 : 3, n, cs, co
    if ($5 == "1" && (n in symval) && symval[n] != a) printf "symbol\t%s\t%x\t%x\n", n, a, symval[n]
}' "$work/info" 2> "$work/linkage" | sort > "$work/want"

# The same records from the dump, and its body blocks checked against
# their functions.
awk -F'\t' '
$1 != "sym" { next }
{ kind = $4; flags = $5 }
pending != "" {
    if ($3 != fdepth + 1 || kind != 0 || $6 != fsec || $7 != bstart || $8 != bsize)
        printf "bodyblock\t%s\t%s\n", pending, $0
    pending = ""
}
(kind == 1 || kind == 17) && flags % 2 == 0 {
    printf "fn\t%s\t%s\t%s\t%s\t%s\n", $13, $6, $7, $8, $9
    fdepth = $3; fsec = $6
    bstart = sprintf("%x", strtonum_hex($7) + strtonum_hex($9)); bsize = sprintf("%x", strtonum_hex($8) - strtonum_hex($9))
    pending = $13
}
kind == 2 && flags % 2 == 0 { printf "auto\t%s\t%s\n", $13, $10 }
kind == 6 { r = $11; sub(/^[^0-9]*/, "", r); printf "reg\t%s\t%d\n", $13, r }
(kind == 3 || kind == 4) && flags % 2 == 0 { printf "data\t%d\t%s\t%s\t%s\n", kind, $13, $6, $7 }
function strtonum_hex(s,   i, v) {
    v = 0
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
}' "$work/got" | sort > "$work/have"
check "functions, blocks and variables" "$work/want" "$work/have"

# C++ names: the qualified name of each function at an offset against the
# demangled linkage name.
if [ -s "$work/linkage" ]; then
  cut -f2 "$work/linkage" | "$cxxfilt" > "$work/demangled"
  paste "$work/linkage" "$work/demangled" | awk -F'\t' '{
      d = $3; gsub(/, /, ",", d); gsub(/\(\)/, "(void)", d)
      p = d; sub(/^[^(]*\(/, "", p); sub(/\)[^)]*$/, "", p)
      if (p ~ /const|volatile/) next
      print $1 "\t" d }' | sort > "$work/names.want"
  awk -F'\t' '$1 == "sym" && ($4 == 1 || $4 == 17) && $5 % 2 == 0 { print $7 "\t" $14 "\t" $4 }' "$work/got" |
    sort > "$work/names.all"
  # A procedure's scope comes from the entries only (strict DWARF 2 has no
  # namespaces): a linkage name with a scope is left out for procedures.
  join -t "$(printf '\t')" "$work/names.want" "$work/names.all" |
    awk -F'\t' '{ s = $2; sub(/\(.*/, "", s) } $4 == 1 && s ~ /::/ { next } $2 != $3' > "$work/names.bad"
  joined=$(join -t "$(printf '\t')" "$work/names.want" "$work/names.all" | wc -l)
  if [ -s "$work/names.want" ] && [ "$joined" = 0 ]; then
    echo "symbols_dwarf_dump $file: no function to compare with c++filt" >&2
    status=1
  fi
  if [ -s "$work/names.bad" ]; then
    echo "symbols_dwarf_dump $file: qualified names differ from c++filt" >&2
    cat "$work/names.bad" >&2
    status=1
  fi
fi

if [ -n "$golden" ]; then
  sed -e "s|$bin|@BIN@|g" -e "s|$src|@SRC@|g" "$work/got" > "$work/normal"
  if [ "${VXR_UPDATE_GOLDEN:-0}" = 1 ]; then
    cp "$work/normal" "$golden"
  else
    check "lines (golden file $golden)" "$golden" "$work/normal"
  fi
fi
exit $status
