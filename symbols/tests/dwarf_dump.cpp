// symbols_dwarf_dump FILE
// Prints what the DWARF reader makes of an image, one record a line, fields
// separated by one tab, numbers in lowercase hexadecimal without prefix
// (those marked d in decimal), "-" for a field the record lacks:
//   unit <offset> <size> <language d> <version> <name>
//   die <offset> <depth d> <tag> <name>
//   line <unit> <section d> <offset> <line d> <file>
//   pub <unit> <F|V> <section d> <offset> <size> <name> <demangled>
//   var <unit> <name> <size d>
//   member <unit> <var> <member> <offset d> <bit offset d> <bits d>
//   base <unit> <var> <class> <offset d>
//   enum <unit> <var> <name> <value d>
//   sym <unit> <depth d> <kind d> <flags d> <section d> <offset> <size>
//       <prolog> <frame offset d> <register> <type> <name> <qualified>
// per kept unit in list order: the unit, its entries in walk order (offsets
// in ".debug_info"), its rows, its public functions and variables of
// ".debug_pubnames", its symbol tree depth first, then per auto, register,
// static, public or based symbol its type's size and the non-static data members
// (bit position "-" but for bit fields), bases ("-" for an offset computed
// at run time) and enumerators of its class, structure or enumeration type.
// symbols_dwarf_dump -unwind FILE
//   unwind <pc> <sp> <ra> <r31>   or   unwind <pc> none
// for every 4-byte pc of every FDE of ".debug_frame" in address order: the
// caller's stack pointer, return address and r31 unwound from a callee in
// which general register n holds 0x7F000000 + 0x100 * n, the return address
// 0x0BADBEEF is valid and memory holds at each 4-aligned address a the word
// a XOR 0x5A5A5A5A; "none" when the unwind answers none.
// symbols_dwarf_dump -load FILE
//   load <units d> <symbols d> <rows d> <types d>
// after reading, on the calling thread, every unit's link symbols and whole
// symbol tree, the export symbols and the global class tags: the units, the
// link symbols, tree nodes, export symbols and class tags together, the line
// rows and the distinct types the tree's symbols name.
// symbols_dwarf_dump -locations FILE
//   loc <die x> <begin x> <end x> <place>
// for each parameter or local whose location list holds several places,
// each entry of the list that covers code, with the place the reader gives
// at its first address: "auto <frame offset d>", "reg <register>", "based
// <frame offset d>" or "none".
// Exits 0 when it ran, 2 for a bad command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/critical_section.h"
#include "ppc/hsl_register.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_omr_type_table.h"
#include "symbols/dwarf/dwarf_symbol_tree.h"
#include "symbols/dwarf/dwarf_unwind_rules.h"
#include "symbols/dwarf/tests/frame_context.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/linux_cu.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/irdr_module.h"
#include "symbols/module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_source_line.h"
#include "symbols/tests/cxx_demangler.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: symbols_dwarf_dump [-unwind | -load | -locations] FILE\n");
    return 2;
}

const char* orDash(const char* text) { return text != nullptr && *text != 0 ? text : "-"; }

std::string hex(unsigned long long v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", v);
    return buffer;
}

std::string dec(long long v) { return std::to_string(v); }

void dumpEntries(const DWARF_OMR& omr, unsigned long long unitOffset) {
    const DebugInfo* start = omr.unitStart();
    const DebugInfo* end = omr.unitEnd();
    if (start == nullptr || omr.firstEntry() == nullptr) return;
    // The compile-unit entry follows the header (11 bytes, 23 in the 64-bit form).
    const bool wide = end - start >= 4 && start[0] == 0xff && start[1] == 0xff && start[2] == 0xff && start[3] == 0xff;
    DWARF_Cursor cursor(start + (wide ? 23 : 11), end);
    DWARF_Entry entry(omr);
    int depth = 0;
    while (!cursor.atEnd()) {
        if (*cursor.pos == 0) {
            ++cursor.pos;
            if (--depth <= 0) break;
            continue;
        }
        if (entry.gather(cursor) == 0) break;
        std::printf("die\t%s\t%d\t%x\t%s\n", hex(unitOffset + entry.offset()).c_str(), depth, entry.tag,
                    orDash(entry.name));
        if (entry.hasChildren) ++depth;
        else if (depth == 0) break;
    }
}

void dumpLines(const DWARF_OMR& omr, unsigned long long unitOffset) {
    for (const RDR_Source_Line* row : omr.source_lines()) {
        const RDR_File_Inclusion* inclusion = row->_file_location._file_inclusion;
        const char* file = inclusion != nullptr && inclusion->_source_file != nullptr
                               ? inclusion->_source_file->_name.text()
                               : nullptr;
        const RDR_Section* section = row->_relative_location._section;
        std::printf("line\t%s\t%s\t%s\t%u\t%s\n", hex(unitOffset).c_str(),
                    section != nullptr ? dec(section->id).c_str() : "-",
                    hex(row->_relative_location._offset.value()).c_str(), row->_file_location._line_number,
                    orDash(file));
    }
}

// The node's own kind; the other fields from the entry it answers (for a
// declared variable, that of its definition).
void dumpSymbol(const RDR_Symbol& symbol, unsigned long long unitOffset, int depth) {
    const SYMBOL_ENTRY* e = symbol.symbol_entry();
    if (e == nullptr) return;
    std::string section = "-", offset = "-", size = "-", prolog = "-", frame = "-", reg = "-", type = "-";
    const char* qualified = nullptr;
    const auto place = [&](unsigned int id, unsigned int high, unsigned int low) {
        if ((e->flags & SYMBOL_ENTRY::kNoLocation) != 0) return;
        section = dec(id);
        offset = hex(Unsigned_Bits(high, low).value());
    };
    switch (e->kind) {
        case SE_BLOCK:
            place(e->body.block.section, e->body.block.addressHigh, e->body.block.addressLow);
            if ((e->flags & SYMBOL_ENTRY::kNoLocation) == 0)
                size = hex(Unsigned_Bits(e->body.block.lengthHigh, e->body.block.lengthLow).value());
            break;
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC: {
            const SEprocedure& p = e->body.procedure;
            place(p.section, p.addressHigh, p.addressLow);
            if ((e->flags & SYMBOL_ENTRY::kNoLocation) == 0) {
                size = hex(Unsigned_Bits(p.sizeHigh, p.sizeLow).value());
                prolog = hex(p.prologLength);
            }
            qualified = p.demangledName;
            break;
        }
        case SE_MEMBER_FUNCTION: {
            const SEmemberFunction& m = e->body.memberFunction;
            place(m.section, m.addressHigh, m.addressLow);
            if ((e->flags & SYMBOL_ENTRY::kNoLocation) == 0) {
                size = hex(Unsigned_Bits(m.sizeHigh, m.sizeLow).value());
                prolog = hex(m.prologLength);
            }
            qualified = m.demangledName;
            break;
        }
        case SE_AUTO:
            frame = dec(e->body.autoVariable.frameOffsetLow);
            break;
        case SE_STATIC: case SE_PUBLIC:
            place(e->body.staticVariable.section, e->body.staticVariable.addressHigh,
                  e->body.staticVariable.addressLow);
            qualified = e->body.staticVariable.demangledName;
            break;
        case SE_REGISTER:
            reg = orDash(e->body.registerVariable.registerName);
            break;
        case SE_TAG:
            qualified = e->body.tag.qualifiedName;
            break;
        default:
            break;
    }
    if (e->kind == SE_PROCEDURE || e->kind == SE_MEMBER_FUNCTION) {
        const IRDR_FunctionSymbol* f = dynamic_cast<const IRDR_FunctionSymbol*>(&symbol);
        if (f != nullptr && f->frameBase() != nullptr) reg = orDash(reinterpret_cast<const char*>(static_cast<const unsigned char*>(f->frameBase()->name().convert(EncodedString::kUTF8))));
    }
    const _TYPE_INDEX* t = e->typeField();
    if (t != nullptr) type = hex(t->code);
    std::printf("sym\t%s\t%d\t%u\t%u\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", hex(unitOffset).c_str(), depth,
                symbol.nodeType(),
                e->flags, section.c_str(), offset.c_str(), size.c_str(), prolog.c_str(), frame.c_str(), reg.c_str(),
                type.c_str(), orDash(e->name), orDash(qualified));
}

// Depth first, each node before its children, as the dumper walks.
void dumpTree(const RDR_Symbol* root, unsigned long long unitOffset) {
    std::vector<std::pair<const RDR_Symbol*, int>> stack;
    if (root != nullptr) stack.emplace_back(root, 0);
    while (!stack.empty()) {
        const RDR_Symbol* s = stack.back().first;
        const int depth = stack.back().second;
        stack.pop_back();
        dumpSymbol(*s, unitOffset, depth);
        if (s->next_sibling() != nullptr) stack.emplace_back(s->next_sibling(), depth);
        if (s->first_child() != nullptr) stack.emplace_back(s->first_child(), depth + 1);
    }
}

// The record a type index names in its own table, null for a primitive.
const TYPE_ENTRY* recordAt(const _TYPE_INDEX& t) {
    if (t.table == nullptr) return nullptr;
    const RDR_Debug_Type* type = t.table->get_type(t.code);
    return type != nullptr ? type->type_entry() : nullptr;
}

// The record behind typedefs and qualifiers, at most 16 of them (a chain
// naming itself stops).
const TYPE_ENTRY* throughAliases(_TYPE_INDEX t) {
    const TYPE_ENTRY* e = recordAt(t);
    for (int i = 0; i < 16 && e != nullptr && e->NodeType == TE_USERDEF; ++i) e = recordAt(e->userdef.type);
    return e != nullptr && e->NodeType == TE_USERDEF ? nullptr : e;
}

void printMember(const std::string& prefix, const char* name, unsigned int offset, const _TYPE_INDEX& type) {
    const TYPE_ENTRY* t = recordAt(type);
    if (t != nullptr && t->NodeType == TE_BITSTRING)
        std::printf("member\t%s\t%s\t%u\t%u\t%u\n", prefix.c_str(), orDash(name), offset,
                    static_cast<unsigned int>(t->bitstring.offset), t->bitstring.numBits.low);
    else
        std::printf("member\t%s\t%s\t%u\t-\t-\n", prefix.c_str(), orDash(name), offset);
}

// member, base and enum lines of a variable's class, structure or
// enumeration type, in record order.
void dumpLayout(const std::string& prefix, const _TYPE_INDEX& type) {
    const TYPE_ENTRY* e = throughAliases(type);
    if (e == nullptr) return;
    if (e->NodeType == TE_CLASS) {
        const TYPE_ENTRY* list = recordAt(e->classType.itemList);
        for (const _TN_TYPELIST* c = list != nullptr ? list->list.first.types : nullptr; c != nullptr; c = c->next) {
            const TYPE_ENTRY* item = recordAt(c->type);
            if (item == nullptr) continue;
            if (item->NodeType == TE_BASECLASS) {
                const TYPE_ENTRY* base = throughAliases(item->baseclass.type);
                const char* name = base != nullptr && base->NodeType == TE_CLASS ? base->classType.name : nullptr;
                const std::string offset = (item->baseclass.flags & TNbaseclass::kOffsetExpression) != 0
                                               ? std::string("-")
                                               : dec(item->baseclass.offset.low);
                std::printf("base\t%s\t%s\t%s\n", prefix.c_str(), orDash(name), offset.c_str());
            } else if (item->NodeType == TE_CLASSMEMBER && (item->classmember.flags & TNclassmember::kStatic) == 0) {
                printMember(prefix, item->classmember.name, item->classmember.offset.low, item->classmember.type);
            }
        }
    } else if (e->NodeType == TE_STRUCTURE) {
        const TYPE_ENTRY* types = recordAt(e->structure.typeList);
        const TYPE_ENTRY* names = recordAt(e->structure.nameList);
        const _TN_TYPELIST* t = types != nullptr ? types->list.first.types : nullptr;
        const _TN_NAMELIST* n = names != nullptr ? names->list.first.names : nullptr;
        for (; t != nullptr && n != nullptr; t = t->next, n = n->next) printMember(prefix, n->name, n->offset.low, t->type);
    } else if (e->NodeType == TE_ENUM) {
        const TYPE_ENTRY* list = recordAt(e->enumType.ndxList);
        for (const _TN_INDEXLIST* c = list != nullptr ? list->list.first.indexes : nullptr; c != nullptr; c = c->next) {
            const long long v =
                static_cast<long long>((static_cast<unsigned long long>(c->valueHigh) << 32) | c->value.low);
            std::printf("enum\t%s\t%s\t%lld\n", prefix.c_str(), orDash(c->name), v);
        }
    }
}

// var per auto, register, static, public or based symbol: the size of its type;
// then the layout of that type.
void dumpVariables(const DWARF_OMR& omr, const RDR_Symbol* root, unsigned long long unitOffset) {
    CUL_Section_Hold lock(omr.getModuleMutex());
    std::vector<const RDR_Symbol*> stack;
    if (root != nullptr) stack.push_back(root);
    while (!stack.empty()) {
        const RDR_Symbol* s = stack.back();
        stack.pop_back();
        const SYMBOL_ENTRY* e = s->symbol_entry();
        const bool variable = e != nullptr && (e->kind == SE_AUTO || e->kind == SE_REGISTER ||
                                               e->kind == SE_STATIC || e->kind == SE_PUBLIC || e->kind == SE_BASED);
        if (variable && e->typeField() != nullptr) {
            std::printf("var\t%s\t%s\t%u\n", hex(unitOffset).c_str(), orDash(e->name),
                        omr.typeTable().get_type_size(*e->typeField()));
            dumpLayout(hex(unitOffset) + "\t" + orDash(e->name), *e->typeField());
        }
        if (s->next_sibling() != nullptr) stack.push_back(s->next_sibling());
        if (s->first_child() != nullptr) stack.push_back(s->first_child());
    }
}

void dumpPublic(const DWARF_OMR& omr, unsigned long long unitOffset) {
    CUL_Section_Hold lock(omr.getModuleMutex());
    const List<const RDR_Link_Symbol*>& functions = omr.__public_function_entries();
    const List<const RDR_Link_Symbol*>& variables = omr.__variable_entries();
    for (int kind = 0; kind < 2; ++kind) {
        for (const RDR_Link_Symbol* s : kind == 0 ? functions : variables) {
            std::printf("pub\t%s\t%c\t%u\t%s\t%s\t%s\t%s\n", hex(unitOffset).c_str(), kind == 0 ? 'F' : 'V',
                        s->section != nullptr ? s->section->id : 0u, hex(s->offset.value()).c_str(),
                        hex(s->size.value()).c_str(), orDash(s->name.text()), orDash(s->demangledName.text()));
        }
    }
}

void dumpUnwind(const RDR_Executable_Module_Reader& reader) {
    const ELF_Executable_Module_Reader* elf = dynamic_cast<const ELF_Executable_Module_Reader*>(&reader);
    const Dwarf_UnwindRules* rules = elf != nullptr ? elf->dwarf_UnwindRules() : nullptr;
    if (rules == nullptr) return;
    const Frame_Pattern_Context memory;
    const SearchArray<Dwarf_FDE>& fdes = rules->fdes();
    for (unsigned int i = 0; i < fdes.count(); ++i) {
        const unsigned long long start = fdes[i]->initialLocation();
        const unsigned long long end = start + fdes[i]->addressRange();
        for (unsigned long long pc = start; pc < end; pc += 4) {
            std::unique_ptr<HSL_Register_Context> callee = memory.callee(pc);
            std::unique_ptr<HSL_Register_Context> caller(rules->unwind(*callee, 0));
            if (caller == nullptr) {
                std::printf("unwind\t%s\tnone\n", hex(pc).c_str());
                continue;
            }
            std::printf("unwind\t%s\t%s\t%s\t%s\n", hex(pc).c_str(),
                        caller->stackPointerValid ? hex(caller->stackPointer.value()).c_str() : "-",
                        caller->returnAddressValid ? hex(caller->returnAddress.value()).c_str() : "-",
                        caller->isRegisterValid(31u) ? hex(caller->registerValue(31u)).c_str() : "-");
        }
    }
}

// What background reading reads for every unit (its link symbols, its whole
// symbol tree), plus the export symbols, the global class tags and every
// type a symbol names, all on this thread.
void dumpLoad(const RDR_Executable_Module_Reader& reader) {
    unsigned long long units = 0, symbols = 0, rows = 0;
    // Sorted once at the end: a tree node per reference costs more than the count.
    std::vector<std::pair<const RDR_Debug_Type_Table*, unsigned int>> types;
    for (const RDR_Compiled_Unit* unit : reader.compiled_units()) {
        ++units;
        List<const RDR_Link_Symbol*> links;
        reader.link_symbols(links, *unit);
        symbols += links.count();
        IRDR_Object_Module_Reader* omr = dynamic_cast<IRDR_Object_Module_Reader*>(unit->object_module_reader());
        if (omr == nullptr) continue;
        CUL_Section_Hold lock(omr->getModuleMutex());
        omr->__build_all_symbol_info();
        rows += omr->source_lines().count();
        std::vector<const RDR_Symbol*> stack;
        if (omr->first_symbol_entry() != nullptr) stack.push_back(omr->first_symbol_entry());
        while (!stack.empty()) {
            const RDR_Symbol* node = stack.back();
            stack.pop_back();
            ++symbols;
            const SYMBOL_ENTRY* e = node->symbol_entry();
            const _TYPE_INDEX* t = e != nullptr ? e->typeField() : nullptr;
            if (t != nullptr && t->table != nullptr && t->table->get_type(t->code) != nullptr)
                types.emplace_back(t->table, t->code);
            if (node->next_sibling() != nullptr) stack.push_back(node->next_sibling());
            if (node->first_child() != nullptr) stack.push_back(node->first_child());
        }
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    symbols += reader.export_symbols().count();
    for (const RDR_Symbol* tag = reader.globalDataSymbols(); tag != nullptr; tag = tag->next_sibling()) ++symbols;
    std::printf("load\t%llu\t%llu\t%llu\t%zu\n", units, symbols, rows, types.size());
}

std::string placeText(const SYMBOL_ENTRY& e) {
    if ((e.flags & SYMBOL_ENTRY::kNoLocation) != 0) return "none";
    const auto offset = [](const SEauto& a) {
        return dec(static_cast<long long>((static_cast<unsigned long long>(a.frameOffsetHigh) << 32) |
                                          static_cast<std::uint32_t>(a.frameOffsetLow)));
    };
    switch (e.kind) {
        case SE_AUTO: return "auto " + offset(e.body.autoVariable);
        case SE_REGISTER: return std::string("reg ") + orDash(e.body.registerVariable.registerName);
        case SE_BASED:
            if (e.body.based.base != nullptr && e.body.based.base->kind == SE_AUTO)
                return "based " + offset(e.body.based.base->body.autoVariable);
            return "none";
        default: return "none";
    }
}

void dumpLocations(const RDR_Executable_Module_Reader& reader) {
    for (const RDR_Compiled_Unit* unit : reader.compiled_units()) {
        const LINUX_CU* cu = dynamic_cast<const LINUX_CU*>(unit);
        DWARF_OMR* omr = cu != nullptr ? dynamic_cast<DWARF_OMR*>(unit->object_module_reader()) : nullptr;
        if (omr == nullptr) continue;
        CUL_Section_Hold lock(omr->getModuleMutex());
        std::vector<const RDR_Symbol*> stack;
        if (omr->first_symbol_entry() != nullptr) stack.push_back(omr->first_symbol_entry());
        while (!stack.empty()) {
            const RDR_Symbol* node = stack.back();
            stack.pop_back();
            if (node->next_sibling() != nullptr) stack.push_back(node->next_sibling());
            if (node->first_child() != nullptr) stack.push_back(node->first_child());
            const SYMBOL_ENTRY* e = node->symbol_entry();
            if (e == nullptr) continue;
            std::vector<std::pair<unsigned long long, unsigned long long>> ranges;
            omr->symbolTree()->listRanges(*e, ranges);
            const unsigned long long die = cu->unitOffset() + static_cast<const IRDR_SymbolEntry*>(node)->offset();
            for (const auto& r : ranges)
                std::printf("loc\t%s\t%s\t%s\t%s\n", hex(die).c_str(), hex(r.first).c_str(), hex(r.second).c_str(),
                            placeText(*omr->symbol_entry_at(*e, Unsigned_Bits(r.first))).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool unwind = argc == 3 && std::string(argv[1]) == "-unwind";
    const bool load = argc == 3 && std::string(argv[1]) == "-load";
    const bool locations = argc == 3 && std::string(argv[1]) == "-locations";
    if (unwind || load || locations) {
        argv[1] = argv[2];
        argc = 2;
    }
    if (argc != 2 || argv[1][0] == '-') return usage();
    registerCxxDemangler();
    // Everything is read here, in order: no reading ahead on the background thread.
    setenv("VXR_DBG_BACKGROUND_READ", "no", 1);
    // The reader's code is linked in: the module comes from its module
    // reader, not through the plug-in's entries.
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    RDR_Module_Reference module;
    {
        CUL_Section_Hold lock(modules->listLock());
        module = RDR_Module_Reference(modules->module(CUL_File_Name(EncodedString(argv[1], EncodedString::kUTF8)), -1));
    }
    const RDR_Executable_Module_Reader* reader = !module.isNull() ? module->executable_module_reader() : nullptr;
    if (reader == nullptr) return 0;
    if (unwind) {
        dumpUnwind(*reader);
        return 0;
    }
    if (load) {
        dumpLoad(*reader);
        return 0;
    }
    if (locations) {
        dumpLocations(*reader);
        return 0;
    }
    for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
        const LINUX_CU* cu = dynamic_cast<const LINUX_CU*>(unit);
        if (cu == nullptr) continue;
        const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
        if (omr == nullptr) continue;
        const unsigned long long unitOffset = cu->unitOffset();
        {
            CUL_Section_Hold lock(omr->getModuleMutex());
            std::printf("unit\t%s\t%s\t%u\t%x\t%s\n", hex(unitOffset).c_str(), hex(cu->unitSize()).c_str(),
                        static_cast<unsigned int>(omr->__language()), omr->version(),
                        orDash(unit->name().text()));
            dumpEntries(*omr, unitOffset);
        }
        dumpLines(*omr, unitOffset);
        dumpPublic(*omr, unitOffset);
        dumpTree(omr->first_symbol_entry(), unitOffset);
        dumpVariables(*omr, omr->first_symbol_entry(), unitOffset);
    }
    return 0;
}
