/*
 * Prints the selected dumps for each compiled unit that has debug information and a reader, all to
 * standard output in columns whose widths follow addressWidth(). dumpUnits filters the units and
 * calls one dump per option bit. For symbols, control runs from the tree walk in dumpSymbols to
 * printSymbol and on to printColumns, which goes back to printSymbol when a based symbol has a
 * base to show. The two line dumps list the same kind of data in different orders and hand their
 * lines to checkSubsection, which reports uncovered ones to the shared error list. The symbol walk
 * also adds to the shared statistics.
 */
#include "tools/symlist/unit_dump.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/file_name.h"
#include "foundation/trace.h"
#include "ppc/hsl_register.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_source_line.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"
#include "tools/symlist/dump_format.h"
#include "tools/symlist/dump_options.h"
#include "tools/symlist/error_list.h"
#include "tools/symlist/type_dump.h"

namespace symlist {

namespace {

// The node classes live in the reader plug-in, whose type information the
// program does not link: the frame base is read through the virtual table.
#if defined(__GNUC__)
#define VXR_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define VXR_NO_VPTR_CHECK
#endif

// The frame-base register of a function node, or null.
VXR_NO_VPTR_CHECK const HSL_Register* frameBaseOf(const RDR_Symbol* node) {
    // Base symbols are printed without a node, so null is an ordinary input here and means that no
    // frame base line follows.
    if (node == nullptr) return nullptr;
    const unsigned kind = node->nodeType();
    // The cast below is unchecked, so this test must come first: only these three kinds are
    // treated as IRDR_FunctionSymbol. A node of another kind, SE_ENTRY included, gives null.
    if (kind != SE_PROCEDURE && kind != SE_MEMBER_FUNCTION && kind != SE_NAMESPACE_PROC) return nullptr;
    return static_cast<const IRDR_FunctionSymbol*>(node)->frameBase();
}

// A based symbol's base may be based again; a chain this long is damage.
constexpr int kMaxBaseDepth = 16;

// Keeps null away from printf's %s and from strcmp, where it would be undefined behaviour.
const char* orEmpty(const char* t) { return t != nullptr ? t : ""; }
// Null and the empty string both count as absent, so optional further lines are left out for
// either.
bool present(const char* t) { return t != nullptr && *t != 0; }

// Pads an empty string to n columns; 0 prints nothing. A negative n would not shrink the gap:
// printf takes it as left alignment with the positive width.
void blanks(int n) { std::printf("%*s", n, ""); }
void sectionColumn(unsigned section) { std::printf("%*d", 7, static_cast<int>(section)); }
// The precision forces eight hex digits and the width adds two blanks before them: a prolog of
// 0x1C prints as "  0000001C".
void prologColumn(unsigned short prolog) { std::printf("%*.8X", 10, static_cast<unsigned>(prolog)); }
// The text is printed before another one is requested, so the ring behind typeNameText is no
// concern here. The width is a minimum: a text longer than 9 characters is not cut and pushes the
// name to the right.
void typeColumn(const RDR_Object_Module_Reader& reader, const _TYPE_INDEX& type) {
    std::printf("%*s", 9, typeNameText(reader, type));
}
// The name at column 2a + 47, from the end of the type column.
void nameColumn(const char* name) { std::printf("%*s%s\n", 2, "", nameOrNoName(name)); }
// A further line with a text at the name column.
void furtherLine(const char* text) { std::printf("%*s%s\n", 2 * addressWidth() + 47, "", orEmpty(text)); }
// The 2a + 36 blanks end where the type column starts, so the number lands under the type and
// "*NS" lands at the name column: 36 + 9 + 2 = 47.
void namespaceLine(int number) {
    std::printf("%*s%*d%*s%s\n", 2 * addressWidth() + 36, "", 9, number, 2, "", "*NS");
}
// The text is right-aligned over all the columns it replaces. Callers pass the sum of those
// widths, so that whatever follows stays in its column.
void noLocation(int width) { std::printf("%*s", width, "No Location"); }

// Declared ahead because the two printers call each other: printColumns prints the base of a based
// symbol as a symbol line of its own.
void printSymbol(const RDR_Object_Module_Reader& reader, const RDR_Symbol* node, const SYMBOL_ENTRY* e, int level,
                 int depth);

// The numbers must agree with the SE_ codes that printColumns switches on. Names have at most 7
// characters, the width printSymbol gives this column; a longer one would shift the rest of the
// line. Codes without a case, such as 15 or 21, print as "**** ?".
const char* kindName(unsigned kind) {
    switch (kind) {
    case 0: return "Block";
    case 1: return "Proc";
    case 2: return "Auto";
    case 3: return "Static";
    case 4: return "Public";
    case 5: return "Label";
    case 6: return "Regstr";
    case 7: return "Const";
    case 8: return "Entry";
    case 9: return "Typedef";
    case 10: return "Member";
    case 11: return "Based";
    case 12: return "Tag";
    case 13: return "Table";
    case 14: return "Map";
    case 17: return "MemFcn";
    case 18: return "ScpAuto";
    case 19: return "ScpStat";
    case 20: return "Compnt";
    case 25: return "NSpace";
    case 26: return "UsngDir";
    case 27: return "UsngDcl";
    case 28: return "NSpcAls";
    case 29: return "NSpcPrc";
    case 30: return "LinkSym";
    case 31: return "ExptSym";
    case 32: return "EnmCnst";
    case 33: return "TocPtr";
    case 34: return "TocEntr";
    default: return "**** ?";
    }
}

// The value of an enumerator as the symbol dump shows it: a low word with
// its top bit set makes the high word all ones.
long long enumeratorValue(const _TN_INDEXLIST& item) {
    // With low 0xFFFFFFFE and high 0, the high word becomes 0xFFFFFFFF and the result is -2. With
    // low 5 the top bit is clear, so the stored high word is used unchanged.
    const unsigned low = item.value.low;
    unsigned high = item.valueHigh;
    if ((low & 0x80000000u) != 0) high |= 0xFFFFFFFFu;
    return static_cast<long long>(Unsigned_Bits(high, low).value());
}

// Prints the rest of a symbol's line after the kind, and ends that line itself in every case. The
// widths before the type must add up to 2a + 17: section 7, offset a, size a, prolog 10. With a =
// 8 that is 33; the 19 columns from printSymbol bring the type to column 52, and 9 + 2 more bring
// the name to 63, which is 2a + 47.
void printColumns(const RDR_Object_Module_Reader& reader, const RDR_Symbol* node, const SYMBOL_ENTRY& e, int depth) {
    const int a = addressWidth();
    // Cases that test this leave the address fields unread when the flag is set. Registers,
    // constants, type definitions, namespaces and the TOC kinds print the same columns whatever
    // the flag says.
    const bool located = (e.flags & SYMBOL_ENTRY::kNoLocation) == 0;
    switch (e.kind) {
    case SE_BLOCK: {
        const SEblock& b = e.body.block;
        if (located) {
            sectionColumn(b.section);
            printAddress(Unsigned_Bits(b.addressHigh, b.addressLow));
            printAddress(Unsigned_Bits(b.lengthHigh, b.lengthLow));
        } else {
            // A block has no prolog column, so the replaced width is only section, offset and
            // size: 7 + 2a.
            noLocation(2 * a + 7);
        }
        // 21 blanks stand for the prolog (10), the type (9) and the gap (2), which puts the
        // block's name at the common name column. An unnamed block still ends its line.
        std::printf("%*s%s\n", 21, "", orEmpty(e.name));
        break;
    }
    case SE_PROCEDURE:
    case SE_ENTRY:
    case SE_NAMESPACE_PROC: {
        const SEprocedure& p = e.body.procedure;
        if (located) {
            sectionColumn(p.section);
            printAddress(Unsigned_Bits(p.addressHigh, p.addressLow));
            printAddress(Unsigned_Bits(p.sizeHigh, p.sizeLow));
            prologColumn(p.prologLength);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, p.type);
        nameColumn(p.linkageName);
        // The second line depends on the kind: a namespace procedure shows its namespace number
        // there, the other two show the demangled name.
        if (e.kind == SE_NAMESPACE_PROC)
            namespaceLine(p.namespaceId);
        else
            furtherLine(nameOrNoName(p.demangledName));
        break;
    }
    case SE_MEMBER_FUNCTION: {
        const SEmemberFunction& m = e.body.memberFunction;
        if (located) {
            sectionColumn(m.section);
            printAddress(Unsigned_Bits(m.addressHigh, m.addressLow));
            printAddress(Unsigned_Bits(m.sizeHigh, m.sizeLow));
            prologColumn(m.prologLength);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, m.type);
        std::printf("%*s%s\n", 2, "", nameOrNoName(m.linkageName));
        // The second line puts the class type directly under the function's own type, with the
        // demangled name beside it under the linkage name.
        blanks(2 * a + 36);
        typeColumn(reader, m.classType);
        nameColumn(m.demangledName);
        break;
    }
    case SE_AUTO: {
        const SEauto& v = e.body.autoVariable;
        if (located) {
            blanks(7);
            // The widening to long long carries the sign into the high word, so a frame offset of
            // -16 becomes 0xFFFFFFFFFFFFFFF0 before it is formatted as an address.
            printAddress(Unsigned_Bits(static_cast<unsigned long long>(static_cast<long long>(v.frameOffsetLow))));
            // Stands for the size and prolog columns, which a variable does not have; the same
            // filler serves the other kinds that show only an offset.
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, v.type);
        nameColumn(e.name);
        break;
    }
    case SE_STATIC:
    case SE_PUBLIC: {
        const SEstatic& s = e.body.staticVariable;
        if (located) {
            sectionColumn(s.section);
            printAddress(Unsigned_Bits(s.addressHigh, s.addressLow));
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, s.type);
        nameColumn(s.linkageName);
        // The demangled name gets a line only if it adds something: it must be non-empty and
        // differ in text from the linkage name. orEmpty is needed because strcmp must not get a
        // null linkage name.
        if (present(s.demangledName) && std::strcmp(s.demangledName, orEmpty(s.linkageName)) != 0)
            furtherLine(s.demangledName);
        break;
    }
    case SE_LABEL: {
        const SElabel& l = e.body.label;
        if (located) {
            sectionColumn(l.section);
            printAddress(Unsigned_Bits(l.addressHigh, l.addressLow));
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        nameColumn(e.name);
        break;
    }
    case SE_REGISTER:
        // The register name is right-aligned across the section and offset columns together, 7 + a
        // wide.
        std::printf("%*s", a + 7, orEmpty(e.body.registerVariable.registerName));
        blanks(a + 10);
        typeColumn(reader, e.body.registerVariable.type);
        nameColumn(e.name);
        break;
    case SE_CONSTANT:
        blanks(2 * a + 17);
        typeColumn(reader, e.body.constant.type);
        nameColumn(e.name);
        std::printf(" = (%s)\n", orEmpty(e.body.constant.value));
        break;
    case SE_TYPEDEF:
        blanks(2 * a + 17);
        typeColumn(reader, e.body.typeDefinition.type);
        nameColumn(e.name);
        break;
    case SE_MEMBER:
    case SE_MAP:
    case SE_SCOPED_AUTO:
    case SE_SCOPED_STATIC:
        // These kinds show a name only: 2a + 28 covers the 2a + 17 before the type, the type's 9
        // and the gap of 2.
        std::printf("%*s%s\n", 2 * a + 28, "", nameOrNoName(e.name));
        break;
    case SE_BASED: {
        const SEbased& b = e.body.based;
        if (located) {
            blanks(7);
            printAddress(Unsigned_Bits(b.offsetHigh, b.offsetLow));
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, b.type);
        nameColumn(e.name);
        // The base is printed with no node and level -1, so its level column stays blank and no
        // frame base line appears. The depth limit also ends a cycle: a based symbol that names
        // itself as base gives 17 lines, depths 0 to 16, and then stops without a message. The
        // text below is for a null base only, not for a chain cut short.
        if (b.base != nullptr && depth < kMaxBaseDepth)
            printSymbol(reader, nullptr, b.base, -1, depth + 1);
        else if (b.base == nullptr)
            std::printf("%*sNo Base symbol\n", 2 * a + 47, "");
        break;
    }
    case SE_TAG:
        blanks(2 * a + 17);
        typeColumn(reader, e.body.tag.type);
        nameColumn(e.name);
        if (present(e.body.tag.qualifiedName) && e.body.tag.qualifiedName != e.name)
            furtherLine(e.body.tag.qualifiedName);
        break;
    case SE_TABLE: {
        const SEtable& t = e.body.table;
        if (located) {
            sectionColumn(t.section);
            printAddress(Unsigned_Bits(t.addressHigh, t.addressLow));
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, t.type);
        nameColumn(e.name);
        break;
    }
    case SE_COMPONENT: {
        const SEcomponent& c = e.body.component;
        if (located) {
            blanks(7);
            printAddress(Unsigned_Bits(c.offsetHigh, c.offsetLow));
            blanks(a + 10);
        } else {
            noLocation(2 * a + 17);
        }
        typeColumn(reader, c.type);
        nameColumn(e.name);
        break;
    }
    case SE_NAMESPACE: {
        const SEnamespace& n = e.body.nameSpace;
        // word1 takes the section column; the 2a + 10 blanks then cover offset, size and prolog,
        // so the namespace number falls in the type column.
        std::printf("%*d", 7, static_cast<int>(n.word1));
        blanks(2 * a + 10);
        std::printf("%*d%*s%s\n", 9, static_cast<int>(n.namespaceId), 2, "", orEmpty(n.qualifiedName));
        break;
    }
    case SE_USING_DIRECTIVE:
        blanks(2 * a + 17);
        std::printf("%*d\n", 9, static_cast<int>(e.body.usingDirective.namespaceId));
        break;
    case SE_USING_DECLARATION:
        blanks(2 * a + 28);
        std::printf("%s\n", orEmpty(e.body.usingDeclaration.declaredName));
        namespaceLine(e.body.usingDeclaration.namespaceId);
        break;
    case SE_NAMESPACE_ALIAS:
        blanks(2 * a + 17);
        // The alias shows its own number in the type column; the namespace it stands for follows
        // on the "*NS" line.
        std::printf("%*d", 9, static_cast<int>(e.body.namespaceAlias.namespaceId));
        nameColumn(e.name);
        namespaceLine(e.body.namespaceAlias.targetId);
        break;
    case SE_ENUM_CONST: {
        const SEenumConst& c = e.body.enumConst;
        blanks(2 * a + 17);
        // The type is shown as its raw code, not through typeNameText, so a primitive appears here
        // as a number and not by name.
        std::printf("%*d", 9, static_cast<int>(c.type.code));
        if (present(e.name))
            std::printf("%*s%s = ", 2, "", e.name);
        else
            std::printf("%*s?? = ", 2, "");
        // The value is read through the enumerator item, which may be null; the line is then ended
        // with question marks.
        if (c.enumerator != nullptr)
            std::printf("%lld\n", enumeratorValue(*c.enumerator));
        else
            std::printf("????\n");
        break;
    }
    case SE_TOC_PTR:
        sectionColumn(e.body.tocPtr.section);
        printAddress(Unsigned_Bits(e.body.tocPtr.addressHigh, e.body.tocPtr.addressLow));
        std::printf("\n");
        break;
    case SE_TOC_ENTRY_PTR: {
        const SEtocEntryPtr& t = e.body.tocEntryPtr;
        sectionColumn(t.section);
        printAddress(Unsigned_Bits(t.addressHigh, t.addressLow));
        // Blanks out size (a), prolog (10) and type (9) in one go, as this kind has an offset and
        // a name but none of those.
        blanks(a + 10 + 9);
        nameColumn(e.name);
        if (present(t.name1)) furtherLine(t.name1);
        if (present(t.name2)) furtherLine(t.name2);
        break;
    }
    // Also catches kinds that kindName does not know, so an unexpected record still yields one
    // complete line.
    default:
        std::printf("%*s%s\n", 2 * a + 28, "", present(e.name) ? e.name : ">null<");
        break;
    }
    if (e.kind == SE_PROCEDURE || e.kind == SE_ENTRY || e.kind == SE_MEMBER_FUNCTION ||
        e.kind == SE_NAMESPACE_PROC) {
        // Comes after the switch so that the frame base follows the name lines of the function.
        // The entry's kind admits the symbol, but frameBaseOf then goes by the node's kind.
        const HSL_Register* frameBase = frameBaseOf(node);
        if (frameBase != nullptr) std::printf("%*sFrame Base = %s\n", 2 * a + 47, "", text(frameBase->name()));
    }
}

void printSymbol(const RDR_Object_Module_Reader& reader, const RDR_Symbol* node, const SYMBOL_ENTRY* e, int level,
                 int depth) {
    // Both forms take 10 columns, so lines with and without a level stay aligned.
    if (level >= 0)
        std::printf("   %*d  ", 5, level);
    else
        std::printf("   %*s  ", 5, "");
    // Must return here, since the kind, the columns and the flags are all read through e. The
    // width of 7 does not cut the longer message.
    if (e == nullptr) {
        std::printf("%-*s\n", 7, "***** Null Symbol!");
        return;
    }
    std::printf("%-*s%*s", 7, kindName(e->kind), 2, "");
    printColumns(reader, node, *e, depth);
    // Tested last, so the remark follows all further lines, including those of a printed base.
    if ((e->flags & SYMBOL_ENTRY::kCompilerGenerated) != 0)
        std::printf("%*s%s\n", 2 * addressWidth() + 47, "", "(Compiler Generated)");
}

void unitTitle(char* buffer, unsigned size, const char* title, int unitNumber) {
    // At least three digits are printed: unit 7 gives "SYMBOLS (007)", unit 1234 gives "SYMBOLS
    // (1234)". snprintf cuts the text at size instead of overrunning the buffer.
    std::snprintf(buffer, size, "%s (%3.3d)", title, unitNumber);
    printHeader(buffer);
}

const char* inclusionName(const RDR_File_Inclusion* inclusion) {
    // Either link may be missing; the listings and error messages then show an empty name.
    if (inclusion == nullptr || inclusion->_source_file == nullptr) return "";
    return orEmpty(inclusion->_source_file->_name.text());
}

// -1 marks a missing section in the listings and in the error text.
int sectionNumber(const RDR_Section* section) { return section != nullptr ? static_cast<int>(section->id) : -1; }

// A line is covered when a subsection of the unit (the last first) is in
// its section and holds its offset; one that is not goes to the error list.
void checkSubsection(const RDR_Compiled_Unit& unit, const List<const RDR_Subsection*>& subsections,
                     const RDR_Source_Line& line) {
    const RDR_Section* section = line._relative_location._section;
    const unsigned long long offset = line._relative_location._offset.value();
    // Counting down with i - 1 as the index keeps the unsigned counter from wrapping, and an empty
    // list goes straight to the report.
    for (unsigned i = subsections.count(); i > 0; --i) {
        const RDR_Subsection* s = subsections[i - 1];
        // Sections are matched by id, not by pointer. A line without a section matches no
        // subsection and is therefore always reported, with section -1.
        if (s == nullptr || s->section == nullptr || section == nullptr || s->section->id != section->id) continue;
        const unsigned long long start = s->offset.value();
        // The range is half open: start 0x100 with size 0x20 covers 0x11F but not 0x120, and size
        // 0 covers nothing. Testing start first keeps the subtraction from wrapping, and comparing
        // the difference avoids an overflow in start + size.
        if (start <= offset && offset - start < s->size.value()) return;
    }
    ErrorList::instance().addFormatted(
        "Line number not in subsection detected in CU %s for file inclusion %s at line %d, offset 0x%llx in section "
        "%d",
        text(unit.name().text()), inclusionName(line._file_location._file_inclusion),
        static_cast<int>(line._file_location._line_number), offset, sectionNumber(section));
}

}  // namespace

void printSymbolLine(const RDR_Object_Module_Reader& reader, const RDR_Symbol* node, const SYMBOL_ENTRY* entry,
                     int level) {
    // Starts at depth 0, so a based entry printed from outside gets the full allowance of base
    // lines.
    printSymbol(reader, node, entry, level, 0);
}

void dumpSymbols(int unitNumber, const RDR_Object_Module_Reader& reader) {
    static char title[32];
    unitTitle(title, sizeof title, "SYMBOLS", unitNumber);
    const int a = addressWidth();
    // These widths repeat those of printSymbol and printColumns and add up to 2a + 47 before
    // "name". A column changed in one place has to be changed in the others too.
    std::printf("%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s", 3, "", 5, "level", 2, "", 7, "rectype", 2, "", 7, "section", a,
                "offset", a, "size", 10, "prolog", 9, "type", 2, "");
    std::printf("%s\n", "name");
    printRule(2 * a + 56);
    // Depth first without recursion: trees may nest deeply. The path holds
    // the ancestors of the current node.
    int count = 0;
    std::vector<const RDR_Symbol*> path;
    const RDR_Symbol* node = reader.first_symbol_entry();
    while (node != nullptr) {
        // The number of ancestors on the path is the level, so a root prints 0. For roots A and E,
        // where A has children B and C and C has child D, the output is A 0, B 1, C 1, D 2, E 0.
        printSymbol(reader, node, node->symbol_entry(), static_cast<int>(path.size()), 0);
        ++count;
        const RDR_Symbol* next = node->first_child();
        if (next != nullptr) {
            // Only a node with children is pushed; its own sibling is looked up later, when its
            // subtree is done.
            path.push_back(node);
        } else {
            next = node->next_sibling();
            // Climbs until some ancestor has a sibling. The sibling must be read before the pop,
            // and the pop drops the level to that sibling's. After D in the example, C has none
            // and A gives E, leaving the path empty. If the path empties with no sibling found,
            // next stays null and the walk ends.
            while (next == nullptr && !path.empty()) {
                next = path.back()->next_sibling();
                path.pop_back();
            }
        }
        node = next;
    }
    Statistics& s = statistics();
    // The count covers the nodes visited, also those with a null entry; base symbols printed under
    // a based one are not counted. The total and the maximum build up over all units dumped.
    s.totalSymbols += count;
    if (count > s.maxSymbols) s.maxSymbols = count;
    if (count != 0) ++s.unitsWithSymbols;
}

void dumpLinesByNumber(int unitNumber, const RDR_Compiled_Unit& unit, const RDR_Object_Module_Reader& reader) {
    static char title[32];
    unitTitle(title, sizeof title, "LINE NUMBERS", unitNumber);
    const List<const RDR_Subsection*>& subsections = unit.subsections();
    const List<const RDR_File_Inclusion*>& inclusions = reader.file_inclusions();
    for (unsigned i = 0; i < inclusions.count(); ++i) {
        const RDR_File_Inclusion* inclusion = inclusions[i];
        if (inclusion == nullptr) continue;
        std::printf("%*sFile Inclusion : %s\n", 3, "", inclusionName(inclusion));
        List<const RDR_Source_Line*> lines;
        // Each inclusion gets a fresh list, so no lines carry over from the one before.
        reader.line_number_info(lines, *inclusion);
        for (unsigned k = 0; k < lines.count(); ++k) {
            const RDR_Source_Line* line = lines[k];
            if (line == nullptr) continue;
            std::printf("%*s   Line: %5d  Section: %2d  Offset: 0x%llx\n", 3, "",
                        static_cast<int>(line->_file_location._line_number),
                        sectionNumber(line->_relative_location._section), line->_relative_location._offset.value());
            // Checked against all subsections of the unit. With both line options set, the other
            // dump makes the same check again for the lines it lists.
            checkSubsection(unit, subsections, *line);
        }
    }
}

void dumpLinesByOffset(int unitNumber, const RDR_Compiled_Unit& unit, const RDR_Object_Module_Reader& reader) {
    static char title[32];
    unitTitle(title, sizeof title, "LINE NUMBERS", unitNumber);
    const List<const RDR_Subsection*>& subsections = unit.subsections();
    for (unsigned i = 0; i < subsections.count(); ++i) {
        const RDR_Subsection* s = subsections[i];
        if (s == nullptr) continue;
        // The end shown is offset + size, one past the last byte: offset 0x100 with size 0x20
        // prints 00000100 to 00000120. Only the low words are printed.
        std::printf("%*sSection : %2d  From Offset : %8.8X  To Offset : %8.8X\n", 3, "", sectionNumber(s->section),
                    s->offset.low(), Unsigned_Bits(s->offset.value() + s->size.value()).low());
        List<const RDR_Source_Line*> lines;
        reader.line_number_info(lines, *s);
        const RDR_File_Inclusion* previous = nullptr;
        for (unsigned k = 0; k < lines.count(); ++k) {
            const RDR_Source_Line* line = lines[k];
            if (line == nullptr) continue;
            const RDR_File_Inclusion* inclusion = line->_file_location._file_inclusion;
            // A heading is printed when the inclusion changes, so lines from A, A, B, A give three
            // headings. The k == 0 test is needed because previous starts as null: a first line
            // without an inclusion would otherwise get no heading.
            if (k == 0 || inclusion != previous)
                std::printf("%*s   File Inclusion : %s\n", 3, "", inclusionName(inclusion));
            previous = inclusion;
            std::printf("%*s      Line: %5d  Offset: 0x%llx\n", 3, "",
                        static_cast<int>(line->_file_location._line_number), line->_relative_location._offset.value());
            checkSubsection(unit, subsections, *line);
        }
    }
}

void dumpSourceFiles(int unitNumber, const RDR_Object_Module_Reader& reader) {
    static char title[32];
    unitTitle(title, sizeof title, "SOURCE FILES", unitNumber);
    const List<const RDR_Source_File*>& files = reader.source_files();
    // A null file is skipped, while a file without a name still prints a blank, indented line.
    for (unsigned i = 0; i < files.count(); ++i)
        if (files[i] != nullptr) std::printf("%*s%s\n", 3, "", orEmpty(files[i]->_name.text()));
}

void dumpUnits(const RDR_Module& module, const DumpOptions& options) {
    const RDR_Executable_Module_Reader* emr = module.executable_module_reader();
    if (emr == nullptr) return;
    const unsigned word = options.word;
    const bool limited = (word & DumpOptions::kObject) != 0;
    EncodedString wanted;
    if (limited)
        wanted = FileName(EncodedString(options.object.c_str(), EncodedString::kUTF8)).root().text();
    const List<const RDR_Compiled_Unit*>& units = emr->compiled_units();
    for (unsigned u = 0; u < units.count(); ++u) {
        const RDR_Compiled_Unit* unit = units[u];
        // Taken from the list position before any filter, so skipped units leave gaps and a unit
        // keeps its number whether or not the dump is limited.
        const int number = static_cast<int>(u + 1);
        if (unit == nullptr || unit->has_debug_information() == 0) continue;
        if (limited) {
            const EncodedString root = unit->base_name().root().text();
            // The lengths are compared first, so a mere prefix does not match and memcmp gets the
            // same length for both. The match is exact, including case.
            if (root.length() != wanted.length() ||
                std::memcmp(text(root), text(wanted), wanted.length()) != 0)
                continue;
        }
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing %s", text(unit->name().text()));
        const RDR_Object_Module_Reader* reader = unit->object_module_reader();
        if (reader == nullptr) continue;
        // The bits are independent, and the order of the dumps within a unit is fixed here
        // whatever the order of the options.
        if ((word & DumpOptions::kSymbols) != 0) dumpSymbols(number, *reader);
        if ((word & DumpOptions::kTypes) != 0) dumpTypes(number, *reader);
        if ((word & DumpOptions::kLinesByNumber) != 0) dumpLinesByNumber(number, *unit, *reader);
        if ((word & DumpOptions::kLinesByOffset) != 0) dumpLinesByOffset(number, *unit, *reader);
        if ((word & DumpOptions::kSourceFiles) != 0) dumpSourceFiles(number, *reader);
    }
}

}  // namespace symlist
