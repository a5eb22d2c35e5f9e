// Modules, parts and entries of a process over the real symbol reader
// plug-in: cross-compiled fixtures placed at a load bias in a toy process,
// checked against readelf's units and symbols, objdump's code labels and
// c++filt's names (the files beside each fixture).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/changes/dplx_module_packet.h"
#include "engine/changes/dplx_part_packet.h"
#include "engine/changes/tests/other_packet_doubles.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcc_scope_contents.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/requests/remote_entry_search.h"
#include "engine/requests/remote_part_open.h"
#include "foundation/message.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_scope_node.h"
#include "engine/session/dplx_stack_frame.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

// Until the stack manager exists: its process is the one a test names.
namespace {
DPLX_Process* stackProcess = nullptr;
}  // namespace
DPLX_Process& DPLX_Stack_Manager::process() const { return *stackProcess; }

namespace {

std::string fixturePath(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string str(const EncodedString& s) {
    const char* t = static_cast<const char*>(s);
    return t != nullptr ? t : "";
}

// What the binutils said of a fixture.
struct Oracle {
    struct Function {
        std::string name;
        unsigned long long address;  // of the code (a 64-bit descriptor's dot label)
        unsigned long long size;
    };
    std::vector<std::string> units;  // readelf's DWARF unit names
    std::vector<Function> functions;
    std::set<std::string> demangled;

    explicit Oracle(const std::string& fixture) {
        std::ifstream in(fixture + ".parts");
        std::map<std::string, unsigned long long> labels;
        std::vector<Function> symbols;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "unit") {
                units.push_back(line.substr(5));
            } else if (kind == "func") {
                Function f;
                std::string value, size;
                words >> f.name >> value >> size;
                f.address = std::stoull(value, nullptr, 16);
                f.size = std::stoull(size, nullptr, 0);
                symbols.push_back(f);
            } else if (kind == "label") {
                std::string name, address;
                words >> name >> address;
                labels[name] = std::stoull(address, nullptr, 16);
            } else if (kind == "demangled") {
                demangled.insert(line.substr(10));
            }
        }
        std::set<std::string> seen;
        for (Function f : symbols) {
            if (!seen.insert(f.name).second) continue;
            if (labels.count("." + f.name) != 0) f.address = labels["." + f.name];
            functions.push_back(f);
        }
    }
    // The reader names a unit by its file's root (no directory, no extension).
    // The reader's qualified name (no namespace, no blanks) ends one of
    // c++filt's names after a "::".
    bool demangles(const std::string& qualified) const {
        auto squeeze = [](std::string t) {
            std::string out;
            for (char c : t)
                if (c != ' ') out += c;
            return out;
        };
        const std::string q = squeeze(qualified);
        for (const std::string& d : demangled) {
            const std::string full = squeeze(d);
            if (full == q) return true;
            if (full.size() > q.size() + 2 && full.compare(full.size() - q.size(), q.size(), q) == 0 &&
                full.compare(full.size() - q.size() - 2, 2, "::") == 0)
                return true;
        }
        return false;
    }
    bool hasUnit(const std::string& root) const {
        for (std::string u : units) {
            u = u.substr(u.rfind('/') + 1);
            if (u.substr(0, u.rfind('.')) == root) return true;
        }
        return false;
    }
};

// A toy process with a session's process object over the language
// services' process; modules are placed at a bias.
struct Rig {
    Rig() {
        usl = new USL_Process(dsl, nullptr);
        session.processCreated(*usl, 1);
        process = session.process();
    }
    ~Rig() {
        usl->process_removed(DSL_Process_Event_Handler::kEnded);
        for (Loaded_Module* m : loaded) dsl.toy_space().remove_module(m);
    }
    Loaded_Module* load(const std::string& path, unsigned long long bias, int main = 1) {
        RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(es(path)));
        EXPECT_FALSE(module.isNull()) << path;
        if (module.isNull()) return nullptr;
        Loaded_Module* copy = new Loaded_Module(dsl.toy_space(), module, main, Unsigned_Bits(bias));
        for (const RDR_Section* section : module->executable_module_reader()->sections())
            if (section->notLoaded == 0) copy->add_section(new Loaded_Section(dsl.toy_space(), Unsigned_Bits(bias), *section));
        dsl.toy_space().add_module(copy);
        dsl.module_added(*copy);
        loaded.push_back(copy);
        return copy;
    }
    void unload(Loaded_Module* copy) {
        for (size_t i = 0; i < loaded.size(); ++i)
            if (loaded[i] == copy) loaded.erase(loaded.begin() + static_cast<long>(i));
        dsl.toy_space().remove_module(copy);
    }
    DPLX_Part_Manager& manager() { return process->partManager(); }
    // The part of the first module whose unit has that base name.
    DPLX_Part* part(const std::string& baseName) {
        for (DPLX_Part* p : module(0)->parts())
            if (str(p->baseName().text()) == baseName) return p;
        return nullptr;
    }
    DPLX_Module* module(size_t i) { return manager().modules()[static_cast<unsigned>(i)]; }
    std::unique_ptr<DSL_Absolute_Location> at(unsigned long long address) {
        return std::unique_ptr<DSL_Absolute_Location>(dsl.toy_space().make_location(Unsigned_Bits(address)));
    }

    toy::Process dsl;
    DPLX_Session session{true};
    USL_Process* usl;
    DPLX_Process* process;
    std::vector<Loaded_Module*> loaded;
};

constexpr unsigned long long kBias = 0x10000000;

struct Fixture {
    const char* name;
    bool cxx;
};

class Parts : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        path = fixturePath(GetParam().name);
        oracle.reset(new Oracle(path));
        ASSERT_FALSE(oracle->units.empty()) << path;
        copy = rig.load(path, kBias);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(rig.manager().modules().count(), 1u);
        module = rig.module(0);
    }
    // The part and entry of the function in a part with debug information;
    // null when its code lies in none.
    DPLX_Entry* entryOf(const Oracle::Function& f) {
        std::unique_ptr<DSL_Absolute_Location> where = rig.at(f.address + kBias);
        DPLX_Part* part = rig.manager().partAt(*where, 0);
        if (part == nullptr || !part->hasDebugInformation()) return nullptr;
        return part->entryAtLocation(*where);
    }

    Rig rig;
    std::string path;
    std::unique_ptr<Oracle> oracle;
    Loaded_Module* copy = nullptr;
    DPLX_Module* module = nullptr;
};

TEST_P(Parts, OnePartPerUnitWithCodeAndSymbolTableExactlyForDwarfUnits) {
    const RDR_Executable_Module_Reader& reader = module->uslModule()->reader();
    unsigned withCode = 0;
    for (const RDR_Compiled_Unit* unit : reader.compiled_units())
        if (unit != nullptr && unit->subsections().count() != 0) ++withCode;
    ASSERT_EQ(module->parts().count(), withCode);
    EXPECT_EQ(module->id(), 1u);
    unsigned dwarfParts = 0;
    for (unsigned i = 0; i < module->parts().count(); ++i) {
        DPLX_Part* part = module->parts()[i];
        SCOPED_TRACE(str(part->name().text()) + " " + str(part->baseName().text()));
        EXPECT_EQ(part->id(), i + 1);
        EXPECT_EQ(rig.manager().partById(i + 1), part);
        EXPECT_EQ(str(part->baseName().text()), str(part->compiledUnit()->base_name().text()));
        const bool dwarf = oracle->hasUnit(str(part->baseName().text()));
        EXPECT_EQ((part->flags() & DPLX_Part::kSymbolTbl) != 0, dwarf);
        EXPECT_EQ(part->flags() & 0xFD, 0xA8u);
        if (dwarf) ++dwarfParts;
    }
    EXPECT_EQ(dwarfParts, oracle->units.size());
    EXPECT_EQ(module->flags(), DPLX_Module::kEntryNew | DPLX_Module::kHasParts | DPLX_Module::kHasDebugData);
    // Bounds of the part ids.
    EXPECT_EQ(module->partById(0), nullptr);
    EXPECT_EQ(module->partById(withCode + 1), nullptr);
    EXPECT_EQ(rig.manager().partById(withCode + 1), nullptr);
}

TEST_P(Parts, EntriesAreTheFunctionsWithTheirSizesAndRanges) {
    unsigned found = 0;
    for (const Oracle::Function& f : oracle->functions) {
        DPLX_Entry* entry = entryOf(f);
        if (entry == nullptr) continue;
        SCOPED_TRACE(f.name);
        ++found;
        // The function among the entry's duplicates.
        DPLX_Entry* member = entry;
        while (member != nullptr && member->functionEntry()->address().value() != kBias + f.address)
            member = member->nextDuplicate();
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->id(), entry->id());
        const bool cxx = f.name.compare(0, 2, "_Z") == 0;
        EXPECT_EQ(str(cxx ? member->linkName() : member->baseName()), f.name);
        if (cxx) {
            EXPECT_TRUE(oracle->demangles(str(member->qualifiedName()))) << str(member->qualifiedName());
        }
        EXPECT_EQ(member->usl()->reader_record().size.value(), f.size);
        // First and last byte, and one past.
        std::unique_ptr<DSL_Absolute_Location> first = rig.at(kBias + f.address);
        std::unique_ptr<DSL_Absolute_Location> last = rig.at(kBias + f.address + f.size - 1);
        std::unique_ptr<DSL_Absolute_Location> past = rig.at(kBias + f.address + f.size);
        EXPECT_TRUE(member->containsLocation(*first));
        EXPECT_TRUE(member->containsLocation(*last));
        DPLX_Part* part = entry->part();
        if (entry->nextDuplicate() == nullptr) {
            EXPECT_NE(part->entryAtLocation(*past), entry);
        }
        // The module-relative forms.
        std::unique_ptr<CUL_Relocatable_Location> start(first->relocatable_location());
        std::unique_ptr<CUL_Relocatable_Location> end(last->relocatable_location());
        ASSERT_TRUE(start && end);
        EXPECT_TRUE(member->contains(*start));
        EXPECT_TRUE(member->contains(*end));
        EXPECT_EQ(rig.manager().entryAt(*start), entry);
        // The closest start at or below an address.
        DPLX_Entry* closest = part->closestEntry(*start);
        ASSERT_NE(closest, nullptr);
        if (member == entry) {
            EXPECT_EQ(closest->usl()->reader_record().offset.value(), start->offset().value());
        }
        DPLX_Entry* belowEnd = part->closestEntry(*end);
        ASSERT_NE(belowEnd, nullptr);
        if (member == entry) {
            EXPECT_GE(belowEnd->usl()->reader_record().offset.value(), start->offset().value());
        }
        EXPECT_LE(belowEnd->usl()->reader_record().offset.value(), end->offset().value());
        EXPECT_EQ(rig.manager().entryById(entry->id()), entry);
        // 64 bits apart is no address of the function.
        const CUL_Relocatable_Location high(start->module(), start->section(),
                                            Unsigned_Bits(start->offset().value() + (1ull << 32)));
        EXPECT_FALSE(entry->contains(high));
    }
    EXPECT_GT(found, 1u);
    // Ids of one part run on; parts take their runs in the order asked.
    for (DPLX_Part* part : module->parts()) {
        const List<DPLX_Entry*>& entries = part->entries(1);
        for (unsigned i = 1; i < entries.count(); ++i) EXPECT_EQ(entries[i]->id(), entries[i - 1]->id() + 1);
    }
}

TEST_P(Parts, ResetLocationsFollowsAReloadAtAnotherBias) {
    DPLX_Entry* entry = nullptr;
    for (const Oracle::Function& f : oracle->functions)
        if ((entry = entryOf(f)) != nullptr) break;
    ASSERT_NE(entry, nullptr);
    const unsigned long long before = entry->functionEntry()->address().value();
    entry->context();
    // A second copy of the same module at another bias.
    RDR_Module_Reference reader = RDR_Module::module(CUL_File_Name(es(path)));
    std::unique_ptr<Loaded_Module> again(new Loaded_Module(rig.dsl.toy_space(), reader, 1, Unsigned_Bits(2 * kBias)));
    for (const RDR_Section* section : reader->executable_module_reader()->sections())
        if (section->notLoaded == 0)
            again->add_section(new Loaded_Section(rig.dsl.toy_space(), Unsigned_Bits(2 * kBias), *section));
    module->reload(again.get());
    EXPECT_EQ(module->loadedModule(), again.get());
    ASSERT_NE(entry->functionEntry(), nullptr);
    EXPECT_EQ(entry->functionEntry()->address().value(), before + kBias);
    EXPECT_EQ(entry->context().partId, entry->part()->id());
    module->reload(copy);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Parts,
                         testing::Values(Fixture{"usl_lines32", false}, Fixture{"usl_lines64", false},
                                         Fixture{"usl_lib32.so", true}, Fixture{"usl_lib64.so", true},
                                         Fixture{"parts_lib32.so", true}, Fixture{"parts_lib64.so", true}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Entry searches in the C++ library: plain names, overloads, qualified
// names with and without their parameter lists, letter case.
class Searches : public testing::TestWithParam<const char*> {};

TEST_P(Searches, FindEntriesByBaseAndQualifiedName) {
    Rig rig;
    const std::string path = fixturePath(GetParam());
    ASSERT_NE(rig.load(path, kBias, 0), nullptr);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    const Oracle oracle(path);
    // The reader's qualified names are c++filt's without the namespace.
    for (const char* q : {"area(int)", "area(int,int)", "Square::Square(int)"}) EXPECT_TRUE(oracle.demangles(q)) << q;
    struct Case {
        const char* name;
        int exact;
        std::set<std::string> qualified;
    };
    const std::vector<Case> cases = {
        {"area", 1, {"area(int)", "area(int,int)"}},
        {"AREA", 0, {"area(int)", "area(int,int)"}},
        {"AREA", 1, {}},
        {"area(int,int)", 1, {"area(int,int)"}},
        {"AREA(INT)", 0, {"area(int)"}},
        {"area(long)", 1, {}},
        {"Square::Square", 1, {"Square::Square(int)"}},
        {"Square(int)", 1, {"Square::Square(int)"}},
        {"Square(long)", 1, {}},
        {"Shape_count", 1, {"Shape_count(void)"}},
        {"nothing_of_that_name", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List<DPLX_Entry*> out;
        part->findEntries(out, es(c.name), c.exact, 0);
        std::set<std::string> got;
        for (DPLX_Entry* e : out) got.insert(str(e->qualifiedName()));
        EXPECT_EQ(got, c.qualified);
        EXPECT_EQ(out.count(), c.qualified.size());
    }
    // Through the manager a part is searched when its link symbols hold the
    // name (the reader's C++ link symbols carry only the mangled names).
    List<DPLX_Entry*> plain;
    rig.manager().findEntries(plain, es("Shape_count"), 1);
    ASSERT_EQ(plain.count(), 1u);
    EXPECT_EQ(plain[0]->part(), part);
    List<DPLX_Entry*> mangled;
    rig.manager().findEntries(mangled, es("_ZN6shapes4areaEi"), 1);
    EXPECT_EQ(mangled.count(), 0u);
    List<DPLX_Entry*> none;
    rig.manager().findEntries(none, es("no_such_function"), 1);
    EXPECT_EQ(none.count(), 0u);
    // The constructor emitted twice is one entry with a duplicate of its id.
    List<DPLX_Entry*> constructors;
    part->findEntries(constructors, es("Square"), 1, 0);
    ASSERT_EQ(constructors.count(), 1u);
    DPLX_Entry* square = constructors[0];
    ASSERT_NE(square->nextDuplicate(), nullptr);
    EXPECT_EQ(square->nextDuplicate()->id(), square->id());
    EXPECT_EQ(square->nextDuplicate()->nextDuplicate(), nullptr);
    // Either address finds the entry.
    for (DPLX_Entry* e = square; e != nullptr; e = e->nextDuplicate()) {
        std::unique_ptr<DSL_Absolute_Location> start(e->functionEntry()->clone());
        EXPECT_EQ(part->entryAtLocation(*start), square);
    }
    EXPECT_NE(square->functionEntry()->address(), square->nextDuplicate()->functionEntry()->address());
}

INSTANTIATE_TEST_SUITE_P(Libraries, Searches, testing::Values("parts_lib32.so", "parts_lib64.so"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 11);
                         });


// A reader of CHANGED_INFO buffers written for the test: big-endian words,
// strings behind 16-bit lengths, the items of a buffer.
struct Packet {
    std::string b;
    unsigned u8(unsigned o) const { return o < b.size() ? static_cast<unsigned char>(b[o]) : 0xFFFFFFFFu; }
    unsigned u16(unsigned o) const { return u8(o) << 8 | u8(o + 1); }
    unsigned u32(unsigned o) const { return u16(o) << 16 | u16(o + 2); }
    std::string text(unsigned o) const {
        if (o == 0 || o + 2 > b.size()) return "<none>";
        return b.substr(o + 2, u16(o));
    }
    unsigned type() const { return u32(4); }
    unsigned count() const { return u32(16); }
    std::vector<unsigned> items() const {
        if (count() == 1) return {20};
        std::vector<unsigned> out;
        for (unsigned i = 0; i < count(); ++i) out.push_back(u32(20 + 4 * i));
        return out;
    }
};

struct ModuleItem {
    unsigned flags, id;
    std::string name, fullName;
    unsigned partCount;
};
ModuleItem moduleItem(const Packet& p, unsigned o) {
    return ModuleItem{p.u8(o), p.u32(o + 1), p.text(p.u32(o + 5)), p.text(p.u32(o + 9)), p.u32(o + 13)};
}

struct FileRecord {
    unsigned recordLength, start, end, sourceFile, baseName, attributes;
};
struct ViewRecord {
    unsigned files, prefix, attributes;
    std::vector<FileRecord> records;
};
struct PartItem {
    unsigned id, flags, language, views, nameOffset, fileOffset, path, module;
    ViewRecord view[3];
    unsigned end;  // after the view records
};
PartItem partItem(const Packet& p, unsigned o) {
    PartItem item{p.u16(o), p.u8(o + 2), p.u8(o + 3), p.u32(o + 4), p.u32(o + 8), p.u32(o + 12), p.u32(o + 16),
                  p.u32(o + 20), {}, 0};
    o += 24;
    for (ViewRecord& v : item.view) {
        v.files = p.u16(o);
        v.prefix = p.u8(o + 2);
        v.attributes = p.u8(o + 4);
        EXPECT_EQ(p.u8(o + 3), 0u);
        EXPECT_EQ(p.u8(o + 5), 0u);
        o += 6;
        for (unsigned r = 0; r < (v.files == 0 ? 1 : v.files); ++r, o += 22)
            v.records.push_back(FileRecord{p.u32(o), p.u32(o + 4), p.u32(o + 8), p.u32(o + 12), p.u32(o + 16), p.u8(o + 20)});
    }
    item.end = o;
    return item;
}

// The buffers of the packet of that change bit, taken from the processor.
std::vector<Packet> changes(DPLX_Session& session, unsigned bit) {
    List<DPLX_Command_String*> out;
    session.commandProcessor().appendChangePackets(out, bit);
    std::vector<Packet> got;
    for (DPLX_Command_String* b : out) {
        got.push_back(Packet{std::string(reinterpret_cast<const char*>(b->data()), b->length())});
        delete b;
    }
    return got;
}
std::vector<ModuleItem> moduleItems(DPLX_Session& session) {
    std::vector<ModuleItem> out;
    for (const Packet& p : changes(session, Command_Processor::kModuleChange)) {
        EXPECT_EQ(p.type(), 12u);
        for (unsigned o : p.items()) out.push_back(moduleItem(p, o));
    }
    return out;
}
std::vector<std::pair<PartItem, std::string>> partItems(DPLX_Session& session) {
    std::vector<std::pair<PartItem, std::string>> out;
    for (const Packet& p : changes(session, Command_Processor::kPartChange)) {
        EXPECT_EQ(p.type(), 1u);
        for (unsigned o : p.items()) {
            const PartItem item = partItem(p, o);
            out.emplace_back(item, p.text(item.nameOffset));
        }
    }
    return out;
}

std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Big-endian bytes for the exact forms.
struct Bytes {
    std::string b;
    Bytes& word(unsigned w) {
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(w >> shift);
        return *this;
    }
    Bytes& half(unsigned h) {
        b += static_cast<char>(h >> 8);
        b += static_cast<char>(h);
        return *this;
    }
    Bytes& byte(unsigned c) {
        b += static_cast<char>(c);
        return *this;
    }
    Bytes& text(const std::string& t) {
        half(static_cast<unsigned>(t.size()));
        b += t;
        return *this;
    }
};

const char* const kProgram = "usl_lines32";
const char* const kLibrary = "usl_lib32.so";

TEST(ModuleChanges, NewModulesAndPartsAtTheStopThenAChangeThenAnUnload) {
    Rig rig;
    const std::string program = fixturePath(kProgram), library = fixturePath(kLibrary);
    rig.load(program, kBias);
    Loaded_Module* lib = rig.load(library, 2 * kBias, 0);
    ASSERT_EQ(rig.manager().modules().count(), 2u);
    DPLX_Module* first = rig.module(0);
    DPLX_Module* second = rig.module(1);
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(second->id(), 2u);
    // Part ids run on across modules.
    EXPECT_EQ(second->parts()[0]->id(), first->parts()[first->parts().count() - 1]->id() + 1);
    // Nothing is reported before the stop.
    EXPECT_TRUE(moduleItems(rig.session).empty());
    rig.manager().processModuleChanges();
    const std::vector<ModuleItem> items = moduleItems(rig.session);
    ASSERT_EQ(items.size(), 2u);
    // Last to first.
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[0].name, baseOf(library));
    EXPECT_EQ(items[0].fullName, library);
    EXPECT_EQ(items[0].flags, 0x4Cu);
    EXPECT_EQ(items[0].partCount, 0u);
    EXPECT_EQ(items[1].id, 1u);
    EXPECT_EQ(items[1].name, baseOf(program));
    EXPECT_EQ(items[1].flags, 0x4Cu);
    // Every part of both, the library's first, each module's last part first.
    const auto parts = partItems(rig.session);
    ASSERT_EQ(parts.size(), first->parts().count() + second->parts().count());
    const unsigned prefix = 2 + 2 * rig.dsl.addr_size();
    for (size_t i = 0; i < parts.size(); ++i) {
        const PartItem& item = parts[i].first;
        DPLX_Part* part = rig.manager().partById(item.id);
        ASSERT_NE(part, nullptr);
        SCOPED_TRACE(parts[i].second);
        EXPECT_EQ(parts[i].second, str(part->baseName().text()));
        EXPECT_EQ(item.module, part->module()->id());
        EXPECT_EQ(item.flags, 0xA8u | (part->hasDebugInformation() ? 2u : 0u));
        EXPECT_EQ(item.language, 0u);  // no source list yet
        EXPECT_EQ(item.views, 3u);
        EXPECT_EQ(item.fileOffset, 0u);
        EXPECT_EQ(item.path, 0u);
        EXPECT_EQ(item.view[0].files, 0u);
        EXPECT_EQ(item.view[0].prefix, 5u);
        EXPECT_EQ(item.view[0].attributes, part->hasDebugInformation() ? 0x80u : 0u);
        EXPECT_EQ(item.view[1].prefix, prefix);
        EXPECT_EQ(item.view[1].attributes, 0x80u);
        EXPECT_EQ(item.view[2].prefix, 0u);
        // The part name right behind the view records.
        EXPECT_EQ(item.nameOffset, item.end);
        // The packet cleared the new and changed bits.
        EXPECT_EQ(part->flags() & 0x28, 0u);
    }
    EXPECT_EQ(parts.front().first.module, 2u);
    EXPECT_EQ(parts.front().first.id, second->parts()[second->parts().count() - 1]->id());
    // A change later: the module without its new bit, byte for byte.
    rig.manager().reportModule(second);
    const std::vector<Packet> again = changes(rig.session, Command_Processor::kModuleChange);
    ASSERT_EQ(again.size(), 1u);
    Bytes item;
    item.byte(0x0C).word(2).word(20 + 17).word(20 + 17 + 2 + static_cast<unsigned>(baseOf(library).size())).word(0);
    item.text(baseOf(library)).text(library);
    Bytes whole;
    whole.word(0).word(12).word(20 + static_cast<unsigned>(item.b.size())).word(1).word(1);
    EXPECT_EQ(again[0].b, whole.b + item.b);
    // Unloaded after the report: one module item with 0x20, one deleted
    // item per part; the ids are gone.
    std::vector<unsigned> libraryParts;
    for (DPLX_Part* p : second->parts()) libraryParts.push_back(p->id());
    rig.unload(lib);
    EXPECT_EQ(rig.manager().partById(libraryParts[0]), nullptr);
    rig.manager().processModuleChanges();
    const std::vector<ModuleItem> unloaded = moduleItems(rig.session);
    ASSERT_EQ(unloaded.size(), 1u);
    EXPECT_EQ(unloaded[0].flags, 0x2Cu);
    EXPECT_EQ(unloaded[0].id, 2u);
    EXPECT_EQ(unloaded[0].fullName, library);
    const auto deleted = partItems(rig.session);
    ASSERT_EQ(deleted.size(), libraryParts.size());
    for (const auto& d : deleted) {
        EXPECT_EQ(d.first.flags & 0x18, 0x18u);
        EXPECT_EQ(d.first.language, 0u);
        EXPECT_EQ(d.first.module, 2u);
        for (const ViewRecord& v : d.first.view) {
            EXPECT_EQ(v.files + v.prefix + v.attributes, 0u);
            ASSERT_EQ(v.records.size(), 1u);
            EXPECT_EQ(v.records[0].recordLength + v.records[0].start + v.records[0].end, 0u);
        }
        // The name right behind the view records.
        EXPECT_EQ(d.first.nameOffset, d.first.end);
    }
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    EXPECT_EQ(rig.manager().moduleById(2), nullptr);
    for (unsigned id : libraryParts) EXPECT_EQ(rig.manager().partById(id), nullptr);
    // Loaded again: new module and part ids.
    rig.load(library, 2 * kBias, 0);
    EXPECT_EQ(rig.module(1)->id(), 3u);
    EXPECT_GT(rig.module(1)->parts()[0]->id(), libraryParts.back());
}

TEST(ModuleChanges, AModuleUnloadedBeforeItsFirstStopIsNeverReported) {
    Rig rig;
    Loaded_Module* lib = rig.load(fixturePath(kLibrary), kBias, 0);
    rig.unload(lib);
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    EXPECT_EQ(rig.module(0)->state(), DPLX_Module::kDropped);
    // Loaded again before the stop: reported once, as the new module.
    rig.load(fixturePath(kLibrary), kBias, 0);
    rig.manager().processModuleChanges();
    const std::vector<ModuleItem> items = moduleItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[0].flags & 0x60, 0x40u);
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    for (const auto& p : partItems(rig.session)) EXPECT_EQ(p.first.module, 2u);
    EXPECT_EQ(rig.manager().latestModuleTimestamp(), nullptr);
}

TEST(ModuleChanges, PartAtMakesADisassemblyPartOnlyWhenAskedAndWhereAPartLacksDebugInformation) {
    Rig rig;
    std::unique_ptr<DSL_Absolute_Location> outside = rig.at(0x100);
    // No module, no part.
    EXPECT_EQ(rig.manager().partAt(*outside, 1), nullptr);
    EXPECT_TRUE(rig.manager().partsForFile(FileName(es("lines_main.c"))).count() == 0);
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Module* module = rig.module(0);
    rig.manager().processModuleChanges();
    moduleItems(rig.session);
    partItems(rig.session);
    const unsigned parts = module->parts().count();
    const unsigned lastId = module->parts()[parts - 1]->id();
    EXPECT_EQ(rig.manager().partAt(*outside, 0), nullptr);
    EXPECT_EQ(module->parts().count(), parts);
    DPLX_Part* made = rig.manager().partAt(*outside, 1);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->asDisassemblyPart(), nullptr);
    EXPECT_EQ(made->id(), lastId + 1);
    EXPECT_EQ(made->module(), module);
    EXPECT_EQ(str(made->name().text()), std::string(kProgram) + ":" + std::to_string(parts + 1));
    EXPECT_EQ(rig.manager().disassemblyPartCount(), 1u);
    EXPECT_EQ(module->partById(lastId + 1), made);
    EXPECT_EQ(rig.manager().partById(lastId + 1), made);
    // Found again without a second part.
    EXPECT_EQ(rig.manager().partAt(*outside, 1), made);
    EXPECT_EQ(rig.manager().partAt(*outside, 0), made);
    // The module was reported: it and the part are reported now.
    const std::vector<ModuleItem> modules = moduleItems(rig.session);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].flags & 0x40, 0u);
    const auto items = partItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first.id, made->id());
    EXPECT_EQ(items[0].first.flags, 0xA8u);
    EXPECT_EQ(items[0].second, str(made->name().text()));
    // Verified again at each stop while such parts live.
    made->verifyPart();
    EXPECT_NE(made->flags() & DPLX_Part::kVerified, 0u);
    rig.manager().clearDisassemblyVerified();
    EXPECT_EQ(made->flags() & DPLX_Part::kVerified, 0u);
    // The next disassembly-only part takes the next id.
    std::unique_ptr<DSL_Absolute_Location> elsewhere = rig.at(0x200);
    DPLX_Part* next = rig.manager().partAt(*elsewhere, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id(), lastId + 2);
}

TEST(ModuleChanges, PartsForFileByBaseNameUntilTheModuleGoes) {
    Rig rig;
    const std::string lib = fixturePath("parts_lib32.so");
    EXPECT_EQ(rig.manager().partsForFile(es("parts_shape.h")).count(), 0u);
    Loaded_Module* copy = rig.load(lib, kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    for (const char* name : {"parts_shape.h", "parts_lib.cpp", "/elsewhere/parts_lib.cpp"}) {
        SCOPED_TRACE(name);
        List<DPLX_Part*>& found = rig.manager().partsForFile(es(name));
        ASSERT_EQ(found.count(), 1u);
        EXPECT_EQ(found[0], part);
    }
    EXPECT_EQ(rig.manager().partsForFile(es("no_such_file.c")).count(), 0u);
    // A second module with the same sources adds its part.
    rig.load(fixturePath("parts_lib64.so"), 4 * kBias, 0);
    EXPECT_EQ(rig.manager().partsForFile(es("parts_shape.h")).count(), 2u);
    rig.unload(copy);
    ASSERT_EQ(rig.manager().partsForFile(es("parts_shape.h")).count(), 1u);
    EXPECT_NE(rig.manager().partsForFile(es("parts_shape.h"))[0], part);
}

TEST(ModuleChanges, VerifiedPartWithTwoSourceViewsAndItsStrings) {
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    part->verifyPart();
    ASSERT_EQ(part->sourceViewCount(), 2u);
    part->disassembly();
    rig.manager().reportPart(part);
    const auto items = partItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    const PartItem& item = items[0].first;
    EXPECT_EQ(item.flags, 0xEAu);
    EXPECT_EQ(item.language, static_cast<unsigned>(DPLX_Engine::languageId(static_cast<int>(part->language()))));
    EXPECT_NE(item.language, 0u);
    EXPECT_EQ(item.view[0].files, 2u);
    EXPECT_EQ(item.view[0].attributes, 0x80u);
    ASSERT_EQ(item.view[0].records.size(), 2u);
    EXPECT_EQ(item.view[1].files, 1u);
    ASSERT_EQ(item.view[1].records.size(), 1u);
    EXPECT_EQ(item.view[1].records[0].attributes, 0xC0u);
    EXPECT_EQ(item.view[1].records[0].start, 1u);
    EXPECT_EQ(item.view[2].files, 0u);
    // Strings in order: part name, primary file, then view 2's file and base
    // name, then view 1's.
    const std::vector<unsigned> order = {item.nameOffset, item.fileOffset, item.view[0].records[1].sourceFile,
                                         item.view[0].records[1].baseName, item.view[0].records[0].sourceFile,
                                         item.view[0].records[0].baseName};
    EXPECT_EQ(order[0], item.end);
    for (size_t i = 1; i < order.size(); ++i) EXPECT_GT(order[i], order[i - 1]) << i;
    EXPECT_EQ(item.view[1].records[0].sourceFile, item.nameOffset);
    EXPECT_EQ(item.view[1].records[0].baseName, item.nameOffset);
    for (const FileRecord& r : item.view[0].records) EXPECT_EQ(r.attributes & 0x20, 0x20u);
}

TEST(ModuleChanges, ABufferHoldsAtMost256PartItems) {
    Rig rig;
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Part* part = rig.module(0)->parts()[0];
    DPLX_Part_Packet packet(rig.session);
    for (int i = 0; i < 300; ++i) packet.add_packet_item(part);
    List<DPLX_Command_String*> out;
    packet.buildStrings(out);
    ASSERT_EQ(out.count(), 2u);
    std::vector<Packet> buffers;
    for (DPLX_Command_String* b : out) {
        buffers.push_back(Packet{std::string(reinterpret_cast<const char*>(b->data()), b->length())});
        delete b;
    }
    EXPECT_EQ(buffers[0].count(), 256u);
    EXPECT_EQ(buffers[1].count(), 44u);
    for (const Packet& b : buffers) {
        EXPECT_EQ(b.u32(12), 300u);
        EXPECT_EQ(b.u32(8), b.b.size());
        // Every item the same.
        const std::vector<unsigned> at = b.items();
        for (unsigned o : at) EXPECT_EQ(partItem(b, o).id, part->id());
    }
}

// A module whose file is a symbolic link shows the link and where it leads;
// a chain of links deeper than the resolver follows keeps the loaded name.
TEST(ModuleNames, SymbolicLinksInTheDisplayName) {
    char pattern[] = "/tmp/vxr_links_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string target = fixturePath(kLibrary);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(target.c_str(), resolved), nullptr);
    const std::string link = dir + "/libshort.so";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string chain = target;
    std::vector<std::string> made{link};
    for (int i = 0; i < 12; ++i) {
        const std::string next = dir + "/chain" + std::to_string(i) + ".so";
        ASSERT_EQ(symlink(chain.c_str(), next.c_str()), 0);
        made.push_back(next);
        chain = next;
    }
    {
        Rig rig;
        rig.load(link, kBias, 0);
        rig.load(chain, 2 * kBias, 0);
        ASSERT_EQ(rig.manager().modules().count(), 2u);
        EXPECT_EQ(str(rig.module(0)->displayName().text()), link + "->" + resolved);
        EXPECT_EQ(str(rig.module(1)->displayName().text()), chain);
        rig.manager().processModuleChanges();
        const std::vector<ModuleItem> items = moduleItems(rig.session);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].fullName, link + "->" + resolved);
        EXPECT_EQ(items[1].name, "libshort.so");
        EXPECT_EQ(items[0].fullName, chain);
    }
    for (const std::string& f : made) unlink(f.c_str());
    rmdir(dir.c_str());
}


// Requests over the rig's session: the request bytes, the reply read back.
Packet reply(DPLX_Command& command) {
    std::unique_ptr<DPLX_Command_String> r(command.buildReply());
    return Packet{std::string(reinterpret_cast<const char*>(r->data()), r->length())};
}
std::string message(const Packet& p) { return p.u32(12) == 0 ? "" : p.text(p.u32(12)); }
std::string catalog(int n) { return str(CUL_Message(n).text()); }

// Request buffers that outlive the commands read from them.
struct Requests {
    std::vector<std::unique_ptr<DPLX_Command_String>> held;
    DPLX_Command_String& operator()(const std::string& bytes) {
        held.emplace_back(new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()),
                                                  reinterpret_cast<const unsigned char*>(bytes.data())));
        return *held.back();
    }
};
std::string searchRequest(unsigned partId, const std::string& name, unsigned entryId, unsigned type) {
    Bytes b;
    b.word(10).word(0).half(partId).word(name.empty() ? 0 : 19).word(entryId).byte(type);
    if (!name.empty()) b.text(name);
    Bytes whole;
    whole.word(10).word(static_cast<unsigned>(b.b.size()));
    return whole.b + b.b.substr(8);
}
std::string openRequest(unsigned moduleId, const std::string& file) {
    Bytes b;
    b.word(17).word(static_cast<unsigned>(16 + 2 + file.size())).word(moduleId).word(16).text(file);
    return b.b;
}

struct Record {
    unsigned id;
    std::string name, qualified;
    unsigned zero;
    unsigned partId, view, file, line;
};
std::vector<Record> records(const Packet& p) {
    const unsigned n = p.u32(24);
    std::vector<unsigned> at;
    if (n == 1) at.push_back(28);
    for (unsigned i = 0; i < n && n >= 2; ++i) at.push_back(p.u32(28 + 4 * i));
    std::vector<Record> out;
    for (unsigned o : at)
        out.push_back(Record{p.u32(o), p.text(p.u32(o + 4)), p.text(p.u32(o + 8)), p.u32(o + 12), p.u16(o + 16),
                             p.u16(o + 18), p.u32(o + 20), p.u32(o + 24)});
    return out;
}

// addr2line's line at each row address of a fixture.
std::map<unsigned long long, int> addr2line(const std::string& fixture) {
    std::map<unsigned long long, int> out;
    std::ifstream in(fixture + ".addr2line");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t'), colon = line.rfind(':');
        if (tab == std::string::npos || colon == std::string::npos || colon < tab) continue;
        const std::string number = line.substr(colon + 1, line.find(' ', colon) - colon - 1);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        out[std::stoull(line.substr(0, tab), nullptr, 16)] = std::stoi(number);
    }
    return out;
}

class EntrySearch : public testing::TestWithParam<const char*> {};

TEST_P(EntrySearch, OneEntryByNameAtAddr2linesLine) {
    Requests req;
    Rig rig;
    const std::string path = fixturePath(GetParam());
    rig.load(path, kBias);
    const Oracle oracle(path);
    const std::map<unsigned long long, int> lines = addr2line(path);
    unsigned checked = 0;
    for (const char* name : {"main", "sum_to", "util_scale"}) {
        SCOPED_TRACE(name);
        RemoteEntrySearch command(req((searchRequest(0, name, 0, 0))), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 0u);
        EXPECT_EQ(message(p), "");
        ASSERT_EQ(p.u32(24), 1u);
        const std::vector<Record> found = records(p);
        ASSERT_EQ(found.size(), 1u);
        DPLX_Entry* entry = rig.manager().entryById(found[0].id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(found[0].name, name);
        EXPECT_EQ(found[0].qualified, str(entry->qualifiedName()));
        EXPECT_EQ(found[0].zero, 0u);
        EXPECT_EQ(found[0].partId, entry->part()->id());
        EXPECT_EQ(found[0].view, 1u);
        EXPECT_EQ(found[0].file, 1u);
        // The line addr2line gives for the function's code address.
        for (const Oracle::Function& f : oracle.functions)
            if (f.name == name) {
                ASSERT_EQ(lines.count(f.address), 1u);
                EXPECT_EQ(static_cast<int>(found[0].line), lines.at(f.address));
                ++checked;
            }
        // The same entry by its id, in its part and in all parts.
        for (unsigned part : {0u, entry->part()->id()}) {
            RemoteEntrySearch byId(req((searchRequest(part, "", found[0].id, 0))),
                                   rig.session);
            const std::vector<Record> again = records(reply(byId));
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0].id, found[0].id);
            EXPECT_EQ(again[0].line, found[0].line);
        }
    }
    EXPECT_EQ(checked, 3u);
}

INSTANTIATE_TEST_SUITE_P(Programs, EntrySearch, testing::Values("usl_lines32", "usl_lines64"));

TEST(EntrySearchReplies, SeveralUnknownPartNoMatchNothingAskedAndNoProcess) {
    Requests req;
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    // Several: an offset table, records in list order, texts at the end.
    {
        RemoteEntrySearch command(req((searchRequest(part->id(), "AREA", 0, 1))),
                                  rig.session);
        const Packet p = reply(command);
        ASSERT_EQ(p.u32(24), 2u);
        EXPECT_EQ(p.u32(28), 36u);
        EXPECT_EQ(p.u32(32), 36u + 28u);
        const std::vector<Record> found = records(p);
        std::set<std::string> names;
        for (const Record& r : found) {
            EXPECT_EQ(r.name, "area");
            names.insert(r.qualified);
            EXPECT_EQ(r.partId, part->id());
            EXPECT_GE(r.line, 1u);
        }
        EXPECT_EQ(names, (std::set<std::string>{"area(int)", "area(int,int)"}));
        EXPECT_GT(p.u32(28 + 8 + 4), 36u + 2 * 28u - 1);
    }
    struct Case {
        unsigned partId;
        const char* name;
        unsigned returnCode;
        int message;  // 0: none
    };
    const std::vector<Case> cases = {
        {999, "area", 5, 140},
        {part->id(), "no_such_function", 0, 194},
        {0, "no_such_function", 0, 194},
        {0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.partId) + " " + c.name);
        RemoteEntrySearch command(req((searchRequest(c.partId, c.name, 0, 0))),
                                  rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), c.returnCode);
        EXPECT_EQ(message(p), c.message != 0 ? catalog(c.message) : "");
        EXPECT_EQ(p.u32(24), 0u);
    }
    // The whole part when it names neither an entry nor a name.
    RemoteEntrySearch whole(req((searchRequest(part->id(), "", 0, 0))), rig.session);
    EXPECT_EQ(records(reply(whole)).size(), part->entries(1).count());
    // No process at all.
    DPLX_Session alone{true};
    RemoteEntrySearch none(req((searchRequest(0, "area", 0, 0))), alone);
    const Packet p = reply(none);
    EXPECT_EQ(p.u32(4), 5u);
    EXPECT_EQ(message(p), catalog(140));
    EXPECT_EQ(p.u32(24), 0u);
}

TEST(PartOpen, FirstPassSecondPassDirectoriesAndNothingFound) {
    Requests req;
    Rig rig;
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Part* mainPart = rig.part("lines_main");
    ASSERT_NE(mainPart, nullptr);
    rig.manager().processModuleChanges();
    moduleItems(rig.session);
    partItems(rig.session);
    const CUL_File_Name* primaryName = nullptr;
    CUL_File_Name primary;
    ASSERT_NE(mainPart->findPrimaryFile(), nullptr);
    primaryName = &mainPart->findPrimaryFile()->file_name(primary);
    const std::string source = str(primaryName->text());
    ASSERT_FALSE(source.empty());
    const std::string dir = source.substr(0, source.rfind('/'));
    const std::string parent = dir.substr(0, dir.rfind('/'));
    const std::string last = dir.substr(dir.rfind('/') + 1);
    struct Case {
        unsigned moduleId;
        std::string file;
        bool found;
    };
    const std::vector<Case> cases = {
        {0, "lines_main.c", true},                                  // pass 1
        {1, "lines_main.c", true},
        {0, "lines_main", true},                                    // pass 2: the unit's base name
        {1, "lines_main", true},
        {0, source, true},                                          // its own directory
        {0, parent + "/" + last + "/../" + last + "/lines_main.c", true},  // a directory to rationalise
        {0, "/elsewhere/lines_main.c", false},
        {0, "nothing.c", false},
        {2, "lines_main.c", false},                                 // no such module
        {0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.moduleId) + " " + c.file);
        RemotePartOpen command(req((openRequest(c.moduleId, c.file))), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 0u);
        if (c.found) {
            EXPECT_EQ(message(p), "");
            ASSERT_EQ(p.u16(24), 1u);
            EXPECT_EQ(p.u16(26), mainPart->id());
            // The part goes to the part packet with its description.
            const auto items = partItems(rig.session);
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].first.id, mainPart->id());
            EXPECT_EQ(items[0].second, "lines_main");
        } else {
            EXPECT_EQ(message(p), catalog(187));
            EXPECT_EQ(p.u16(24), 0u);
            EXPECT_TRUE(partItems(rig.session).empty());
        }
    }
}


// Frames find their part once, name their function with the marks of an
// unsure unwinding and compare by function.
TEST(StackFrames, PartDisplayNameAndSameFunction) {
    Rig rig;
    const std::string path = fixturePath(kProgram);
    rig.load(path, kBias);
    stackProcess = rig.process;
    DPLX_Stack_Manager stackManager;
    DPLX_Stack_Manager* stack = &stackManager;
    const Oracle oracle(path);
    std::map<std::string, Oracle::Function> functions;
    for (const Oracle::Function& f : oracle.functions) functions[f.name] = f;
    ASSERT_EQ(functions.count("sum_to") + functions.count("util_scale") + functions.count("nodebug_twice"), 3u);
    auto frameAt = [&](unsigned long long address, int kind) {
        DPLX_Stack_Frame* f = new DPLX_Stack_Frame(stack, 1);
        f->frame = Stack_Frame(rig.dsl.toy_space(), Unsigned_Bits(0x7000), Unsigned_Bits(address),
                               Unsigned_Bits(0x1234), Unsigned_Bits(0x7100), 32, kind, nullptr, nullptr, nullptr);
        return std::unique_ptr<DPLX_Stack_Frame>(f);
    };
    const Oracle::Function& sum = functions["sum_to"];
    std::unique_ptr<DPLX_Stack_Frame> start = frameAt(kBias + sum.address, 0);
    std::unique_ptr<DPLX_Stack_Frame> inside = frameAt(kBias + sum.address + 8, 0);
    DPLX_Part* part = start->part();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(str(part->baseName().text()), "lines_main");
    EXPECT_EQ(start->part(), part);
    List<DPLX_Entry*> entries;
    part->findEntries(entries, es("sum_to"), 1, 0);
    ASSERT_EQ(entries.count(), 1u);
    const std::string name = str(entries[0]->qualifiedName());
    struct Case {
        int kind;
        std::string shown;
    };
    List<const EncodedString*> inserts;
    const EncodedString insert = es(name);
    inserts.append(&insert);
    const std::vector<Case> cases = {
        {0, name},
        {1, name},
        {2, name},
        {3, str(CUL_Message(231, inserts).text())},
        {4, str(CUL_Message(231, inserts).text())},
        {7, str(CUL_Message(232, inserts).text())},
    };
    for (const Case& c : cases) EXPECT_EQ(str(frameAt(kBias + sum.address, c.kind)->displayName()), c.shown) << c.kind;
    EXPECT_NE(cases[3].shown, cases[5].shown);
    // Two addresses in one function and one frame position.
    EXPECT_EQ(start->sameFunction(*inside), 1);
    std::unique_ptr<DPLX_Stack_Frame> other = frameAt(kBias + functions["util_scale"].address, 0);
    EXPECT_EQ(start->sameFunction(*other), 0);
    FileName base;
    other->baseName(base);
    EXPECT_EQ(str(base.text()), "lines_util");
    // Another frame position is another function call.
    std::unique_ptr<DPLX_Stack_Frame> deeper(new DPLX_Stack_Frame(stack, 1));
    deeper->frame = Stack_Frame(rig.dsl.toy_space(), Unsigned_Bits(0x6000), Unsigned_Bits(kBias + sum.address),
                                Unsigned_Bits(0x1234), Unsigned_Bits(0x6100), 32, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(start->sameFunction(*deeper), 0);
    // Code without debug information has the part of its unit.
    std::unique_ptr<DPLX_Stack_Frame> plain = frameAt(kBias + functions["nodebug_twice"].address, 0);
    ASSERT_NE(plain->part(), nullptr);
    EXPECT_FALSE(plain->part()->hasDebugInformation());
    // Outside every part: no part made, the address's text, the base name kept.
    const unsigned parts = rig.module(0)->parts().count();
    std::unique_ptr<DPLX_Stack_Frame> nowhere = frameAt(0x100, 0);
    EXPECT_EQ(nowhere->part(), nullptr);
    EXPECT_EQ(rig.module(0)->parts().count(), parts);
    EncodedString text;
    rig.at(0x100)->text(text);
    EXPECT_EQ(str(nowhere->displayName()), str(text));
    FileName kept(es("kept"));
    nowhere->baseName(kept);
    EXPECT_EQ(str(kept.text()), "kept");
    std::unique_ptr<DPLX_Stack_Frame> nowhereToo = frameAt(0x104, 0);
    EXPECT_EQ(nowhere->sameFunction(*nowhereToo), 1);
    stackProcess = nullptr;
}


TEST(ModuleNames, KickerModuleNamesByTheirRoot) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/lib/DMLE.so", true},     {"/lib/dmlekick.so.1", true}, {"DmLeX", true},
        {"/lib/dml.so", false},     {"/lib/xdmle.so", false},      {"/dmle/lib.so", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DPLX_Part::isDmleName(FileName(es(c.first))), c.second) << c.first;
}

TEST(PartViews, SourceViewBoundsChangeBitsAndFurtherEntries) {
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    // The language stays 0 until the source list is made.
    EXPECT_EQ(part->language(), 0u);
    EXPECT_EQ(part->sourceView(0), nullptr);
    ASSERT_EQ(part->sourceViewCount(), 2u);
    EXPECT_NE(part->language(), 0u);
    EXPECT_NE(part->sourceView(1), nullptr);
    EXPECT_NE(part->sourceView(2), nullptr);
    EXPECT_EQ(part->sourceView(3), nullptr);
    EXPECT_EQ(part->sourceViewNumber(part->sourceView(2)->fileInclusion()), 2);
    EXPECT_EQ(part->sourceViewByName(part->sourceView(1)->fileName()), part->sourceView(1));
    // A part that is still marked changed is not reported again.
    rig.manager().processModuleChanges();
    partItems(rig.session);
    part->setChanged(DPLX_Part::kPartChanged);
    part->setChanged(DPLX_Part::kPartChanged);
    EXPECT_EQ(partItems(rig.session).size(), 1u);
    EXPECT_EQ(part->flags() & DPLX_Part::kPartChanged, 0u);
    // Further entries are found by id once the whole list was made; their
    // ids run before the functions' when made later.
    List<DPLX_Entry*>& functions = part->entries(1);
    ASSERT_GT(functions.count(), 0u);
    const unsigned lastFunction = functions[functions.count() - 1]->id();
    List<DPLX_Entry*>& all = part->entries(0);
    EXPECT_GE(all.count(), functions.count());
    for (unsigned i = 0; i < all.count(); ++i) EXPECT_EQ(part->entryById(all[i]->id()), all[i]);
    for (unsigned i = 0; i + functions.count() < all.count(); ++i) EXPECT_GT(all[i]->id(), lastFunction);
    EXPECT_EQ(part->entryById(0), nullptr);
}


// One scope node per function of a part's unit, ids running on across parts
// in the order the parts make them; nodes by id and by scope.
class ScopeNodes : public testing::TestWithParam<const char*> {};

TEST_P(ScopeNodes, OneNodePerFunctionWithIdsAcrossParts) {
    Rig rig;
    rig.load(fixturePath(GetParam()), kBias);
    std::vector<DPLX_Part*> dwarf;
    for (DPLX_Part* p : rig.module(0)->parts()) {
        if (p->hasDebugInformation())
            dwarf.push_back(p);
        else
            EXPECT_EQ(p->scopeNodes().count(), 0u);
    }
    ASSERT_FALSE(dwarf.empty());
    // Not made yet: nothing by id.
    EXPECT_EQ(dwarf[0]->scopeNodeById(1), nullptr);
    EXPECT_EQ(rig.manager().scopeNodeById(1), nullptr);
    unsigned next = 1;
    // The last part first, to show the ids follow the order of making.
    for (size_t k = dwarf.size(); k > 0; --k) {
        DPLX_Part* part = dwarf[k - 1];
        SCOPED_TRACE(str(part->baseName().text()));
        List<DPLX_Scope_Node*>& nodes = part->scopeNodes();
        EXPECT_EQ(&part->scopeNodes(), &nodes);
        // One per function that has an entry of the part.
        std::set<std::string> functionNames;
        for (DPLX_Entry* e : part->entries(1)) functionNames.insert(str(e->baseName()));
        std::set<std::string> scopeNames;
        for (DPLX_Scope_Node* node : nodes) scopeNames.insert(node->scope()->name() != nullptr ? node->scope()->name() : "");
        EXPECT_EQ(scopeNames, functionNames);
        for (DPLX_Scope_Node* node : nodes) {
            EXPECT_EQ(node->id(), next++);
            EXPECT_EQ(node->part(), part);
            EXPECT_EQ(part->scopeNodeById(node->id()), node);
            EXPECT_EQ(rig.manager().scopeNodeById(node->id()), node);
            EXPECT_EQ(rig.manager().scopeNodeFor(node->scope()), node);
            EXPECT_TRUE(LCC_Scope_Contents::isFunction(*node->scope()));
            // Items are the nested scopes (blocks have no node); no function
            // starts inside another here.
            unsigned children = 0;
            for (LCC_Scope* c = node->scope()->first_child(); c != nullptr; c = c->next_sibling()) ++children;
            EXPECT_EQ(node->itemCount(), children);
            for (DPLX_Scope_Node* item : node->itemNodes())
                if (item != nullptr) {
                    EXPECT_TRUE(LCC_Scope_Contents::isFunction(*item->scope()));
                }
            EXPECT_EQ(node->functionCount(), 0u);
        }
        EXPECT_EQ(part->scopeNodeById(next), nullptr);
    }
    EXPECT_EQ(rig.manager().scopeNodeById(next), nullptr);
    // The unit's outermost scope holds every function of the unit.
    DPLX_Part* part = dwarf[0];
    const LCC_Scope_Contents root(*part->unit()->lcc_unit().root_scope());
    EXPECT_EQ(root.functions().count(), part->scopeNodes().count());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScopeNodes, testing::Values("usl_lines32", "usl_lines64", "parts_lib32.so"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
