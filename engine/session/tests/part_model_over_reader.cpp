// Modules, parts and entries of a process over the real symbol reader
// plug-in: cross-compiled fixtures placed at a load bias in a toy process,
// checked against readelf's units and symbols, objdump's code labels and
// c++filt's names (the files beside each fixture).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/changes/tests/other_packet_doubles.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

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
        process = new DPLX_Process(session, *usl, false);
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
        if (cxx) EXPECT_TRUE(oracle->demangles(str(member->qualifiedName()))) << str(member->qualifiedName());
        EXPECT_EQ(member->usl()->reader_record().size.value(), f.size);
        // First and last byte, and one past.
        std::unique_ptr<DSL_Absolute_Location> first = rig.at(kBias + f.address);
        std::unique_ptr<DSL_Absolute_Location> last = rig.at(kBias + f.address + f.size - 1);
        std::unique_ptr<DSL_Absolute_Location> past = rig.at(kBias + f.address + f.size);
        EXPECT_TRUE(member->containsLocation(*first));
        EXPECT_TRUE(member->containsLocation(*last));
        DPLX_Part* part = entry->part();
        if (entry->nextDuplicate() == nullptr) EXPECT_NE(part->entryAtLocation(*past), entry);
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
        if (member == entry) EXPECT_EQ(closest->usl()->reader_record().offset.value(), start->offset().value());
        DPLX_Entry* belowEnd = part->closestEntry(*end);
        ASSERT_NE(belowEnd, nullptr);
        if (member == entry) EXPECT_GE(belowEnd->usl()->reader_record().offset.value(), start->offset().value());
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
    DPLX_Module* module = rig.module(0);
    DPLX_Part* part = nullptr;
    for (DPLX_Part* p : module->parts())
        if (str(p->baseName().text()) == "parts_lib") part = p;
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

}  // namespace
