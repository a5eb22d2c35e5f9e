// The qualified-name builders of a DWARF unit: full names of functions,
// variables and types from a scope qualifier and an entry, one builder per
// source language (C, C++, any other). They hold no state; the caller holds
// the module mutex while they read the unit's entries.
#ifndef SYMBOLS_DWARF_DWARF_NAME_BUILDER_H
#define SYMBOLS_DWARF_DWARF_NAME_BUILDER_H

#include "foundation/byte_string.h"
#include "symbols/rdr_language.h"

class DWARF_Entry;
class IRDR_SymbolWithChildren;

class DWARF_OMRnameBuilder {
public:
    // The full name of a non-function entry called name inside qualifier.
    virtual ByteString buildQualifiedName(const ByteString& qualifier, const char* name) const = 0;
    // The qualifier of the children of symbol, whose own qualifier is given.
    virtual ByteString buildQualifier(IRDR_SymbolWithChildren& symbol, const ByteString& qualifier) const = 0;
    // The full name of a subprogram entry inside qualifier.
    virtual ByteString buildFunctionName(const ByteString& qualifier, const DWARF_Entry& function) const = 0;
    // name with the parameter part that the language shows.
    virtual ByteString addFunctionParms(const ByteString& name, const DWARF_Entry& function) const = 0;

    // The builder of a unit's language; the builders live for the process.
    static const DWARF_OMRnameBuilder& forLanguage(RDR_Language language);

protected:
    ~DWARF_OMRnameBuilder() = default;
};

class DWARF_OMRcNameBuilder final : public DWARF_OMRnameBuilder {
public:
    ByteString buildQualifiedName(const ByteString& qualifier, const char* name) const override;
    ByteString buildQualifier(IRDR_SymbolWithChildren& symbol, const ByteString& qualifier) const override;
    ByteString buildFunctionName(const ByteString& qualifier, const DWARF_Entry& function) const override;
    ByteString addFunctionParms(const ByteString& name, const DWARF_Entry& function) const override;
};

class DWARF_OMRdfltNameBuilder final : public DWARF_OMRnameBuilder {
public:
    ByteString buildQualifiedName(const ByteString& qualifier, const char* name) const override;
    ByteString buildQualifier(IRDR_SymbolWithChildren& symbol, const ByteString& qualifier) const override;
    ByteString buildFunctionName(const ByteString& qualifier, const DWARF_Entry& function) const override;
    ByteString addFunctionParms(const ByteString& name, const DWARF_Entry& function) const override;
};

class DWARF_OMRcppNameBuilder final : public DWARF_OMRnameBuilder {
public:
    ByteString buildQualifiedName(const ByteString& qualifier, const char* name) const override;
    ByteString buildQualifier(IRDR_SymbolWithChildren& symbol, const ByteString& qualifier) const override;
    ByteString buildFunctionName(const ByteString& qualifier, const DWARF_Entry& function) const override;
    ByteString addFunctionParms(const ByteString& name, const DWARF_Entry& function) const override;

    // The C++ spelling of the type that entry's DW_AT_type names; empty
    // when it has none. A chain that comes back to an entry already met, or
    // leaves the unit, spells "??" (traced).
    ByteString getCppTypeName(const DWARF_Entry& entry) const;
    // " const", " volatile" or nothing, from the artificial this parameter.
    ByteString getCppFunctionQualifiers(const DWARF_Entry& thisParameter) const;
};

#endif
