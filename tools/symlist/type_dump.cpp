/*
 * Prints the debug types of one compiled unit. It starts from the type numbers held by the unit's
 * symbols, follows references from record to record, then writes one numbered entry per record in
 * ascending order. dumpTypes drives this with two sorted sets: one is scanned while it grows, the
 * other collects the numbers to print, so gathering has to end before printing starts. One switch
 * on the node type formats an entry, and references inside it appear as short names, not expanded.
 * Those names live in a small static ring, so they have to be used before a few more are made.
 */
#include "tools/symlist/type_dump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"
#include "tools/symlist/dump_format.h"
#include "tools/symlist/error_list.h"

namespace symlist {

namespace {

// The width to which printRecord pads a record's label. With the 8 characters that printTypeRecord
// writes first and the colon and blank after the label, it gives the indent of 19 in dumpTypes, so
// the two have to change together. A longer label such as CompileOpt is not cut and pushes its
// line to the right.
constexpr int kLabelWidth = 9;

const char* protectionText(unsigned int prot) {
    switch (prot) {
        case TE_PRIVATE: return "private";
        case TE_PROTECTED: return "protected";
        case TE_PUBLIC: return "public";
        default: return "????";
    }
}

const char* specialMemberText(unsigned int kind) {
    switch (kind) {
        case TNmemberfunction::kRegular: return "reg";
        case TNmemberfunction::kConstructor: return "ctor";
        case TNmemberfunction::kDestructor: return "dtor";
        default: return "????";
    }
}

// An empty text for one side makes that state print nothing, which is why several callers keep the
// trailing blank inside the word, as in "const ".
const char* choose(unsigned int flags, unsigned int bit, const char* set, const char* clear) {
    return (flags & bit) != 0 ? set : clear;
}

// A 32-bit number with its mode, widened as its mode says.
const char* numberText32(const TN_NUMBER& n) {
    // Mode 0 is signed: the word passes through int so that its top bit fills the upper half. A
    // low word of 0xFFFFFFFF becomes -1 in mode 0 and 4294967295 in any other mode.
    const unsigned long long value =
        n.kind == 0 ? static_cast<unsigned long long>(static_cast<long long>(static_cast<int>(n.low))) : n.low;
    return numberText(value, static_cast<int>(n.kind));
}

// A 64-bit number kept as a low word with its mode and a high word.
const char* numberText64(const TN_NUMBER& n, unsigned int high) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 with low 5 gives 4294967301. No sign extension is needed, as the high word already
    // carries the sign.
    return numberText((static_cast<unsigned long long>(high) << 32) | n.low, static_cast<int>(n.kind));
}

// Expects a code without the pointer bit, which typeNameText masks off first. Code 0 has its own
// case, so a reference with neither table nor code prints as 0 and not as unknown.
const char* primitiveName(unsigned int code) {
    switch (code) {
        case TE_Primitive::SBYTE1: return "SBYTE1";
        case TE_Primitive::SBYTE2: return "SBYTE2";
        case TE_Primitive::SBYTE4: return "SBYTE4";
        case TE_Primitive::UBYTE1: return "UBYTE1";
        case TE_Primitive::UBYTE2: return "UBYTE2";
        case TE_Primitive::UBYTE4: return "UBYTE4";
        case TE_Primitive::REAL32: return "REAL32";
        case TE_Primitive::REAL64: return "REAL64";
        case TE_Primitive::REAL80: return "REAL80";
        case TE_Primitive::COMPLEX64: return "COMPLEX64";
        case TE_Primitive::COMPLEX128: return "COMPLEX128";
        case TE_Primitive::COMPLEX160: return "COMPLEX160";
        case TE_Primitive::BOOL8: return "BOOL8";
        case TE_Primitive::BOOL16: return "BOOL16";
        case TE_Primitive::BOOL32: return "BOOL32";
        case TE_Primitive::CHAR8: return "CHAR8";
        case TE_Primitive::CHAR16: return "CHAR16";
        case TE_Primitive::CHAR32: return "CHAR32";
        case TE_Primitive::VOID: return "VOID";
        case TE_Primitive::SBYTE8: return "SBYTE8";
        case TE_Primitive::UBYTE8: return "UBYTE8";
        case TE_Primitive::BOOL64: return "BOOL64";
        case TE_Primitive::CRAY_PTR: return "CRAY_PTR";
        case 0: return "0";
        default: return "????";
    }
}

// The record of a type number of a table; null when the table lacks it.
const TYPE_ENTRY* entryOf(const RDR_Debug_Type_Table* table, unsigned int number) {
    // One null covers a missing table, number or record. typeNameText then marks the number with
    // **, printTypeRecord reports an error, and dumpTypes follows no references from it.
    if (table == nullptr) return nullptr;
    const RDR_Debug_Type* type = table->get_type(number);
    return type != nullptr ? type->type_entry() : nullptr;
}

// The position (from 1) of the unit whose per-unit reader owns the table,
// searched from the last unit; 0 when none does.
int unitOwning(const RDR_Object_Module_Reader& reader, const RDR_Debug_Type_Table* table) {
    // The unit list hangs on the executable module, so the way leads up from this unit's reader
    // and down again to the reader of each unit.
    const List<const RDR_Compiled_Unit*>& units = reader.compiled_unit().executable_module_reader().compiled_units();
    // The index runs from count() down to 1 and the element is u - 1, so an empty list takes no
    // step and the unsigned index does not wrap. With 3 units, units[2] is tried first and a match
    // there returns 3.
    for (unsigned u = units.count(); u > 0; --u) {
        const RDR_Object_Module_Reader* r = units[u - 1] != nullptr ? units[u - 1]->object_module_reader() : nullptr;
        if (r != nullptr && r->debug_type_table() == table) return static_cast<int>(u);
    }
    return 0;
}

// The type numbers of one table, ascending, each with a visited mark.
class IndexSet {
public:
    // Items stay sorted and free of duplicates, which add needs for its binary search and
    // dumpTypes for its ascending output. A null table leaves the choice open until the first
    // accepted type fixes it. The reserve only saves reallocations and is no limit.
    explicit IndexSet(const RDR_Debug_Type_Table* table) : table_(table) { items_.reserve(1000); }

    // Added: a number not yet present, not 0, of the set's table.
    bool add(const _TYPE_INDEX& type) {
        // Types without a table are the primitives, which have no record to print. A type of
        // another table is refused because its number would pick an unrelated record in this one.
        if (type.code == 0 || type.table == nullptr || (table_ != nullptr && type.table != table_)) return false;
        table_ = type.table;
        // Finds the first item not below the code. With 10 and 20 present, 15 belongs at index 1
        // and is inserted there, while 20 is found at index 1 and refused, so it keeps its visited
        // mark.
        auto at = std::lower_bound(items_.begin(), items_.end(), type.code,
                                   [](const Item& item, unsigned int code) { return item.first < code; });
        if (at != items_.end() && at->first == type.code) return false;
        // Later items shift but scan_ is left alone. While 20 at index 1 is being visited, a new
        // 15 takes index 1 and is still met in this pass; a new 5 takes index 0 and waits for
        // rewind.
        items_.insert(at, Item(type.code, false));
        return true;
    }
    // The first number not yet visited, marked visited; false when none.
    bool nextUnvisited(unsigned int& number) {
        // scan_ stays on the item just handed out, and its mark makes the next call step over it.
        // Moving past it at once would miss a number inserted at exactly that place.
        for (; scan_ < items_.size(); ++scan_)
            if (!items_[scan_].second) {
                items_[scan_].second = true;
                number = items_[scan_].first;
                return true;
            }
        return false;
    }
    // A pass starts again from the lowest number.
    void rewind() { scan_ = 0; }
    unsigned size() const { return static_cast<unsigned>(items_.size()); }
    // There is no range check, so i has to be below size().
    unsigned int operator[](unsigned i) const { return items_[i].first; }

private:
    using Item = std::pair<unsigned int, bool>;
    // Once set it keeps its value, since add accepts only types of that same table.
    const RDR_Debug_Type_Table* table_;
    std::vector<Item> items_;
    std::size_t scan_ = 0;
};

// The type indexes a symbol entry holds.
void addSymbolTypes(const SYMBOL_ENTRY& e, IndexSet& set) {
    // Kinds grouped in one case share a member of the body. Whether an index is usable is left to
    // add, so no case tests for primitives, zero or foreign tables.
    switch (e.kind) {
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC: set.add(e.body.procedure.type); break;
        case SE_AUTO: case SE_SCOPED_AUTO: set.add(e.body.autoVariable.type); break;
        case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC: set.add(e.body.staticVariable.type); break;
        case SE_REGISTER: set.add(e.body.registerVariable.type); break;
        case SE_CONSTANT: set.add(e.body.constant.type); break;
        case SE_TYPEDEF: set.add(e.body.typeDefinition.type); break;
        case SE_TAG: set.add(e.body.tag.type); break;
        case SE_TABLE: set.add(e.body.table.type); break;
        case SE_COMPONENT: set.add(e.body.component.type); break;
        case SE_ENUM_CONST: set.add(e.body.enumConst.type); break;
        // The based record keeps its second type as two plain words that
        // the reader leaves 0: only the first is a type index.
        case SE_BASED: set.add(e.body.based.type); break;
        // Two indexes are held here, so the class gets into the dump even when no other symbol or
        // record leads to it.
        case SE_MEMBER_FUNCTION:
            set.add(e.body.memberFunction.type);
            set.add(e.body.memberFunction.classType);
            break;
        default: break;
    }
}

// The type indexes a type record refers to.
void addReferencedTypes(const TYPE_ENTRY& e, const RDR_Debug_Type_Table* table, IndexSet& set) {
    // This goes one level deep and does not open the records it finds. dumpTypes visits each new
    // number later and calls this again for it, so types that refer to each other in a circle end
    // once their numbers are in the set.
    switch (e.NodeType) {
        case TE_ARRAY: set.add(e.array.type); break;
        case TE_BASECLASS: set.add(e.baseclass.type); break;
        case TE_CLASSMEMBER: set.add(e.classmember.type); break;
        case TE_CLASS: set.add(e.classType.itemList); break;
        case TE_CLASSDEF: set.add(e.classdef.type); break;
        case TE_POINTER: set.add(e.pointer.type); break;
        case TE_USING_DECLARATION: set.add(e.usingDeclaration.baseClass); break;
        case TE_ENTRY: case TE_FUNCTION: case TE_PROCEDURE:
            set.add(e.procedure.typeList);
            set.add(e.procedure.retType);
            break;
        case TE_ENUM:
            set.add(e.enumType.type);
            set.add(e.enumType.ndxList);
            break;
        case TE_LIST:
            // The kind says which chain the list heads, so it has to be tested before first.types
            // is read. An empty chain adds nothing.
            if (e.list.kind == TNlist::kTypeList)
                for (const _TN_TYPELIST* cell = e.list.first.types; cell != nullptr; cell = cell->next)
                    set.add(cell->type);
            break;
        case TE_MEMBERFUNCTION:
            set.add(e.memberfunction.fcnInfo);
            // classIndex is a bare number, so it is joined with the table being dumped, which is
            // what the table parameter is for. A 0 is dropped by add.
            set.add(_TYPE_INDEX(table, e.memberfunction.classIndex));
            break;
        case TE_REFERENCE: set.add(e.reference.type); break;
        case TE_SUBRANGE: set.add(e.subrange.type); break;
        case TE_USERDEF: set.add(e.userdef.type); break;
        case TE_FLOATING_POINT: set.add(e.floatingPoint.type); break;
        case TE_MULTIOCCUR: set.add(e.multioccur.type); break;
        case TE_FORTRAN_F90_POINTER: case TE_REF_PARAM: case TE_FORTRAN_PADDED_TYPE:
            set.add(e.fortranType.type);
            break;
        case TE_FORTRAN_POINTEE: set.add(e.fortranPointee.type); break;
        case TE_FORTRAN_EXP_ARRAY: set.add(e.fortranExpArray.type); break;
        case TE_FORTRAN_DSCR_ARRAY: set.add(e.fortranDscrArray.type); break;
        case TE_FORTRAN_ASSUMED_SHAPE_ARRAY: set.add(e.fortranAssumedShapeArray.type); break;
        case TE_STRUCTURE:
            set.add(e.structure.typeList);
            set.add(e.structure.nameList);
            set.add(e.structure.type);
            break;
        default: break;
    }
}

// The separator before item i of a list with n items to a line.
void listSeparator(unsigned i, unsigned perLine, int indent) {
    // Item 0 stays on the label's line, and a new line starts when i is a later multiple of
    // perLine. With 5 to a line, items 1 to 4 follow a blank and item 5 opens a new line. Printing
    // an empty string with width indent writes that many blanks.
    if (i != 0 && i % perLine == 0)
        std::printf("\n%*s", indent, "");
    else
        std::printf(" ");
}

// Walks the chain that matches the kind and counts the items for listSeparator. The final newline
// is left to the caller, so an empty list shows only its label. For the lines to align, indent has
// to be the column of the first item.
void printList(const RDR_Object_Module_Reader& reader, const TNlist& list, int indent) {
    unsigned i = 0;
    switch (list.kind) {
        case TNlist::kNameList:
            for (const _TN_NAMELIST* c = list.first.names; c != nullptr; c = c->next, ++i) {
                listSeparator(i, 1, indent);
                std::printf("Name:%s Offset:%s", nameOrNoName(c->name), numberText32(c->offset));
            }
            break;
        case TNlist::kIndexList:
            for (const _TN_INDEXLIST* c = list.first.indexes; c != nullptr; c = c->next, ++i) {
                listSeparator(i, 3, indent);
                std::printf("Name:%s Ndx:%s", nameOrNoName(c->name), numberText64(c->value, c->valueHigh));
            }
            break;
        case TNlist::kTypeList:
            for (const _TN_TYPELIST* c = list.first.types; c != nullptr; c = c->next, ++i) {
                listSeparator(i, 5, indent);
                std::printf("Type:%s", typeNameText(reader, c->type));
            }
            break;
        case TNlist::kParameterList:
            for (const _TN_PARMLIST* c = list.first.parameters; c != nullptr; c = c->next, ++i) {
                listSeparator(i, 3, indent);
                // The two flag bits are independent: flags 3 prints (Val,Dsc-Prov) and flags 0
                // prints (Addr,No-Dsc-Prov).
                std::printf("Type:%s (%s,%s)", typeNameText(reader, c->type), choose(c->flags, 1, "Val", "Addr"),
                            choose(c->flags, 2, "Dsc-Prov", "No-Dsc-Prov"));
            }
            break;
        default:
            std::printf(" ????");
            break;
    }
}

const char* plainLabel(unsigned int kind) {
    switch (kind) {
        case TE_CHARSTRING: return "CharStr";
        case TE_FILE: return "File";
        case TE_GRAPHIC: return "Graphic";
        case TE_LOGICAL: return "Logical";
        case TE_MACRO: return "Macro";
        case TE_MEMBERPOINTER: return "MemberPtr";
        case TE_SCALAR: return "Scalar";
        case TE_SET: return "Set";
        case TE_STACK: return "Stack";
        case TE_TABLE: return "TABLE";
        case TE_COMPILEOPT: return "CompileOpt";
        default: return nullptr;
    }
}

// The number is already on the line, so the first printf continues from there and further lines
// start with indent blanks. NodeType tells which member of the record is valid, so a case may read
// only the member of its own kind. Each case has to end its output with a newline, as the next
// entry starts without one.
void printRecord(const RDR_Object_Module_Reader& reader, const TYPE_ENTRY& e, int indent) {
    const int w = kLabelWidth;
    // Each call takes one slot of the ring of 5 in typeNameText. The fullest printf below uses 3,
    // in the Structure case; with more than 5, the first names would be overwritten before they
    // are printed.
    auto type = [&reader](const _TYPE_INDEX& t) { return typeNameText(reader, t); };
    switch (e.NodeType) {
        case TE_AREA:
            std::printf("%-*s: Size:%d\n", w, "Area", static_cast<int>(e.area.size));
            break;
        case TE_ARRAY: {
            const TNarray& a = e.array;
            std::printf("%-*s: %s %s Bytes:%lu Bounds:%s Type:%s\n", w, "Array",
                        choose(a.flags, TNarray::kColumnMajor, "ColMjr", "RowMjr"),
                        choose(a.flags, TNarray::kPacked, "Packed", "Unpacked"), static_cast<unsigned long>(a.bytes),
                        type(a.bounds), type(a.type));
            std::printf("%*sName:%s\n", indent, "", nameOrNoName(a.name));
            break;
        }
        case TE_BASECLASS: {
            const TNbaseclass& b = e.baseclass;
            std::printf("%-*s: Prot:%s Type:%s", w, "BaseClass", protectionText(b.prot), type(b.type));
            std::printf(" %s", choose(b.flags, TNbaseclass::kVirtual, "Is-virtual", "Not-virtual"));
            // When the offset is an expression, the numeric field is not read and a fixed text is
            // printed in its place.
            std::printf(" Offset: %s\n", (b.flags & TNbaseclass::kOffsetExpression) != 0 ? "Dwarf offset string"
                                                                                        : numberText32(b.offset));
            break;
        }
        case TE_BITSTRING: {
            const TNbitstring& b = e.bitstring;
            std::printf("%-*s: %s %s %s %s %s\n", w, "BitString", choose(b.flags, TNbitstring::kVarying, "Varying", "Fixed"),
                        choose(b.flags, TNbitstring::kSigned, "Signed", "Unsigned"),
                        choose(b.flags, TNbitstring::kWordAlign, "Word-Align", "Byte-Align"),
                        choose(b.flags, TNbitstring::kDisplayAsValue, "Displ-as-Value", "Displ-as-0/1-Str"),
                        choose(b.flags, TNbitstring::kDescriptor, "Desc-prov", "No-Desc-Req"));
            std::printf("%*sOffset:%hu NumBits:%s\n", indent, "", static_cast<unsigned short>(b.offset),
                        numberText32(b.numBits));
            break;
        }
        case TE_CLASS: {
            const TNclass& c = e.classType;
            std::printf("%-*s: ItemList:%s Bytes:%lu Items:%hu %s %s %s\n", w, "Class", type(c.itemList),
                        static_cast<unsigned long>(c.bytes), static_cast<unsigned short>(c.items),
                        choose(c.flags, TNclass::kStruct, "Struct", "Class"),
                        choose(c.flags, TNclass::kDTS, "DTS", "Not-DTS"),
                        choose(c.flags, TNclass::kNoPassByValue, "No-Pass-By-Value", "Pass-By-Value"));
            std::printf("%*sMangled Name: %s\n", indent, "", nameOrNoName(c.mangledName));
            std::printf("%*sName: %s\n", indent, "", nameOrNoName(c.name));
            // The two names above get a line in every case, this one only when it holds text. The
            // null test has to come before the first character is read.
            if (c.somName != nullptr && c.somName[0] != '\0') std::printf("%*sSomName: %s\n", indent, "", c.somName);
            break;
        }
        case TE_CLASSDEF: {
            const TNclassdef& d = e.classdef;
            std::printf("%-*s: Prot:%s Type:%s DefClass:%s\n", w, "ClassDef", protectionText(d.prot), type(d.type),
                        type(d.defClass));
            break;
        }
        case TE_CLASSMEMBER: {
            const TNclassmember& m = e.classmember;
            const unsigned int f = m.flags;
            // The Bob flag counts only together with the virtual base pointer flag; alone it
            // prints nothing.
            const bool bob = (f & TNclassmember::kVbasePointer) != 0 && (f & TNclassmember::kBob) != 0;
            std::printf("%-*s: %s%s%s%s%s%s Prot:%s Type:%s Offset:%s%s\n", w, "ClassMem",
                        choose(f, TNclassmember::kVtablePointer, "vtbl-ptr ", ""),
                        choose(f, TNclassmember::kVbasePointer, "vbase-ptr ", ""),
                        choose(f, TNclassmember::kConst, "const ", ""), choose(f, TNclassmember::kVolatile, "volatile ", ""),
                        choose(f, TNclassmember::kSelfPointer, "self-ptr ", ""), bob ? " BOB " : "",
                        protectionText(m.prot), type(m.type), numberText32(m.offset),
                        choose(f, TNclassmember::kStatic, "(Static)", ""));
            std::printf("%*sName:%s\n", indent, "", nameOrNoName(m.name));
            // The second name line belongs to static members alone, matching the (Static) mark
            // after the offset.
            if ((f & TNclassmember::kStatic) != 0)
                std::printf("%*sStatic Name:%s\n", indent, "", nameOrNoName(m.staticName));
            break;
        }
        case TE_CODELABEL: case TE_FORMATLABEL: case TE_LABEL:
            // Three node types read the same member and print alike, so the output does not tell
            // them apart. Without the 32-bit flag the size is 16, so a far label with no other
            // flag prints as Far-16.
            std::printf("%-*s: %s-%d\n", w, "Label", choose(e.label.flags, TNlabel::kFar, "Far", "Near"),
                        (e.label.flags & TNlabel::k32Bit) != 0 ? 32 : 16);
            break;
        case TE_ENTRY: case TE_FUNCTION: case TE_PROCEDURE: {
            const TNprocedure& p = e.procedure;
            // Entries, functions and procedures share one layout and one label. RetType and
            // TypeList are shown as references only; addReferencedTypes follows both, so their
            // records get entries of their own when they belong to this unit's table.
            std::printf("%-*s: Args(%s, %s) %s-%s Args:%hu MaxArgs:%hu\n", w, "Function",
                        choose(p.flags, TNprocedure::kPushedRightToLeft, "Pushed R->L", "Pushed L->R"),
                        choose(p.flags, TNprocedure::kCallerPops, "Caller Pops", "Callee Pops"),
                        choose(p.flags, TNprocedure::kFar, "Far", "Near"), choose(p.flags, TNprocedure::k32Bit, "32", "16"),
                        static_cast<unsigned short>(p.args), static_cast<unsigned short>(p.maxArgs));
            std::printf("%*sRetType:%s TypeList:%s\n", indent, "", type(p.retType), type(p.typeList));
            break;
        }
        case TE_ENUM: {
            const TNenum& n = e.enumType;
            // Both 64-bit numbers are turned into text before printf reads either, so this line
            // relies on the first numberText result outliving the second call. The Subrange case
            // relies on the same.
            std::printf("%-*s: Type:%s NdxList:%s MinNdx:%s MaxNdx:%s\n", w, "Enum", type(n.type), type(n.ndxList),
                        numberText64(n.minNdx, n.minNdxHigh), numberText64(n.maxNdx, n.maxNdxHigh));
            std::printf("%*sName:%s\n", indent, "", nameOrNoName(n.name));
            break;
        }
        case TE_LIST:
            std::printf("%-*s:", w, "List");
            // printList writes a blank before its first item, so the label's format stops at the
            // colon and the item still lands at column indent.
            printList(reader, e.list, indent);
            std::printf("\n");
            break;
        case TE_MEMBERFUNCTION: {
            const TNmemberfunction& m = e.memberfunction;
            const unsigned int f = m.flags;
            // The flag words bring their own trailing blanks, so an unset flag leaves no gap
            // before Prot. Type shows the function's kind (reg, ctor or dtor) and not a type
            // reference, which comes after FcnInfo.
            std::printf("%-*s: %s%s%s%s%sProt:%s Type:%s FcnInfo:%s VirtNo:%lu\n", w, "MemberFcn",
                        choose(f, TNmemberfunction::kStatic, "static ", ""),
                        choose(f, TNmemberfunction::kInline, "inline ", ""),
                        choose(f, TNmemberfunction::kConst, "const ", ""),
                        choose(f, TNmemberfunction::kVolatile, "volatile ", ""),
                        choose(f, TNmemberfunction::kVirtual, "virtual ", ""), protectionText(m.prot),
                        specialMemberText(m.kind), type(m.fcnInfo), static_cast<unsigned long>(m.virtNo));
            std::printf("%*sMangled name: %s\n", indent, "", nameOrNoName(m.mangledName));
            std::printf("%*sDemangled Name: %s\n", indent, "", nameOrNoName(m.demangledName));
            std::printf("%*sName: %s\n", indent, "", nameOrNoName(m.name));
            break;
        }
        case TE_PICTURE: {
            const TNpicture& p = e.picture;
            // The precision limits the output to the stored length, so the value needs no
            // terminating zero. For a null value the length is still printed, but precision 0 and
            // an empty string stand in for the text.
            std::printf("%-*s: Length = %d; Value = \"%.*s\"\n", w, "Picture", static_cast<int>(p.length),
                        p.value != nullptr ? static_cast<int>(p.length) : 0, p.value != nullptr ? p.value : "");
            break;
        }
        case TE_POINTER: {
            const TNpointer& p = e.pointer;
            // The 64-bit flag is tested first and wins when both are set; with neither, the size
            // is 16.
            const char* bits = (p.flags & TNpointer::k64Bit) != 0 ? "64" : (p.flags & TNpointer::k32Bit) != 0 ? "32" : "16";
            std::printf("%-*s: %s-%s Type:%s Name:%s PtrType:%s\n", w, "Pointer",
                        choose(p.flags, TNpointer::kFar, "Far", "Near"), bits, type(p.type), nameOrNoName(p.name),
                        type(p.ptrType));
            break;
        }
        case TE_REFERENCE:
            std::printf("%-*s: Type:%s\n", w, "Reference", type(e.reference.type));
            break;
        case TE_FORTRAN_F90_POINTER:
            std::printf("%-*s: Type:%s\n", w, "F90Ptr", type(e.fortranType.type));
            break;
        case TE_REF_PARAM:
            std::printf("%-*s: Type:%s\n", w, "RefParm", type(e.fortranType.type));
            break;
        case TE_FORTRAN_PADDED_TYPE:
            std::printf("%-*s: Type:%s\n", w, "F90Pad", type(e.fortranType.type));
            break;
        case TE_STRUCTURE: {
            const TNstructure& s = e.structure;
            std::printf("%-*s: N:%hu Size:%lu TypeList:%s NameList:%s Type:%s\n", w, "Structure",
                        static_cast<unsigned short>(s.n), static_cast<unsigned long>(s.size), type(s.typeList),
                        type(s.nameList), type(s.type));
            std::printf("%*sName:%s\n", indent, "", nameOrNoName(s.name));
            break;
        }
        case TE_SUBRANGE: {
            const TNsubrange& s = e.subrange;
            std::printf("%-*s: Type:%s Start:%s End:%s Name:%s\n", w, "Subrange", type(s.type), numberText32(s.start),
                        numberText32(s.end), nameOrNoName(s.name));
            break;
        }
        case TE_USERDEF:
            std::printf("%-*s: Type:%s Name:%s\n", w, "Userdef", type(e.userdef.type), nameOrNoName(e.userdef.name));
            break;
        case TE_FORTRAN_POINTEE:
            std::printf("%-*s: Type:%s Name:%s\n", w, "Pointee", type(e.fortranPointee.type),
                        nameOrNoName(e.fortranPointee.name));
            break;
        case TE_USING_DECLARATION: {
            const TNusingDeclaration& u = e.usingDeclaration;
            std::printf("%-*s: Prot:%s BaseClass:%s Name:%s\n", w, "UsngDcl", protectionText(u.prot), type(u.baseClass),
                        nameOrNoName(u.name));
            break;
        }
        case TE_FLOATING_POINT: {
            // The code is matched here directly instead of through typeNameText. It counts only
            // without a table: with one, 136 would be the number of a record and not REAL128.
            const _TYPE_INDEX& t = e.floatingPoint.type;
            const char* name = t.table != nullptr ? "????"
                               : t.code == 136    ? "REAL128"
                               : t.code == 140    ? "COMPLEX256"
                                                  : "????";
            std::printf("%-*s: Type:%s\n", w, "Float", name);
            break;
        }
        case TE_MULTIOCCUR: {
            const TNmultioccur& m = e.multioccur;
            // Both texts bring a leading blank, so the format has none after the colon. As in the
            // floating point case, the code is meaningful only without a table.
            std::printf("%-*s:%s", w, "Multiple", m.type.table == nullptr && m.type.code == 132 ? " Character" : " ????");
            // One field serves as a length or as an offset on the value stack, and storage says
            // which. With any other storage the number is left out.
            if (m.storage == TNmultioccur::kLength)
                std::printf(" Len:%d", static_cast<int>(m.length));
            else if (m.storage == TNmultioccur::kValueStackOffset)
                std::printf(" (Value Stack) Offset:%d", static_cast<int>(m.length));
            std::printf("\n");
            break;
        }
        case TE_FORTRAN_EXP_ARRAY: {
            const TNfortranExpArray& a = e.fortranExpArray;
            // The flags are shown as raw hexadecimal with at least two digits, so 5 prints as
            // 0x05.
            std::printf("%-*s: Type:%s  LowBound = %d,  HighBound = %d   LowFlag= 0x%2.2x  HighFlag = 0x%2.2x\n", w,
                        "F90ArrEx", type(a.type), a.lowBound, a.highBound, static_cast<unsigned int>(a.lowFlag),
                        static_cast<unsigned int>(a.highFlag));
            break;
        }
        case TE_FORTRAN_DSCR_ARRAY: {
            const TNfortranDscrArray& a = e.fortranDscrArray;
            const char* kind = a.arrayKind == TNfortranDscrArray::kAutomatic     ? "Automatic"
                               : a.arrayKind == TNfortranDscrArray::kAllocatable ? "Allocatable"
                               : a.arrayKind == TNfortranDscrArray::kPointer     ? "Pointer"
                                                                                 : "????";
            std::printf("%-*s: Type:%s Rank:%d %s\n", w, "F90ArrDs", type(a.type), static_cast<int>(a.rank), kind);
            break;
        }
        case TE_FORTRAN_ASSUMED_SHAPE_ARRAY: {
            const TNfortranAssumedShapeArray& a = e.fortranAssumedShapeArray;
            const char* kind = a.offsetKind == TNfortranAssumedShapeArray::kStackOffset    ? "Stack_Offset"
                               : a.offsetKind == TNfortranAssumedShapeArray::kStaticOffset ? "Static_Offset"
                                                                                           : "????";
            std::printf("%-*s: Type:%s Offset: %d Rank:%d %s\n", w, "F90ArrAs", type(a.type), a.offset,
                        static_cast<int>(a.rank), kind);
            break;
        }
        case TE_LOOKUP_BY_SYMBOL: {
            const TNlookupBySymbol& l = e.lookupBySymbol;
            std::printf("%-*s: SymName:%s\n", w, "Lookup By Symbol", nameOrNoName(l.symName));
            // The bits are tested one by one, so several words can appear together: flags 12
            // prints ExportSym and LinkSym. An unset bit still leaves its separating blank.
            std::printf("%*sLookup: %s %s %s\n", indent, "", choose(l.flags, 8, "ExportSym", ""),
                        choose(l.flags, 4, "LinkSym", ""), choose(l.flags, 2, "CU", ""));
            break;
        }
        default:
            // Kinds with a label but no case of their own end here. A kind without a label prints
            // its number, so an unknown record still takes up its line in the dump.
            if (const char* label = plainLabel(e.NodeType))
                std::printf("%-*s:\n", w, label);
            else
                std::printf("???? (%lu)\n", static_cast<unsigned long>(e.NodeType));
            break;
    }
}

}  // namespace

// Gives one of four forms: a primitive name such as SBYTE4, 12 for a record of this unit, 12/CU 3
// for one in the third unit's table, or **(12) when the record or the owning unit is not found.
// The result is static storage that the caller does not own; the fifth call after this one
// overwrites it, so a text to be kept has to be copied.
const char* typeNameText(const RDR_Object_Module_Reader& reader, const _TYPE_INDEX& type) {
    static std::string ring[5];
    static unsigned next = 0;
    char buffer[48];
    const int number = static_cast<int>(type.code);
    if (type.table == nullptr) {
        const bool pointer = (type.code & TE_Primitive::kPointer) != 0;
        // primitiveName matches plain codes, so the pointer bit is cleared for the lookup and
        // comes back as a star: SBYTE4 with the bit set gives SBYTE4*.
        std::snprintf(buffer, sizeof buffer, "%s%s", primitiveName(type.code & ~TE_Primitive::kPointer),
                      pointer ? "*" : "");
    } else if (type.table == reader.debug_type_table()) {
        if (entryOf(type.table, type.code) != nullptr)
            std::snprintf(buffer, sizeof buffer, "%d", number);
        else
            std::snprintf(buffer, sizeof buffer, "**(%d)", number);
    } else {
        // Only the owner of the table is looked up here, not whether that table holds the number.
        const int unit = unitOwning(reader, type.table);
        if (unit != 0)
            std::snprintf(buffer, sizeof buffer, "%d/CU %d", number, unit);
        else
            std::snprintf(buffer, sizeof buffer, "**(%d)", number);
    }
    // The local buffer ends with this call, so its text moves to a static slot. next runs 0 to 4
    // and then returns to 0.
    std::string& slot = ring[next];
    next = (next + 1) % 5;
    slot = buffer;
    return slot.c_str();
}

// Returns 1 for a printed record and 0 for a missing one, so that dumpTypes can add up the
// results. A missing record goes to the error list and leaves no line in the dump.
int printTypeRecord(const RDR_Object_Module_Reader& reader, unsigned int number, int indent) {
    const TYPE_ENTRY* e = entryOf(reader.debug_type_table(), number);
    if (e == nullptr) {
        ErrorList::instance().addFormatted("Type %d missing in CU %s", static_cast<int>(number),
                                           text(reader.compiled_unit().name().text()));
        return 0;
    }
    // Three blanks, the number in at least three places, a parenthesis and a blank make 8
    // characters up to 999. Each further digit adds one, which dumpTypes allows for in the indent.
    std::printf("%*s%*d)%*s", 3, "", 3, static_cast<int>(number), 1, "");
    printRecord(reader, *e, indent);
    return 1;
}

void dumpTypes(int unitNumber, const RDR_Object_Module_Reader& reader) {
    char title[32];
    // unitNumber is used for this title alone, padded to three digits: 7 gives TYPES (007).
    std::snprintf(title, sizeof title, "TYPES (%3.3d)", unitNumber);
    printHeader(title);

    const RDR_Debug_Type_Table* table = reader.debug_type_table();
    // If the reader has no table, referenced may still take in types from the symbols, but printed
    // refuses them because the index rebuilt below has no table either, so no entry is printed.
    IndexSet referenced(table);
    IndexSet printed(table);
    // The symbols are the only starting points: a type that neither a symbol nor a followed
    // reference leads to is not printed.
    for (const RDR_Symbol* s = reader.first_symbol_entry(); s != nullptr; s = s->get_next_symbol())
        if (const SYMBOL_ENTRY* e = s->symbol_entry()) addSymbolTypes(*e, referenced);

    // Passes over the referenced set until one adds nothing; a number added
    // below the scan position waits for the next pass.
    for (unsigned before = 0; before != referenced.size();) {
        // The size is noted before the pass, so any growth during it forces another. If the pass
        // already met the new numbers, the extra one finds nothing and ends the loop. With no
        // types at all, the size equals the initial 0 and no pass runs.
        before = referenced.size();
        // Only the position goes back. The visited marks remain, so each number is handed out once
        // over all the passes and its references are followed once.
        referenced.rewind();
        unsigned int number = 0;
        // A number goes into printed before its record is looked up, so one without a record still
        // reaches printTypeRecord and is reported there.
        while (referenced.nextUnvisited(number))
            if (printed.add(_TYPE_INDEX(table, number)))
                if (const TYPE_ENTRY* e = entryOf(table, number)) addReferencedTypes(*e, table, referenced);
    }

    int count = 0;
    for (unsigned i = 0; i < printed.size(); ++i) {
        const unsigned int number = printed[i];
        // The column where text starts after the label: 8 characters of number, 9 of label, a
        // colon and a blank make 19. Number 1000 needs a fourth digit and gives 20, number 10000 a
        // fifth and gives 21.
        const int indent = number < 1000 ? 19 : number < 10000 ? 20 : 21;
        count += printTypeRecord(reader, number, indent);
    }

    Statistics& s = statistics();
    // Missing records are not in count. The totals build up from unit to unit while maxTypes keeps
    // the largest single one: starting from zero, units with 40 and 25 types give a total of 65
    // and a maximum of 40.
    s.totalTypes += count;
    if (count > s.maxTypes) s.maxTypes = count;
    if (count != 0) ++s.unitsWithTypes;
}

}  // namespace symlist
