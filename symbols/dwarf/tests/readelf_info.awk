# Reads `readelf --debug-dump=info` and prints, tab-separated:
#   unit <offset> <size> <language d> <version>   (language as the reader maps it)
#   die <offset> <depth d> <tag> <name>           (every non-null entry)
#   fn <offset> <low> <high> <linkage> <name> <in namespace>
#                                                  (subprograms with an address range)
#   var <offset> <tag> <name> <external> <op> <value> <artificial> <linkage>
#                                                  (variables and parameters with a one-operation location)
# fn and var records are left out for entries that the symbol tree does not
# visit: below a namespace, an unnamed class, structure or union, an
# enumeration, a declaration or an abstract inline subprogram, or any other
# entry that is not a unit, subprogram, lexical block or named class.
# Offsets are in ".debug_info"; addresses and tags in hexadecimal. A name
# not given is "-"; a linkage name comes through DW_AT_specification and
# DW_AT_abstract_origin when the entry has none.
function flush(   o, t) {
    if (cur == "") return
    o = cur
    t = tag[o]
    printf "die\t%x\t%d\t%x\t%s\n", o, depth[o], t, (o in name) ? name[o] : ((o in link) ? link[o] : "-")
    cur = ""
}
function hexnum(s,   i, v) {
    sub(/^0x/, "", s)
    v = 0
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
    return v
}
function value(line,   v) {
    v = line
    sub(/^ *<[0-9a-f]+> +DW_AT_[A-Za-z0-9_]+ *: /, "", v)
    sub(/^\(indirect string, offset: [0-9a-fx]+\): /, "", v)
    return v
}
function linkage(o,   n) {
    for (n = 0; n < 8 && o != ""; n++) {
        if (o in link) return link[o]
        if (o in declref) o = declref[o]
        else if (o in origin) o = origin[o]
        else break
    }
    return "-"
}
function nameOf(o,   n) {
    for (n = 0; n < 8 && o != ""; n++) {
        if (o in name) return name[o]
        if (o in declref) o = declref[o]
        else if (o in origin) o = origin[o]
        else break
    }
    return "-"
}
# Whether the tree walks the children of entry o.
function walked(o,   t) {
    t = tag[o]
    if (t == 17 || t == 11) return 1
    if (t == 46 || t == 29) return !(o in decl) && !(o in inl)
    if (t == 2 || t == 19 || t == 23) return (o in name)
    return 0
}
# Whether the declaration that o names (through DW_AT_specification or
# DW_AT_abstract_origin) lies where the tree does not look.
function declaredHidden(o,   n) {
    for (n = 0; n < 8 && o != ""; n++) {
        if (hidden[o]) return 1
        if (o in declref) o = declref[o]
        else if (o in origin) o = origin[o]
        else break
    }
    return 0
}
function flagOf(arr, o,   n) {
    for (n = 0; n < 8 && o != ""; n++) {
        if (o in arr) return arr[o]
        if (o in declref) o = declref[o]
        else if (o in origin) o = origin[o]
        else break
    }
    return 0
}
BEGIN {
    split("array_type class_type entry_point enumeration_type formal_parameter - - imported_declaration - label " \
          "lexical_block - member - pointer_type reference_type compile_unit string_type structure_type - " \
          "subroutine_type typedef union_type unspecified_parameters variant common_block common_inclusion " \
          "inheritance inlined_subroutine module ptr_to_member_type set_type subrange_type with_stmt " \
          "access_declaration base_type catch_block const_type constant enumerator file_type friend namelist " \
          "namelist_item packed_type subprogram template_type_param template_value_param thrown_type try_block " \
          "variant_part variable volatile_type dwarf_procedure restrict_type interface_type namespace " \
          "imported_module unspecified_type partial_unit imported_unit", names, " ")
    for (i in names) if (names[i] != "-") code["DW_TAG_" names[i]] = i
    cur = ""
}
/^  Compilation Unit @ offset/ {
    flush()
    u = $5; sub(/:$/, "", u); uoff = hexnum(u)
    next
}
/^   Length: / { ulen = hexnum($2) + ($3 == "(64-bit)" ? 12 : 4); next }
/^   Version: / { uver = $2; next }
/^ <[0-9]+><[0-9a-f]+>: Abbrev Number: / {
    flush()
    split($1, p, /[<>]/)
    d = p[2] + 0; o = hexnum(p[4])
    if ($4 == "0") next
    t = $5; gsub(/[()]/, "", t)
    cur = o; depth[o] = d; order[++n] = o
    tag[o] = (t in code) ? code[t] : 0
    at[d] = o
    hidden[o] = d > 0 && (hidden[at[d - 1]] || !walked(at[d - 1]))
    if (tag[o] == 17) { cu[o] = 1; cuoff[o] = uoff; culen[o] = ulen; cuver[o] = uver }
    next
}
cur != "" && /DW_AT_name/ { name[cur] = value($0); next }
cur != "" && /DW_AT_MIPS_linkage_name/ { link[cur] = value($0); next }
cur != "" && /DW_AT_low_pc/ { low[cur] = hexnum($NF); next }
cur != "" && /DW_AT_high_pc/ { high[cur] = hexnum($NF); next }
cur != "" && /DW_AT_external/ { ext[cur] = $NF; next }
cur != "" && /DW_AT_artificial/ { art[cur] = $NF; next }
cur != "" && /DW_AT_declaration/ { decl[cur] = $NF; next }
cur != "" && /DW_AT_inline/ { inl[cur] = $NF; next }
cur != "" && /DW_AT_specification/ { v = $NF; gsub(/[<>]/, "", v); declref[cur] = hexnum(v); next }
cur != "" && /DW_AT_abstract_origin/ { v = $NF; gsub(/[<>]/, "", v); origin[cur] = hexnum(v); next }
cur != "" && /DW_AT_language/ { lang[cur] = $4 + 0; next }
cur != "" && /DW_AT_location/ && /byte block:/ {
    # A one-operation block: readelf's decoding after the tab.
    v = $0; sub(/^[^\t]*\t\(/, "", v)
    if (v ~ /^DW_OP_[a-z0-9]+[^;]*; DW_OP/) next
    if (v ~ /^DW_OP_breg31 /) { sub(/^DW_OP_breg31 \(r31\): /, "", v); sub(/\).*$/, "", v); loc[cur] = "fbreg\t" v }
    else if (v ~ /^DW_OP_fbreg: /) { sub(/^DW_OP_fbreg: /, "", v); sub(/\).*$/, "", v); loc[cur] = "fbreg\t" v }
    else if (v ~ /^DW_OP_reg[0-9]+ /) { sub(/^DW_OP_reg/, "", v); sub(/ .*/, "", v); loc[cur] = "reg\t" v }
    else if (v ~ /^DW_OP_addr: /) { sub(/^DW_OP_addr: /, "", v); sub(/\).*$/, "", v); loc[cur] = "addr\t" v }
    next
}
END {
    flush()
    for (i = 1; i <= n; i++) {
        o = order[i]
        if (o in cu) {
            l = (o in lang) ? lang[o] : 0
            printf "unit\t%x\t%x\t%d\t%x\n", cuoff[o], culen[o], (l == 1 || l == 2) ? 1 : (l == 4 ? 2 : 0), cuver[o]
        }
        if (hidden[o]) continue
        if ((tag[o] == 46 || tag[o] == 29) && (o in low) && (o in high))
            printf "fn\t%x\t%x\t%x\t%s\t%s\t%d\n", o, low[o], high[o], linkage(o), nameOf(o), declaredHidden(o)
        if ((tag[o] == 52 || tag[o] == 5) && (o in loc))
            printf "var\t%x\t%x\t%s\t%s\t%s\t%s\t%s\n", o, tag[o], nameOf(o), flagOf(ext, o), loc[o], flagOf(art, o), linkage(o)
    }
}
