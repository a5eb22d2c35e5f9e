/*
 * Prints the module-wide tables of one RDR_Module to standard output. The heading comes first,
 * then the executable reader is fetched; without one a table ends there, except that dumpModule
 * still shows names and timestamp. Link symbols of all kinds go through linkSymbolTable, and the
 * global and export dumps finish with dumpDataSymbols. Units are numbered from 1 throughout, so an
 * index in one table can be looked up in another. Widths follow is64Bit, which must be set
 * beforehand.
 */
#include "tools/symlist/module_dumps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/relocatable_location.h"
#include "foundation/time_date_stamp.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"
#include "tools/symlist/dump_format.h"

namespace symlist {

namespace {

const RDR_Executable_Module_Reader* readerOf(const RDR_Module& module) { return module.executable_module_reader(); }

// The label is padded to 15 characters so that the equals signs line up. The value goes to %s and
// must not be null.
void labelLine(const char* label, const char* value) { std::printf("%*s%-*s=  %s\n", 3, "", 15, label, value); }

const char* languageName(unsigned language) {
    switch (language) {
    case 0: return "";
    case 1: return "C";
    case 2: return "CPP";
    case 3: return "Quarl";
    case 4: return "PL/I";
    case 5: return "Tolvar";
    case 6: return "CBL";
    case 10: return "JAVA";
    case 11: return "FTN";
    case 129: return "ASM";
    default: return "????";
    }
}

const char* unitEncodingName(int encoding) {
    switch (encoding) {
    case 0: return "Native";
    case 1: return "UTF8";
    case 2: return "UTF8CK";
    default: return "Unknown";
    }
}

// The table of link symbols; the heading comes with index 0 or 1.
void linkSymbolTable(int index, const List<const RDR_Link_Symbol*>& symbols) {
    const int a = addressWidth();
    // Callers pass unit numbers counted from 1, so the calls for units 2 and up continue the table
    // that unit 1 opened, even if unit 1 has no symbols. Index 0 is for a table made by a single
    // call.
    if (index < 2) {
        std::printf("%*s%*s%*s%*s%*s%*s%s\n", 3, "", 5, "index", 10, "section", a, "offset", 10, "size", 3, "",
                    "name");
        // The columns before the name take 5+10+18+10+3 = 46 characters, or 38 with 10-wide
        // offsets, and 12 more go under the name.
        printRule(is64Bit ? 58 : 50);
    }
    // Where the name column starts, counting the three leading blanks: 3+5+10+18+10+3 = 49, or 41
    // in the 32-bit layout. It changes together with the widths of the row below.
    const int nameColumn = is64Bit ? 49 : 41;
    for (unsigned i = 0; i < symbols.count(); ++i) {
        const RDR_Link_Symbol* l = symbols[i];
        // -1 stands for a symbol without a section.
        std::printf("   %*d%*d", 5, index, 10, l->section != nullptr ? static_cast<int>(l->section->id) : -1);
        if (is64Bit)
            std::printf("%*.16llX", 18, l->offset.value());
        else
            std::printf("%*.8llX", 10, l->offset.value());
        // Sizes show their low 32 bits in both layouts, so this column stays 10 wide.
        std::printf("%*.8X", 10, l->size.low());
        const char* printed[3] = {nullptr, nullptr, nullptr};
        const char* names[3] = {l->name.text(), l->demangledName.text(), l->baseName.text()};
        unsigned count = 0;
        // Prints the link, demangled and base names in that order, leaving out null and empty
        // ones. The first one printed ends the current row; each further one gets a line of its
        // own, indented to the name column.
        for (unsigned n = 0; n < 3; ++n) {
            const char* name = names[n];
            if (name == nullptr || *name == 0) continue;
            bool same = false;
            // This compares pointers, not characters: a name that shares its storage with an
            // earlier one is dropped, but equal text stored elsewhere is printed again.
            for (unsigned k = 0; k < n; ++k)
                if (names[k] == name) same = true;
            if (same) continue;
            if (count == 0)
                std::printf("%*s%s\n", 3, "", name);
            else
                std::printf("%*s%s\n", nameColumn, "", name);
            printed[count++] = name;
        }
        // No name has ended the row yet, so this supplies the line break as well.
        if (count == 0) std::printf("<null>\n");
    }
}

// Finds the unit by identity with a linear search and returns its number from 1, the same as in
// the compiled unit table; 0 means that it is not in the list.
int unitPosition(const RDR_Executable_Module_Reader& reader, const RDR_Compiled_Unit* unit) {
    const List<const RDR_Compiled_Unit*>& units = reader.compiled_units();
    for (unsigned i = 0; i < units.count(); ++i)
        if (units[i] == unit) return static_cast<int>(i + 1);
    return 0;
}

}  // namespace

void dumpModule(const RDR_Module& module) {
    printHeader("MODULE");
    labelLine("name", text(module.name().text()));
    labelLine("base name", text(module.base_name().text()));
    const CUL_Time_Date_Stamp* stamp = module.time_date_stamp();
    if (stamp == nullptr)
        std::printf("%*sno timestamp\n", 3, "");
    else
        std::printf("%*s%-*s=  %d/%02d/%02d  %02d:%02d:%02d\n", 3, "", 15, "timestamp", static_cast<int>(stamp->year()),
                    static_cast<int>(stamp->month()), static_cast<int>(stamp->day()), static_cast<int>(stamp->hour()),
                    static_cast<int>(stamp->minutes()), static_cast<int>(stamp->seconds()));
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    labelLine("is stripped", reader->is_stripped() != 0 ? "yes" : "no");
    labelLine("is shared lib", reader->is_shared_library() != 0 ? "yes" : "no");
    switch (reader->emrSymbolEncoding()) {
    case 0: std::printf("%*sSymbol name encoding = Native\n", 3, ""); break;
    case 1: std::printf("%*sSymbol name encoding = UTF8\n", 3, ""); break;
    case 2: std::printf("%*sSymbol name encoding = UTF8(Conditional)\n", 3, ""); break;
    default: std::printf("%*sSymbol name encoding = Unknown\n", 3, ""); break;
    }
    // The line is left open here; each branch below adds the value and the line break.
    // printAddress brings two leading blanks, which lines it up with the labelLine values.
    std::printf("%*s%-*s=", 3, "", 15, "entry point");
    const CUL_Relocatable_Location* entry = reader->entry_point();
    if (entry == nullptr) {
        std::printf("  none\n");
    } else {
        const RDR_Section* section = reader->get_section(entry->section());
        if (section != nullptr) {
            printAddress(Unsigned_Bits(section->virtualAddress.value() + entry->offset().value()));
            std::printf("\n");
        } else {
            std::printf("  ????  +");
            printAddress(entry->offset());
            std::printf("\n");
        }
    }
    const List<EncodedString*>& strings = reader->getMoravelData();
    if (strings.count() != 0) {
        std::printf("\n%*s%d Moravel compiler string%s present:\n", 3, "", static_cast<int>(strings.count()),
                    strings.count() == 1 ? "" : "s");
        for (unsigned i = 0; i < strings.count(); ++i)
            std::printf("%*s  \"%s\"\n", 3, "", strings[i] != nullptr ? text(*strings[i]) : "");
    }
}

void dumpSections(const RDR_Module& module) {
    printHeader("SECTIONS");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const List<const RDR_Section*>& sections = reader->sections();
    // The first pass finds the longest name, since the name column has to be sized before the
    // heading is printed; 4 is the length of the word "name".
    int w = 4;
    for (unsigned i = 0; i < sections.count(); ++i) {
        const char* name = sections[i]->name.text();
        const int length = name != nullptr ? static_cast<int>(std::strlen(name)) : 0;
        if (length > w) w = length;
    }
    const int a = addressWidth();
    // The heading takes two rows: "word", "virtual" and "file" stand above "size", "address" and
    // "offset". Both rows must keep the same widths as the data rows.
    std::printf("%*s%*s%*s%*s%*s%*s%*s%*s", 3, "", w, "", 6, "", 7, "", 7, "word", a, "", a, "virtual", a, "");
    std::printf("%*s\n", a, "file ");
    std::printf("%*s%*s%*s%*s%*s%*s%*s%*s", 3, "", w, "name", 6, "id", 7, "type", 7, "size", a, "offset", a,
                "address", a, "size");
    std::printf("%*s\n", a, "offset");
    // The id, type and word size columns take 6+7+7 = 20, and four address columns add 72 or 40,
    // which makes 92 or 60 beside the name width.
    printRule(w + (is64Bit ? 92 : 60));
    for (unsigned i = 0; i < sections.count(); ++i) {
        const RDR_Section* s = sections[i];
        // The flags are independent, so letters can combine: a value of 3 gives "CD". With none of
        // the three bits set the type is "?".
        std::string type;
        if ((s->flags & 1) != 0) type += "C";
        if ((s->flags & 2) != 0) type += "D";
        if ((s->flags & 4) != 0) type += "I";
        if (type.empty()) type = "?";
        std::printf("   %*s%*d%*s%*d", w, s->name.text() != nullptr ? s->name.text() : "", 6,
                    static_cast<int>(s->id), 7, type.c_str(), 7, static_cast<int>(s->wordSize));
        printAddress(s->baseOffset);
        printAddress(s->virtualAddress);
        printAddress(s->size);
        // A file offset of zero is shown as blanks, not as an address.
        if (s->fileOffset.value() != 0) {
            printAddress(s->fileOffset);
            std::printf("\n");
        } else {
            std::printf("%10s\n", "");
        }
    }
}

void dumpCompiledUnits(const RDR_Module& module) {
    printHeader("COMPILED UNITS");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const int a = addressWidth();
    std::printf("%*s%*s%*s%*s%*s%*s%*s%*s%*s%s\n", 3, "", 5, "index", 10, "section", a, "offset", a, "size", 7, "lang",
                9, "version", 9, "encoding", 3, "", "name");
    // The fixed columns take 5+10+7+9+9+3 = 43, and 12 more go under the name; the two address
    // columns are added to that.
    printRule(2 * a + 55);
    const List<const RDR_Compiled_Unit*>& units = reader->compiled_units();
    for (unsigned u = 0; u < units.count(); ++u) {
        const RDR_Compiled_Unit* unit = units[u];
        const int number = static_cast<int>(u + 1);
        const char* name = text(unit->name().text());
        const List<const RDR_Subsection*>& subsections = unit->subsections();
        // A unit without subsections still gets a row with its number and name, so the numbering
        // has no gaps.
        if (subsections.count() == 0) {
            std::printf("%*s%*d%*s%*s%*s%*s%*s%*s%*s%s\n", 3, "", 5, number, 10, "", a, "", a, "", 7, "", 9, "", 9, "", 3,
                        "", name);
            continue;
        }
        // A unit may have no object reader; language and version then stay blank.
        const RDR_Object_Module_Reader* unitReader = unit->object_module_reader();
        const char* language = unitReader != nullptr ? languageName(unitReader->language()) : "";
        // Kept in a local because text() returns a pointer and not a copy, and the rows below use
        // it.
        const ByteString version = unitReader != nullptr ? unitReader->debug_version_name() : ByteString();
        const char* encoding = unitEncodingName(static_cast<int>(unit->symbolNameEncoding()));
        char numberText[16];
        // The number is made into text so that the same %*s can leave the column blank on later
        // rows. The array hides the numberText function inside this loop.
        std::snprintf(numberText, sizeof numberText, "%d", number);
        for (unsigned i = 0; i < subsections.count(); ++i) {
            const RDR_Subsection* s = subsections[i];
            // Only the first subsection's row carries number, language, version and name; the
            // encoding is repeated on each row.
            const bool first = i == 0;
            std::printf("%*s%*s%*d", 3, "", 5, first ? numberText : "", 10,
                        s->section != nullptr ? static_cast<int>(s->section->id) : -1);
            if (is64Bit)
                std::printf("%*.16llX%*.16llX", 18, s->offset.value(), 18, s->size.value());
            else
                std::printf("%*.8X%*.8X", 10, s->offset.low(), 10, s->size.low());
            std::printf("%*s%*s", 7, first ? language : "", 9, first ? text(version) : "");
            std::printf("%*s", 9, encoding);
            std::printf("%*s%s\n", 3, "", first ? name : "");
        }
    }
}

void dumpPublicSymbols(const RDR_Module& module) {
    printHeader("PUBLIC SYMBOLS");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const List<const RDR_Compiled_Unit*>& units = reader->compiled_units();
    // The call for unit 1 prints the column heading, so a module without units shows the title
    // alone.
    for (unsigned u = 0; u < units.count(); ++u) linkSymbolTable(static_cast<int>(u + 1), units[u]->link_symbols());
}

void dumpGlobalVariables(const RDR_Module& module) {
    printHeader("GLOBAL VARIABLES");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const List<const RDR_Compiled_Unit*>& units = reader->compiled_units();
    for (unsigned u = 0; u < units.count(); ++u)
        linkSymbolTable(static_cast<int>(u + 1), units[u]->global_variables());
    dumpDataSymbols(module, 1);
}

void dumpExportSymbols(const RDR_Module& module) {
    printHeader("EXPORT SYMBOLS");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const List<const RDR_Export_Symbol*>& exports = reader->export_symbols();
    List<const RDR_Link_Symbol*> links;
    // Exports without a link symbol are left out of this table.
    for (unsigned i = 0; i < exports.count(); ++i)
        if (exports[i]->linkSymbol != nullptr) links.appendItems(&exports[i]->linkSymbol, 1);
    // Everything goes out in one call with index 0, so the column heading appears even if the list
    // is empty, and each row shows 0 in its index column.
    linkSymbolTable(0, links);
    dumpDataSymbols(module, 0);
}

void dumpFunctionEntries(const RDR_Module& module) {
    printHeader("FUNCTION ENTRIES");
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const List<const RDR_Compiled_Unit*>& units = reader->compiled_units();
    for (unsigned u = 0; u < units.count(); ++u)
        linkSymbolTable(static_cast<int>(u + 1), units[u]->function_entries(0));
}

// A nonzero global selects the reader's global symbols, 0 the exported ones. Besides listing the
// nodes it checks the shape of the tree: a SE_TOC_ENTRY_PTR must be a childless child of a
// SE_TOC_PTR, and other kinds must have no parent. A breach is marked on an extra line below the
// node and is not added to the ErrorList.
void dumpDataSymbols(const RDR_Module& module, int global) {
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    if (reader == nullptr) return;
    const char* label = global != 0 ? "GLOBAL" : "EXPORTED";
    std::printf("\n\n");
    std::printf("   %s XMR symbols in module %s\n", label, text(module.name().text()));
    std::printf("   %s\n", std::string(76, '-').c_str());
    const RDR_Symbol* root = global != 0 ? reader->globalDataSymbols() : reader->exportedDataSymbols();
    if (root == nullptr) {
        std::printf("    ---- No symbols ----\n");
        return;
    }
    std::printf("   %-16.16s Name\n", "Symbol Type");
    std::printf("   ---------------- ---------------- -------------------------------------------\n");
    for (const RDR_Symbol* node = root; node != nullptr; node = node->get_next_symbol()) {
        const SYMBOL_ENTRY* e = node->symbol_entry();
        // A node without an entry is skipped, and the loop header still moves on to the next one.
        if (e == nullptr) continue;
        const char* name = e->name != nullptr ? e->name : "";
        const RDR_Symbol* parent = node->parent();
        switch (e->kind) {
        case SE_LINK_SYMBOL:
        case SE_EXPORT_SYMBOL: {
            // %-16.16s both pads and cuts to 16 characters, so a long name cannot shift the
            // columns.
            std::printf("   %-16.16s %-16.16s", e->kind == SE_LINK_SYMBOL ? "SE_LINK_SYMBOL" : "SE_EXPORT_SYMBOL", name);
            // The unit is taken from the entry only after the symbol has resolved.
            if (reader->resolveSymbol(*e) == nullptr) {
                std::printf("     %-24.24s\n", "Unresolved");
            } else {
                const RDR_Compiled_Unit* unit = e->body.linkSymbol.unit;
                const int position = unitPosition(*reader, unit);
                // The unit is dereferenced only if it was found in the reader's list; otherwise
                // the number prints as 000 and the name stays empty.
                std::printf(" CU: %3.3d %-24.24s\n", position,
                            position != 0 ? text(unit->base_name().text()) : "");
            }
            break;
        }
        case SE_TOC_PTR:
            // This kind shows "--" in the name column. Its address is stored as two halves, joined
            // here into one 64-bit offset.
            std::printf("   %-16.16s %-16.16s Section: %d  Offset: 0x%llx\n", "SE_TOC_PTR", "--",
                        static_cast<int>(e->body.tocPtr.section),
                        Unsigned_Bits(e->body.tocPtr.addressHigh, e->body.tocPtr.addressLow).value());
            break;
        case SE_TOC_ENTRY_PTR: {
            const SEtocEntryPtr& t = e->body.tocEntryPtr;
            std::printf("   %-16.16s %-16.16s Section: %d  Offset: 0x%llx  %s  %s\n", "SE_TOC_ENTRY_PTR", name,
                        static_cast<int>(t.section), Unsigned_Bits(t.addressHigh, t.addressLow).value(),
                        t.name1 != nullptr ? t.name1 : "", t.name2 != nullptr ? t.name2 : "");
            // The parent's entry may itself be missing, so it is tested before its kind is read.
            if (parent == nullptr)
                std::printf("   %-16.16s %s", "", " *** NOT A CHILD ***\n");
            else if (parent->symbol_entry() == nullptr || parent->symbol_entry()->kind != SE_TOC_PTR)
                std::printf("   %-16.16s %s", "", " *** NOT A CHILD of a SE_TOC_PTR node ***\n");
            if (node->first_child() != nullptr) std::printf("   %-16.16s %s", "", " *** HAS CHILD NODES ***\n");
            break;
        }
        default:
            // The number is padded with zeros to nine digits: kind 99 prints as 000000099.
            std::printf("   Type = %9.9d %-16.16s **** TYPE INVALID ***\n", static_cast<int>(e->kind), name);
            break;
        }
        // Standing after the switch, this check also covers nodes of an invalid type.
        if (e->kind != SE_TOC_ENTRY_PTR && parent != nullptr)
            std::printf("   %-16.16s %s", "", " *** A CHILD NODE! ***\n");
    }
}

}  // namespace symlist
