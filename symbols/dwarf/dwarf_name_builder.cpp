#include "symbols/dwarf/dwarf_name_builder.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/irdr_symbol.h"

namespace {

ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

std::string str(const ByteString& b) { return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length()); }

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

// Steps along a chain of DW_AT_type references: each target is gathered and
// merged once; a target met before, outside the unit or unreadable ends it.
class TypeChain {
public:
    explicit TypeChain(const DWARF_Entry& from) : reader_(from.reader()) {}

    // False when the chain cannot go on to offset.
    bool follow(DWARF_Entry& into, unsigned long long offset) {
        for (unsigned long long seen : visited_)
            if (seen == offset) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Type chain returns to the entry at offset %llu in cu %s",
                         offset, reader_.unitNameText());
                return false;
            }
        visited_.push_back(offset);
        const DebugInfo* p = reader_.entryAt(offset);
        if (p == nullptr || into.gatherAt(p) == 0) return false;
        into.merge();
        return true;
    }

private:
    const DWARF_OMR& reader_;
    std::vector<unsigned long long> visited_;
};

// The children of an entry, gathered and merged one after another.
class Children {
public:
    explicit Children(const DWARF_Entry& parent)
        : cursor_(parent.firstChild()), end_(parent.reader().unitEnd()) {}

    // False at the null entry closing the list, at the unit's end or on bad data.
    bool next(DWARF_Entry& child) {
        if (cursor_ == nullptr || cursor_ >= end_) return false;
        DWARF_Cursor at(cursor_, end_);
        if (child.gather(at) == 0) {
            cursor_ = nullptr;
            return false;
        }
        child.merge();
        const DebugInfo* after = child.nextSibling();
        cursor_ = after != nullptr && after > child.start() && after <= end_ ? after : nullptr;
        return true;
    }

private:
    const DebugInfo* cursor_;
    const DebugInfo* end_;
};

std::string qualified(const ByteString& qualifier, const std::string& name) {
    if (qualifier.length() == 0) return name;
    return str(qualifier) + "::" + name;
}

}  // namespace

const DWARF_OMRnameBuilder& DWARF_OMRnameBuilder::forLanguage(RDR_Language language) {
    static const DWARF_OMRcNameBuilder c;
    static const DWARF_OMRcppNameBuilder cpp;
    static const DWARF_OMRdfltNameBuilder other;
    if (language == RDR_C) return c;
    if (language == RDR_CPlusPlus) return cpp;
    return other;
}

// C.

ByteString DWARF_OMRcNameBuilder::buildQualifiedName(const ByteString&, const char* name) const {
    return name == nullptr ? ByteString() : bytes(name);
}

ByteString DWARF_OMRcNameBuilder::buildQualifier(IRDR_SymbolWithChildren&, const ByteString& qualifier) const {
    return qualifier;
}

ByteString DWARF_OMRcNameBuilder::buildFunctionName(const ByteString&, const DWARF_Entry& function) const {
    const char* name = function.name;
    return bytes(empty(name) ? std::string("??()") : std::string(name) + "()");
}

ByteString DWARF_OMRcNameBuilder::addFunctionParms(const ByteString& name, const DWARF_Entry&) const {
    return bytes(str(name) + "()");
}

// Any other language.

ByteString DWARF_OMRdfltNameBuilder::buildQualifiedName(const ByteString&, const char* name) const {
    return name == nullptr ? ByteString() : bytes(name);
}

ByteString DWARF_OMRdfltNameBuilder::buildQualifier(IRDR_SymbolWithChildren&, const ByteString& qualifier) const {
    return qualifier;
}

ByteString DWARF_OMRdfltNameBuilder::buildFunctionName(const ByteString&, const DWARF_Entry& function) const {
    const char* name = function.name;
    return bytes(name == nullptr ? "??" : name);
}

ByteString DWARF_OMRdfltNameBuilder::addFunctionParms(const ByteString& name, const DWARF_Entry&) const { return name; }

// C++.

ByteString DWARF_OMRcppNameBuilder::buildQualifiedName(const ByteString& qualifier, const char* name) const {
    if (empty(name)) return qualifier;
    return bytes(qualified(qualifier, name));
}

ByteString DWARF_OMRcppNameBuilder::buildQualifier(IRDR_SymbolWithChildren& symbol, const ByteString& qualifier) const {
    const SYMBOL_ENTRY* entry = symbol.symbol_entry();
    const unsigned int kind = entry != nullptr ? entry->kind : SE_BLOCK;
    switch (kind) {
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC:
            return entry->body.procedure.demangledName == nullptr ? ByteString()
                                                                  : bytes(entry->body.procedure.demangledName);
        case SE_MEMBER_FUNCTION:
            return entry->body.memberFunction.demangledName == nullptr
                       ? ByteString()
                       : bytes(entry->body.memberFunction.demangledName);
        default:
            return buildQualifiedName(qualifier, entry != nullptr ? entry->name : nullptr);
    }
}

ByteString DWARF_OMRcppNameBuilder::buildFunctionName(const ByteString& qualifier, const DWARF_Entry& function) const {
    const char* name = function.name;
    if (name == nullptr) return buildQualifiedName(qualifier, "??()");
    return addFunctionParms(bytes(qualified(qualifier, name)), function);
}

ByteString DWARF_OMRcppNameBuilder::addFunctionParms(const ByteString& name, const DWARF_Entry& function) const {
    if (str(name) == "main") return bytes("main()");
    std::string parameters;
    std::string qualifiers;
    bool thisSeen = false;
    Children children(function);
    DWARF_Entry child(function.reader());
    while (children.next(child)) {
        const unsigned int tag = child.tag;
        if (tag == DW_TAG_formal_parameter && !child.artificial) {
            const std::string t = str(getCppTypeName(child));
            if (!t.empty()) parameters = parameters.empty() ? t : parameters + "," + t;
            continue;
        }
        if (tag == DW_TAG_formal_parameter) {
            if (!thisSeen) qualifiers = str(getCppFunctionQualifiers(child));
            thisSeen = true;
            continue;
        }
        if (tag == DW_TAG_unspecified_parameters && !child.artificial)
            parameters = parameters.empty() ? "..." : parameters + ",...";
        break;
    }
    if (parameters.empty()) parameters = "void";
    return bytes(str(name) + "(" + parameters + ")" + qualifiers);
}

ByteString DWARF_OMRcppNameBuilder::getCppTypeName(const DWARF_Entry& entry) const {
    if (!entry.hasType) return ByteString();
    // Pointers, references and arrays wrap the spelling of their target:
    // each level keeps its own qualifiers and its suffix, innermost last.
    struct Level {
        bool isConst = false;
        bool isVolatile = false;
        const char* suffix = "";
    };
    std::vector<Level> levels(1);
    TypeChain chain(entry);
    DWARF_Entry at(entry.reader());
    std::string inner;
    bool ended = !chain.follow(at, entry.type);
    if (ended) inner = "??";
    while (!ended) {
        Level& level = levels.back();
        const unsigned int tag = at.tag;
        const char* name = at.name;
        if (tag == DW_TAG_const_type || tag == DW_TAG_volatile_type || (tag == DW_TAG_typedef && empty(name))) {
            if (tag == DW_TAG_const_type) level.isConst = true;
            if (tag == DW_TAG_volatile_type) level.isVolatile = true;
            if (!at.hasType) {
                inner = "void";
                break;
            }
        } else if (tag == DW_TAG_typedef) {
            inner = name;
            break;
        } else if (tag == DW_TAG_base_type) {
            if (empty(name)) {
                // A base type without a name spells empty, its qualifiers too.
                level = Level();
                inner.clear();
            } else {
                inner = name;
            }
            break;
        } else if (tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type ||
                   tag == DW_TAG_enumeration_type) {
            if (!empty(name))
                inner = name;
            else
                inner = tag == DW_TAG_class_type ? "class"
                        : tag == DW_TAG_structure_type ? "struct"
                        : tag == DW_TAG_union_type ? "union" : "enum";
            break;
        } else if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_array_type) {
            level.suffix = tag == DW_TAG_pointer_type ? "*" : tag == DW_TAG_reference_type ? "&" : "[]";
            levels.emplace_back();
            if (!at.hasType) {
                inner = "void";
                break;
            }
        } else {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Unexpected tag %d encountered when getting function parms",
                     static_cast<int>(tag));
            inner = "??";
            break;
        }
        if (!chain.follow(at, at.type)) {
            inner = "??";
            break;
        }
    }
    std::string out = inner;
    for (std::size_t i = levels.size(); i > 0; --i) {
        const Level& level = levels[i - 1];
        std::string prefix;
        if (level.isConst) prefix += "const ";
        if (level.isVolatile) prefix += "volatile ";
        out = prefix + out + level.suffix;
    }
    return bytes(out);
}

ByteString DWARF_OMRcppNameBuilder::getCppFunctionQualifiers(const DWARF_Entry& thisParameter) const {
    if (!thisParameter.hasType) return ByteString();
    bool isConst = false;
    bool isVolatile = false;
    bool pointer = false;
    TypeChain chain(thisParameter);
    DWARF_Entry at(thisParameter.reader());
    if (!chain.follow(at, thisParameter.type)) return ByteString();
    for (;;) {
        const unsigned int tag = at.tag;
        if (tag == DW_TAG_const_type || tag == DW_TAG_volatile_type) {
            if (tag == DW_TAG_const_type) isConst = true;
            if (tag == DW_TAG_volatile_type) isVolatile = true;
        } else if (tag == DW_TAG_pointer_type) {
            if (pointer) return ByteString();
            pointer = true;
            isConst = false;
            isVolatile = false;
        } else if (tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type) {
            if (!pointer) return ByteString();
            return bytes(isConst ? " const" : isVolatile ? " volatile" : "");
        } else {
            return ByteString();
        }
        if (!at.hasType || !chain.follow(at, at.type)) return ByteString();
    }
}
