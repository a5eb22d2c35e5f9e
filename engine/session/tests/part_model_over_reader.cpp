// Modules, parts and entries of a process over the real symbol reader
// plug-in: cross-compiled fixtures placed at a load bias in a toy process,
// checked against readelf's units and symbols, objdump's code labels and
// c++filt's names (the files beside each fixture).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/changes/dplx_module_packet.h"
#include "engine/changes/dplx_part_packet.h"
#include "engine/console/dplx_remote_command_line.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/dplx_std_context.h"
#include "engine/console/tests/console_wire.h"
#include "engine/breakpoints/tests/recording_breakpoint.h"
#include "engine/breakpoints/dplx_address_breakpoint.h"
#include "engine/breakpoints/dplx_entry_breakpoint.h"
#include "engine/breakpoints/dplx_kicker_breakpoints.h"
#include "engine/breakpoints/dplx_line_breakpoint.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcc_scope_contents.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/requests/remote_entry_search.h"
#include "engine/requests/remote_part_open.h"
#include "engine/requests/remote_stack_request.h"
#include "foundation/message.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/language/lcc_expression.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_scope_node.h"
#include "engine/session/dplx_stack_frame.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/session/dplx_storage_manager.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "foundation/event.h"
#include "engine/language/lcc_file_inclusion.h"
#include "foundation/debugger_parameters.h"
#include "engine/breakpoints/tests/breakpoint_items.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

// A thread whose frames the test lists; past them the walk ends with
// endResult (6, the normal end of the stack).
struct ScriptedThread : toy::Thread {
    explicit ScriptedThread(::Process& process) : toy::Thread(process) {}
    // A call inside the list is answered by toy::Thread from frames; the first index past it
    // returns endResult and leaves out as it was. With three frames and endResult 7, indexes 0 to
    // 2 succeed and index 3 ends the walk with 7. The counter goes up on the failing call too, so
    // a test that compares walks before and after a stop can tell that the thread was not asked at
    // all.
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override {
        ++walks;
        if (index < frames.size()) return toy::Thread::frame(out, index);
        return endResult;
    }
    // Jumps and runs to stop locations are recorded, not carried out.
    using toy::Thread::go;
    // The address is recorded before the result is returned, also when jumpResult is a failure, so
    // a test can check both the place that was asked for and what the caller makes of the refusal.
    // pc is not moved.
    CUL_Status::Code jump_to(const DSL_Absolute_Location& location) override {
        jumps.push_back(location.address().value());
        return jumpResult;
    }
    // One call adds one set to runs. The set drops the order and any repetition of the stop
    // locations, so tests compare which addresses were asked for, not how they were listed. An
    // override named go would hide the other go overloads of the base, which is why the using line
    // stands above.
    CUL_Status::Code go(const List<DSL_Absolute_Location*>& stopLocations) override {
        std::set<unsigned long long> stops;
        for (DSL_Absolute_Location* l : stopLocations) stops.insert(l->address().value());
        runs.push_back(stops);
        return goResult;
    }
    // FailedWalks puts 7, 13 and 2 here; after such an end the stack manager keeps the frames it
    // got and leaves 325 with a message behind. With 6 it leaves neither.
    CUL_Status::Code endResult = 6;
    // Counts calls of frame, not whole walks: a walk that takes three frames and then meets the
    // end adds four.
    int walks = 0;
    std::vector<unsigned long long> jumps;
    std::vector<std::set<unsigned long long>> runs;
    // What jump_to answers; 0 is success. GoToAndRunTo sets it and goResult to the same value, to
    // see how a refusal by the thread becomes a state and a message of the request.
    CUL_Status::Code jumpResult = 0;
    CUL_Status::Code goResult = 0;
};

std::string fixturePath(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
// A null text becomes the empty string, because building a std::string from a null pointer is
// undefined. A test that compares through this function therefore cannot tell a null text from an
// empty one.
std::string str(const EncodedString& s) {
    const char* t = static_cast<const char*>(s);
    return t != nullptr ? t : "";
}

// What the binutils said of a fixture.
struct Oracle {
    // Addresses here are those of the file, without the load bias. A test adds the bias of its own
    // copy, usually kBias, before it compares them with addresses in the process.
    struct Function {
        std::string name;
        unsigned long long address;  // of the code (a 64-bit descriptor's dot label)
        unsigned long long size;
    };
    std::vector<std::string> units;  // readelf's DWARF unit names
    std::vector<Function> functions;
    std::set<std::string> demangled;

    // Reads the ".parts" file line by line; the first word of a line chooses its kind and other
    // lines are passed over. Symbols and labels are first gathered apart and joined after the last
    // line, so their order in the file does not matter. A file that cannot be opened leaves
    // everything empty, with no error here; Parts::SetUp catches that by asking for at least one
    // unit.
    explicit Oracle(const std::string& fixture) {
        std::ifstream in(fixture + ".parts");
        std::map<std::string, unsigned long long> labels;
        std::vector<Function> symbols;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "unit") {
                // Takes the rest of the line behind "unit " rather than the next word, so a path
                // with a blank in it stays whole.
                units.push_back(line.substr(5));
            } else if (kind == "func") {
                Function f;
                std::string value, size;
                words >> f.name >> value >> size;
                // The address is read as hexadecimal with or without a 0x in front. The size is
                // read with base 0, which goes by its prefix: "0x40" and "64" give the same
                // number.
                f.address = std::stoull(value, nullptr, 16);
                f.size = std::stoull(size, nullptr, 0);
                symbols.push_back(f);
            } else if (kind == "label") {
                std::string name, address;
                words >> name >> address;
                labels[name] = std::stoull(address, nullptr, 16);
            } else if (kind == "demangled") {
                // Ten characters are "demangled" and its blank. The name itself holds blanks, as
                // in "area(int, int)", so it cannot be read with the stream operator.
                demangled.insert(line.substr(10));
            }
        }
        std::set<std::string> seen;
        // The loop takes copies, since the address may be replaced before the function is stored.
        for (Function f : symbols) {
            // The first symbol of a name wins. A symbol listed in two tables of the file would
            // otherwise give the same function twice.
            if (!seen.insert(f.name).second) continue;
            // On 64-bit PowerPC with function descriptors the symbol "main" has the address of its
            // descriptor, and the label ".main" the address of the code. Where there is no such
            // label the symbol's own value stands.
            if (labels.count("." + f.name) != 0) f.address = labels["." + f.name];
            functions.push_back(f);
        }
    }
    // The reader names a unit by its file's root (no directory, no extension).
    // The reader's qualified name (no namespace, no blanks) ends one of
    // c++filt's names after a "::".
    bool demangles(const std::string& qualified) const {
        // Blanks are dropped on both sides because the two sources space parameter lists
        // differently: "area(int, int)" and "area(int,int)" both become "area(int,int)".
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
            // The size test comes first because the subtractions below are unsigned and would wrap
            // for a shorter name. "shapes::Square::Square(int)" ends in "Square::Square(int)" with
            // "::" before it and matches; a name that merely ends in the same letters, such as
            // "XSquare::Square(int)", does not.
            if (full.size() > q.size() + 2 && full.compare(full.size() - q.size(), q.size(), q) == 0 &&
                full.compare(full.size() - q.size() - 2, 2, "::") == 0)
                return true;
        }
        return false;
    }
    // Compares without directory and without extension: "/src/lines_main.c" has the root
    // "lines_main". A name without a slash works too, because rfind then gives npos and npos + 1
    // is 0, and a name without a dot is taken whole.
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
    // With a thread, the process has one unit, whose program counter a
    // test sets.
    explicit Rig(bool withThread = false) {
        // Replies stay here: the standard dispatcher's thread would deliver
        // them after the rig's session is gone.
        session.setReplyDispatcher(&replies);
        // This thread is in the process before the session's process object is made, so the
        // session finds it there from the start. addThread below adds one to a process that the
        // session already knows.
        if (withThread) {
            thread.reset(new toy::Thread(dsl, 2, "101"));
            dsl.add_thread(thread.get());
        }
        usl = new USL_Process(dsl, nullptr);
        // The session makes its DPLX_Process in this call, so process can be read only after it.
        session.processCreated(*usl, 1);
        process = session.process();
    }
    // The end of the process is announced while the modules are still in place, and only then are
    // they taken out of the address space. The members go after this body, in the reverse order of
    // their declaration: the scripted threads first, the session before the toy process, the reply
    // dispatcher last.
    ~Rig() {
        usl->process_removed(DSL_Process_Event_Handler::kEnded);
        for (Loaded_Module* m : loaded) dsl.toy_space().remove_module(m);
    }
    // Places the module at path with its addresses raised by bias; main is 1 for the program and 0
    // for a library. A file the reader cannot open fails the test and gives null. The same file
    // can be loaded more than once, each call making a Loaded_Module of its own.
    Loaded_Module* load(const std::string& path, unsigned long long bias, int main = 1) {
        RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(es(path)));
        EXPECT_FALSE(module.isNull()) << path;
        if (module.isNull()) return nullptr;
        Loaded_Module* copy = new Loaded_Module(dsl.toy_space(), module, main, Unsigned_Bits(bias));
        // Sections that are not loaded into memory, such as debug data, get no place in the
        // process. The others are added before the module itself, so that the module is complete
        // when module_added announces it to the session.
        for (const RDR_Section* section : module->executable_module_reader()->sections())
            if (section->notLoaded == 0) copy->add_section(new Loaded_Section(dsl.toy_space(), Unsigned_Bits(bias), *section));
        dsl.toy_space().add_module(copy);
        dsl.module_added(*copy);
        // loaded is what the destructor takes out of the space at the end; unload removes its
        // module from this list.
        loaded.push_back(copy);
        return copy;
    }
    // The entry leaves loaded first, otherwise the destructor would remove the same module a
    // second time. The session notes the removal here but, as the tests show, reports it at the
    // next processModuleChanges.
    void unload(Loaded_Module* copy) {
        for (size_t i = 0; i < loaded.size(); ++i)
            if (loaded[i] == copy) loaded.erase(loaded.begin() + static_cast<long>(i));
        dsl.toy_space().remove_module(copy);
    }
    DPLX_Part_Manager& manager() { return process->partManager(); }
    // A thread of the process and the session's unit for it.
    DPLX_DU& addThread() {
        // The rig owns the thread. A test may move its pc or change its frames at any time; a
        // DPLX_DU takes up a new pc after system_read_location and newStop.
        threads.emplace_back(new ScriptedThread(dsl));
        dsl.add_thread(threads.back().get());
        for (DPLX_DU* u : process->threadManager().debugUnits())
            if (u != nullptr && &u->thread().dsl_thread() == threads.back().get()) return *u;
        // The failure is recorded, and the first unit is returned only because a reference has to
        // refer to something.
        ADD_FAILURE() << "no unit";
        return *process->threadManager().debugUnits()[0];
    }
    // The part of the first module whose unit has that base name.
    DPLX_Part* part(const std::string& baseName) {
        for (DPLX_Part* p : module(0)->parts())
            if (str(p->baseName().text()) == baseName) return p;
        return nullptr;
    }
    DPLX_Module* module(size_t i) { return manager().modules()[static_cast<unsigned>(i)]; }
    // The address is one of the process, bias included. The location is a new object each time,
    // and the caller owns it.
    std::unique_ptr<DSL_Absolute_Location> at(unsigned long long address) {
        return std::unique_ptr<DSL_Absolute_Location>(dsl.toy_space().make_location(Unsigned_Bits(address)));
    }

    RecordingDispatcher replies;  // outlives the session
    toy::Process dsl;
    std::unique_ptr<toy::Thread> thread;
    DPLX_Session session{true};
    USL_Process* usl;
    DPLX_Process* process;
    std::vector<Loaded_Module*> loaded;
    // Go before the process that lists them.
    std::vector<std::unique_ptr<ScriptedThread>> threads;
};

// Added to a file address to get the address in the toy process: code at 0x500 in the file lies at
// 0x10000500. Tests with more than one module put the others at multiples, such as 2 * kBias, to
// keep the copies apart.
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
        // Without the oracle's file there are no units and no functions, and loops over them would
        // pass without checking anything.
        ASSERT_FALSE(oracle->units.empty()) << path;
        copy = rig.load(path, kBias);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(rig.manager().modules().count(), 1u);
        module = rig.module(0);
    }
    // The part and entry of the function in a part with debug information;
    // null when its code lies in none.
    DPLX_Entry* entryOf(const Oracle::Function& f) {
        // The 0 asks partAt not to make a disassembly-only part when the address lies in none, so
        // looking for a function does not add parts to the module under test.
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

// Counts the reader's units itself and expects exactly one part for each unit with at least one
// subsection; a unit without code, for instance one with declarations alone, has no part. Then
// each part is matched with the DWARF units that readelf saw.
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
        // With one module loaded the ids are the list positions plus one. The manager and the
        // module must agree on them, and id 0 and the first id past the list find nothing.
        EXPECT_EQ(part->id(), i + 1);
        EXPECT_EQ(rig.manager().partById(i + 1), part);
        EXPECT_EQ(str(part->baseName().text()), str(part->compiledUnit()->base_name().text()));
        const bool dwarf = oracle->hasUnit(str(part->baseName().text()));
        EXPECT_EQ((part->flags() & DPLX_Part::kSymbolTbl) != 0, dwarf);
        // The mask 0xFD leaves out bit 0x02, which depends on debug information: a part without it
        // has flags 0xA8, one with it 0xAA. The bit itself is checked in the line before.
        EXPECT_EQ(part->flags() & 0xFD, 0xA8u);
        if (dwarf) ++dwarfParts;
    }
    // Closes the comparison in the other direction: without it a DWARF unit that got no part would
    // go unnoticed.
    EXPECT_EQ(dwarfParts, oracle->units.size());
    EXPECT_EQ(module->flags(), DPLX_Module::kEntryNew | DPLX_Module::kHasParts | DPLX_Module::kHasDebugData);
    // Bounds of the part ids.
    EXPECT_EQ(module->partById(0), nullptr);
    EXPECT_EQ(module->partById(withCode + 1), nullptr);
    EXPECT_EQ(rig.manager().partById(withCode + 1), nullptr);
}

// For each function of the symbol table with an entry, checks its names, size and range, and that
// address, module-relative location and id all lead back to the same entry. Functions in parts
// without debug information have no entry here and are left out.
TEST_P(Parts, EntriesAreTheFunctionsWithTheirSizesAndRanges) {
    unsigned found = 0;
    for (const Oracle::Function& f : oracle->functions) {
        DPLX_Entry* entry = entryOf(f);
        if (entry == nullptr) continue;
        SCOPED_TRACE(f.name);
        ++found;
        // The function among the entry's duplicates.
        DPLX_Entry* member = entry;
        // One entry can stand for several copies of a function, chained by nextDuplicate. The walk
        // finds the copy at this very address; the null test comes first, since the chain ends in
        // null when no copy fits.
        while (member != nullptr && member->functionEntry()->address().value() != kBias + f.address)
            member = member->nextDuplicate();
        ASSERT_NE(member, nullptr);
        // Copies share the id of the first one, so a user of ids sees one function.
        EXPECT_EQ(member->id(), entry->id());
        // Mangled C++ names start with "_Z". For them the symbol's name is the link name; a C
        // function has it as its base name.
        const bool cxx = f.name.compare(0, 2, "_Z") == 0;
        EXPECT_EQ(str(cxx ? member->linkName() : member->baseName()), f.name);
        if (cxx) {
            EXPECT_TRUE(oracle->demangles(str(member->qualifiedName()))) << str(member->qualifiedName());
        }
        EXPECT_EQ(member->usl()->reader_record().size.value(), f.size);
        // First and last byte, and one past.
        std::unique_ptr<DSL_Absolute_Location> first = rig.at(kBias + f.address);
        // The last byte belongs to the function, the one behind it does not: with code at 0x500
        // and size 0x20 these are 0x51F and 0x520.
        std::unique_ptr<DSL_Absolute_Location> last = rig.at(kBias + f.address + f.size - 1);
        std::unique_ptr<DSL_Absolute_Location> past = rig.at(kBias + f.address + f.size);
        EXPECT_TRUE(member->containsLocation(*first));
        EXPECT_TRUE(member->containsLocation(*last));
        DPLX_Part* part = entry->part();
        // With copies the byte past the first one may be the start of the second, which is found
        // as the same entry. The check is therefore made only for a function that exists once.
        if (entry->nextDuplicate() == nullptr) {
            EXPECT_NE(part->entryAtLocation(*past), entry);
        }
        // The module-relative forms.
        std::unique_ptr<CUL_Relocatable_Location> start(first->relocatable_location());
        // The same two places as offsets into a section of the module, the form that does not
        // change with the load bias.
        std::unique_ptr<CUL_Relocatable_Location> end(last->relocatable_location());
        ASSERT_TRUE(start && end);
        EXPECT_TRUE(member->contains(*start));
        EXPECT_TRUE(member->contains(*end));
        EXPECT_EQ(rig.manager().entryAt(*start), entry);
        // The closest start at or below an address.
        DPLX_Entry* closest = part->closestEntry(*start);
        ASSERT_NE(closest, nullptr);
        // Only for the first copy must the closest start be its own. For a later copy it is enough
        // that something is found at or below the location.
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
    // Without this the loop could skip every function and the test would still pass.
    EXPECT_GT(found, 1u);
    // Ids of one part run on; parts take their runs in the order asked.
    for (DPLX_Part* part : module->parts()) {
        // The argument 1 asks for the functions alone. A part numbers them in one go, so there are
        // no gaps inside a part; which part comes first depends on who asked first.
        const List<DPLX_Entry*>& entries = part->entries(1);
        for (unsigned i = 1; i < entries.count(); ++i) EXPECT_EQ(entries[i]->id(), entries[i - 1]->id() + 1);
    }
}

// An entry found before the reload stays the same object and must answer with the new place
// afterwards, since the module goes on using its parts and entries with another Loaded_Module.
TEST_P(Parts, ResetLocationsFollowsAReloadAtAnotherBias) {
    DPLX_Entry* entry = nullptr;
    // Any function with an entry will do, so the loop ends at the first one.
    for (const Oracle::Function& f : oracle->functions)
        if ((entry = entryOf(f)) != nullptr) break;
    ASSERT_NE(entry, nullptr);
    const unsigned long long before = entry->functionEntry()->address().value();
    // Called for its effect: a context that was worked out for the first place must still be right
    // after the reload.
    entry->context();
    // A second copy of the same module at another bias.
    RDR_Module_Reference reader = RDR_Module::module(CUL_File_Name(es(path)));
    // This copy belongs to the test and is not entered in the rig, so nothing else announces it.
    // It has the same sections as the first one at twice the bias.
    std::unique_ptr<Loaded_Module> again(new Loaded_Module(rig.dsl.toy_space(), reader, 1, Unsigned_Bits(2 * kBias)));
    for (const RDR_Section* section : reader->executable_module_reader()->sections())
        if (section->notLoaded == 0)
            again->add_section(new Loaded_Section(rig.dsl.toy_space(), Unsigned_Bits(2 * kBias), *section));
    module->reload(again.get());
    EXPECT_EQ(module->loadedModule(), again.get());
    ASSERT_NE(entry->functionEntry(), nullptr);
    // The copies lie kBias apart, 2 * kBias against kBias, so each address moves by just that
    // amount.
    EXPECT_EQ(entry->functionEntry()->address().value(), before + kBias);
    EXPECT_EQ(entry->context().partId, entry->part()->id());
    // again is destroyed when this function ends, while the rig and its module live on until the
    // fixture goes. The module is therefore put back on the rig's own copy.
    module->reload(copy);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Parts,
                         testing::Values(Fixture{"usl_lines32", false}, Fixture{"usl_lines64", false},
                                         Fixture{"usl_lib32.so", true}, Fixture{"usl_lib64.so", true},
                                         Fixture{"parts_lib32.so", true}, Fixture{"parts_lib64.so", true}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot of "usl_lib32.so" is replaced.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Entry searches in the C++ library: plain names, overloads, qualified
// names with and without their parameter lists, letter case.
class Searches : public testing::TestWithParam<const char*> {};

// Runs the table of names against one part, then asks the manager, which looks through all parts,
// and at last follows the two copies of a constructor.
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
        // 1 takes letter case as it is, 0 ignores it: "AREA" finds both overloads of area with 0
        // and nothing with 1.
        int exact;
        // The qualified names expected. A name without a parameter list finds all overloads, one
        // with a list only the overload with those types; the class in front of a member may be
        // left out, as in "Square(int)".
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
        // The set shows which functions were found; the count below it shows that none was listed
        // twice, which the set alone would hide.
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
    // The mangled name is in the link symbols, but no entry goes by it as a base or qualified
    // name, so the search ends with nothing.
    rig.manager().findEntries(mangled, es("_ZN6shapes4areaEi"), 1);
    EXPECT_EQ(mangled.count(), 0u);
    List<DPLX_Entry*> none;
    rig.manager().findEntries(none, es("no_such_function"), 1);
    EXPECT_EQ(none.count(), 0u);
    // The constructor emitted twice is one entry with a duplicate of its id.
    List<DPLX_Entry*> constructors;
    // Looked for in the part itself. A compiler emits a constructor as a complete-object and a
    // base-object version, which the debug information describes as one function.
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
    // Two different addresses show that the duplicate is a second piece of code and not the same
    // one listed again.
    EXPECT_NE(square->functionEntry()->address(), square->nextDuplicate()->functionEntry()->address());
}

INSTANTIATE_TEST_SUITE_P(Libraries, Searches, testing::Values("parts_lib32.so", "parts_lib64.so"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Eleven characters keep "parts_lib32" and drop ".so", since a dot is
                             // not allowed in a test name.
                             return std::string(info.param).substr(0, 11);
                         });


// A reader of CHANGED_INFO buffers written for the test: big-endian words,
// strings behind 16-bit lengths, the items of a buffer.
struct Packet {
    std::string b;
    // An offset past the end gives 0xFFFFFFFF, a value no byte can have, so a wrong offset in a
    // packet shows as a failed comparison instead of a read outside the buffer. The wider readers
    // are built on this one and carry the value through.
    unsigned u8(unsigned o) const { return o < b.size() ? static_cast<unsigned char>(b[o]) : 0xFFFFFFFFu; }
    unsigned u16(unsigned o) const { return u8(o) << 8 | u8(o + 1); }
    unsigned u32(unsigned o) const { return u16(o) << 16 | u16(o + 2); }
    std::string text(unsigned o) const {
        if (o == 0 || o + 2 > b.size()) return "<none>";
        return b.substr(o + 2, u16(o));
    }
    // The head of a change buffer is five words: 0, the type, the length of the buffer, the number
    // of items over all buffers, and the number in this one. The first item or the offset table
    // follows at 20.
    unsigned type() const { return u32(4); }
    unsigned count() const { return u32(16); }
    // A single item stands right behind the head, at 20. With more there is first a table of their
    // offsets: for three items the words at 20, 24 and 28 say where they start.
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
// The fixed part of an item is 17 bytes with nothing filled up between the fields: flags at 0, id
// at 1, the offsets of the two names at 5 and 9, the part count at 13. The words are therefore at
// odd places.
ModuleItem moduleItem(const Packet& p, unsigned o) {
    return ModuleItem{p.u8(o), p.u32(o + 1), p.text(p.u32(o + 5)), p.text(p.u32(o + 9)), p.u32(o + 13)};
}

// As a record lies in the packet it takes 22 bytes: five words, the attribute byte and one more
// byte. sourceFile and baseName are offsets of texts from the start of the buffer.
struct FileRecord {
    unsigned recordLength, start, end, sourceFile, baseName, attributes;
};
// A view with files 0 still has one record in the packet, so records is not empty even then.
struct ViewRecord {
    unsigned files, prefix, attributes;
    std::vector<FileRecord> records;
};
struct PartItem {
    unsigned id, flags, language, views, nameOffset, fileOffset, path, module;
    ViewRecord view[3];
    unsigned end;  // after the view records
};
// Reads the fixed 24 bytes, then three views of 6 bytes each with their file records behind them.
// The views have no fixed size, so o moves along and the place of a view is known only after the
// one before it was read.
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
        // At least one round also for a view without files, since its one empty record is in the
        // packet. Left out, the reading of the next view would start 22 bytes too early.
        for (unsigned r = 0; r < (v.files == 0 ? 1 : v.files); ++r, o += 22)
            v.records.push_back(FileRecord{p.u32(o), p.u32(o + 4), p.u32(o + 8), p.u32(o + 12), p.u32(o + 16), p.u8(o + 20)});
    }
    // The texts of an item start where its views end; tests compare nameOffset with this to see
    // that no byte lies between.
    item.end = o;
    return item;
}

// The buffers of the packet of that change bit, taken from the processor.
std::vector<Packet> changes(DPLX_Session& session, unsigned bit) {
    // The processor hands the buffers over, so their bytes are copied into the packets and the
    // buffers deleted here. Tests also call the functions built on this one for their effect, to
    // get rid of what was pending before the step they are interested in.
    List<DPLX_Command_String*> out;
    session.commandProcessor().appendChangePackets(out, bit);
    std::vector<Packet> got;
    for (DPLX_Command_String* b : out) {
        got.push_back(Packet{std::string(reinterpret_cast<const char*>(b->data()), b->length())});
        delete b;
    }
    return got;
}
// Flattens all buffers into one list in the order written. Type 12 is the module packet; another
// type under this change bit would mean that the packets are mixed up.
std::vector<ModuleItem> moduleItems(DPLX_Session& session) {
    std::vector<ModuleItem> out;
    for (const Packet& p : changes(session, Command_Processor::kModuleChange)) {
        EXPECT_EQ(p.type(), 12u);
        for (unsigned o : p.items()) out.push_back(moduleItem(p, o));
    }
    return out;
}
// Pairs each item with its name, because PartItem keeps only the offset and the buffer it counts
// from is gone after this call.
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
    // Highest byte first whatever the host's own order is: word(0x1234) adds 00 00 12 34. Each
    // function returns the object, so a packet can be written as one chain in the order of its
    // bytes.
    Bytes& word(unsigned w) {
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(w >> shift);
        return *this;
    }
    // Keeps the low 16 bits only; a larger value loses the rest without notice.
    Bytes& half(unsigned h) {
        b += static_cast<char>(h >> 8);
        b += static_cast<char>(h);
        return *this;
    }
    Bytes& byte(unsigned c) {
        b += static_cast<char>(c);
        return *this;
    }
    // A 16-bit length, then the characters, with no terminator and nothing filled up behind. This
    // is the form Packet::text reads.
    Bytes& text(const std::string& t) {
        half(static_cast<unsigned>(t.size()));
        b += t;
        return *this;
    }
};

const char* const kProgram = "usl_lines32";
const char* const kLibrary = "usl_lib32.so";

// Follows two modules through their whole life: loaded, reported at a stop, changed, unloaded,
// loaded again. Each step empties the packets, so what the next step finds was caused by it.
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
    // Stands for the stop of the program. Only here are the modules gathered since the last stop
    // put into the packet.
    rig.manager().processModuleChanges();
    const std::vector<ModuleItem> items = moduleItems(rig.session);
    ASSERT_EQ(items.size(), 2u);
    // Last to first.
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[0].name, baseOf(library));
    EXPECT_EQ(items[0].fullName, library);
    // 0x4C is 0x0C with the new bit 0x40. The same module later has 0x0C when it has merely
    // changed and 0x2C, with 0x20, when it is gone.
    EXPECT_EQ(items[0].flags, 0x4Cu);
    // The count stays 0 although the module has parts: they are reported one by one in the part
    // packet.
    EXPECT_EQ(items[0].partCount, 0u);
    EXPECT_EQ(items[1].id, 1u);
    EXPECT_EQ(items[1].name, baseOf(program));
    EXPECT_EQ(items[1].flags, 0x4Cu);
    // Every part of both, the library's first, each module's last part first.
    const auto parts = partItems(rig.session);
    ASSERT_EQ(parts.size(), first->parts().count() + second->parts().count());
    // The prefix area of the disassembly has room for an address in hexadecimal, two digits a
    // byte, and two more columns: 10 for 4-byte addresses, 18 for 8-byte ones.
    const unsigned prefix = 2 + 2 * rig.dsl.addr_size();
    for (size_t i = 0; i < parts.size(); ++i) {
        const PartItem& item = parts[i].first;
        DPLX_Part* part = rig.manager().partById(item.id);
        ASSERT_NE(part, nullptr);
        SCOPED_TRACE(parts[i].second);
        EXPECT_EQ(parts[i].second, str(part->baseName().text()));
        EXPECT_EQ(item.module, part->module()->id());
        // The same 0xA8 and 0x02 as in the part's own flags, seen from the packet's side.
        EXPECT_EQ(item.flags, 0xA8u | (part->hasDebugInformation() ? 2u : 0u));
        EXPECT_EQ(item.language, 0u);  // no source list yet
        EXPECT_EQ(item.views, 3u);
        EXPECT_EQ(item.fileOffset, 0u);
        EXPECT_EQ(item.path, 0u);
        // The source files are not known yet, since nobody asked for the part's views. The view
        // still says by its attribute 0x80 whether there will be any.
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
    // Both orders at once: the module loaded last comes first, and inside it the part with the
    // highest id.
    EXPECT_EQ(parts.front().first.id, second->parts()[second->parts().count() - 1]->id());
    // A change later: the module without its new bit, byte for byte.
    rig.manager().reportModule(second);
    const std::vector<Packet> again = changes(rig.session, Command_Processor::kModuleChange);
    ASSERT_EQ(again.size(), 1u);
    // Written out by hand rather than read through moduleItem, so a mistake in that reader cannot
    // hide one in the packet. The first text lies at 20 + 17 = 37; "usl_lib32.so" takes 2 + 12
    // bytes, so the full name lies at 51.
    Bytes item;
    item.byte(0x0C).word(2).word(20 + 17).word(20 + 17 + 2 + static_cast<unsigned>(baseOf(library).size())).word(0);
    item.text(baseOf(library)).text(library);
    Bytes whole;
    // The head in full: 0, type 12, the length of the whole buffer with the head, one item over
    // all buffers and one in this buffer.
    whole.word(0).word(12).word(20 + static_cast<unsigned>(item.b.size())).word(1).word(1);
    EXPECT_EQ(again[0].b, whole.b + item.b);
    // Unloaded after the report: one module item with 0x20, one deleted
    // item per part; the ids are gone.
    std::vector<unsigned> libraryParts;
    // Noted before the unload, because the parts go with their module and the pointers must not be
    // used afterwards.
    for (DPLX_Part* p : second->parts()) libraryParts.push_back(p->id());
    rig.unload(lib);
    // The parts cannot be found from the moment of the unload, although their deletion is reported
    // only at the next stop.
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
        // Deleted parts are marked with the two bits 0x18; the other bits are left open here.
        EXPECT_EQ(d.first.flags & 0x18, 0x18u);
        EXPECT_EQ(d.first.language, 0u);
        EXPECT_EQ(d.first.module, 2u);
        for (const ViewRecord& v : d.first.view) {
            // All three numbers are 0 when their sum is 0, as none of them can be negative. The
            // one empty record is there all the same.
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
    // Ids are not used again: the library had 2 and now gets 3. A user interface that still holds
    // an old id cannot reach another module with it.
    EXPECT_EQ(rig.module(1)->id(), 3u);
    EXPECT_GT(rig.module(1)->parts()[0]->id(), libraryParts.back());
}

// The module comes and goes between two stops, so the user interface never knew it and must hear
// neither of a new module nor of a deleted one.
TEST(ModuleChanges, AModuleUnloadedBeforeItsFirstStopIsNeverReported) {
    Rig rig;
    Loaded_Module* lib = rig.load(fixturePath(kLibrary), kBias, 0);
    rig.unload(lib);
    // The module is still in the list until the stop, marked as dropped; processModuleChanges then
    // takes it out.
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    EXPECT_EQ(rig.module(0)->state(), DPLX_Module::kDropped);
    // Loaded again before the stop: reported once, as the new module.
    rig.load(fixturePath(kLibrary), kBias, 0);
    rig.manager().processModuleChanges();
    const std::vector<ModuleItem> items = moduleItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    // The dropped module used up id 1. The mask 0x60 in the next line looks at two bits together:
    // new is set and unloaded is not.
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[0].flags & 0x60, 0x40u);
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    for (const auto& p : partItems(rig.session)) EXPECT_EQ(p.first.module, 2u);
    EXPECT_EQ(rig.manager().latestModuleTimestamp(), nullptr);
}

// A monitor of a module that goes is deferred, also when the module was
// loaded and unloaded between two stops (it kept the freed module).
TEST(ModuleChanges, MonitorsOfAModuleThatGoesAreDeferred) {
    // The two rounds differ in whether the user interface heard of the module before it went,
    // which takes the unloading through different states. The monitor must end up the same.
    for (bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "reported" : "never reported");
        Rig rig;
        Loaded_Module* lib = rig.load(fixturePath(kLibrary), kBias, 0);
        if (reported) rig.manager().processModuleChanges();
        DPLX_Module* module = rig.module(0);
        ASSERT_NE(module->parts().count(), 0u);
        // The place the monitor belongs to: the source view of the module's first part. From it
        // the monitor fills in the names of module, part and file, which are all that is left to
        // find the place again later.
        Std_Context context;
        context.view = 1;
        context.partId = module->parts()[0]->id();
        context.fileNumber = 1;
        DPLX_Expression_Manager& monitors = rig.process->expressionManager();
        auto* monitor = new DPLX_Expression(new LCC_Expression(es("global value")), nullptr, 1, module, context,
                                            monitors.ids().allocate(), 0, 0);
        EXPECT_EQ(monitor->namesResolved, 1u) << "module, part and file names from the module";
        EXPECT_EQ(str(monitor->moduleName.text()), str(module->loadedName().text()));
        monitors.add(monitor, false);
        rig.unload(lib);
        rig.manager().processModuleChanges();
        // The pointer must be gone before the module is freed. The monitor stays in the list and
        // waits, by its names, for a module that fits.
        EXPECT_EQ(monitor->module, nullptr);
        EXPECT_EQ(monitor->state & 0x1040u, 0x1040u) << "deferred, still enabled";
        EXPECT_EQ(monitors.deferralCount(), 1u);
        // Drops the reports that were not read, so none of them is still waiting when the rig of
        // this round goes.
        rig.session.commandProcessor().resetChangePackets();
    }
}

// Address 0x100 lies below everything that is loaded, so it stands for code that no part covers.
// The test asks for its part without a module, without making one, with making one, and again.
TEST(ModuleChanges, PartAtMakesADisassemblyPartOnlyWhenAskedAndWhereAPartLacksDebugInformation) {
    Rig rig;
    std::unique_ptr<DSL_Absolute_Location> outside = rig.at(0x100);
    // No module, no part.
    EXPECT_EQ(rig.manager().partAt(*outside, 1), nullptr);
    EXPECT_TRUE(rig.manager().partsForFile(FileName(es("lines_main.c"))).count() == 0);
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Module* module = rig.module(0);
    rig.manager().processModuleChanges();
    // These two calls empty the module and part packets; the items found further down are then
    // only those that the new part caused.
    moduleItems(rig.session);
    partItems(rig.session);
    const unsigned parts = module->parts().count();
    const unsigned lastId = module->parts()[parts - 1]->id();
    EXPECT_EQ(rig.manager().partAt(*outside, 0), nullptr);
    EXPECT_EQ(module->parts().count(), parts);
    // With 1 a part is made when none covers the address. It joins an existing module, here the
    // only one, so the earlier call without a module had to give null even with 1.
    DPLX_Part* made = rig.manager().partAt(*outside, 1);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->asDisassemblyPart(), nullptr);
    EXPECT_EQ(made->id(), lastId + 1);
    EXPECT_EQ(made->module(), module);
    // A made part has no unit to be named after. It takes the module's name and its own number in
    // the module: with four parts there before, "usl_lines32:5".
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
    // The module is reported again because it gained a part, but as changed, not as new.
    EXPECT_EQ(modules[0].flags & 0x40, 0u);
    const auto items = partItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first.id, made->id());
    EXPECT_EQ(items[0].first.flags, 0xA8u);
    EXPECT_EQ(items[0].second, str(made->name().text()));
    // Verified again at each stop while such parts live.
    made->verifyPart();
    EXPECT_NE(made->flags() & DPLX_Part::kVerified, 0u);
    // Memory outside the known units can change between two stops, so what was verified there does
    // not hold for the next one. The parts themselves and their ids stay.
    rig.manager().clearDisassemblyVerified();
    EXPECT_EQ(made->flags() & DPLX_Part::kVerified, 0u);
    // The next disassembly-only part takes the next id.
    std::unique_ptr<DSL_Absolute_Location> elsewhere = rig.at(0x200);
    DPLX_Part* next = rig.manager().partAt(*elsewhere, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id(), lastId + 2);
}

// Asks before anything is loaded, after each load and after an unload. An answer that was kept for
// a file name and not renewed when the modules change would fail at one of these places.
TEST(ModuleChanges, PartsForFileByBaseNameUntilTheModuleGoes) {
    Rig rig;
    const std::string lib = fixturePath("parts_lib32.so");
    EXPECT_EQ(rig.manager().partsForFile(es("parts_shape.h")).count(), 0u);
    Loaded_Module* copy = rig.load(lib, kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    // A header, the main source file, and the same file in a directory that does not exist: only
    // the base name counts.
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
    // Only the part of the unloaded module leaves the answer; the one of the second library
    // remains.
    rig.unload(copy);
    ASSERT_EQ(rig.manager().partsForFile(es("parts_shape.h")).count(), 1u);
    EXPECT_NE(rig.manager().partsForFile(es("parts_shape.h"))[0], part);
}

TEST(ModuleChanges, VerifiedPartWithTwoSourceViewsAndItsStrings) {
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    // Verifying makes the source list and the mixed views. A part that was never looked at is
    // reported without them, as the earlier test shows.
    part->verifyPart();
    ASSERT_EQ(part->sourceViewCount(), 2u);
    // Called for its effect: the disassembly view exists from the first call on, and the packet
    // then has a record for it.
    part->disassembly();
    rig.manager().reportPart(part);
    const auto items = partItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    const PartItem& item = items[0].first;
    // 0xEA is the 0xAA of a part with debug information plus 0x40, which a part has only after it
    // was verified.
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
    // Verifying made the mixed views: one record each, named as the source
    // views.
    EXPECT_EQ(item.view[2].files, 2u);
    EXPECT_EQ(item.view[2].prefix, 2 + 2 * rig.dsl.addr_size());
    EXPECT_EQ(item.view[2].attributes, 0x80u);
    ASSERT_EQ(item.view[2].records.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(item.view[2].records[i].sourceFile, item.view[0].records[i].sourceFile) << i;
        EXPECT_EQ(item.view[2].records[i].baseName, item.view[0].records[i].baseName) << i;
    }
    // Strings in order: part name, primary file, then view 2's file and base
    // name, then view 1's.
    const std::vector<unsigned> order = {item.nameOffset, item.fileOffset, item.view[0].records[1].sourceFile,
                                         item.view[0].records[1].baseName, item.view[0].records[0].sourceFile,
                                         item.view[0].records[0].baseName};
    EXPECT_EQ(order[0], item.end);
    for (size_t i = 1; i < order.size(); ++i) EXPECT_GT(order[i], order[i - 1]) << i;
    // A disassembly comes from no file, so both of its names point at the text of the part's own
    // name, which is stored once.
    EXPECT_EQ(item.view[1].records[0].sourceFile, item.nameOffset);
    EXPECT_EQ(item.view[1].records[0].baseName, item.nameOffset);
    for (const FileRecord& r : item.view[0].records) EXPECT_EQ(r.attributes & 0x20, 0x20u);
}

// The whole item of a verified part, byte for byte: source views, the
// disassembly and the mixed views, one of them verified.
TEST(ModuleChanges, VerifiedPartItemByteForByte) {
    // Checks by bytes what the test before checks by fields. The expected item is built from the
    // views' own numbers and from offsets worked out here.
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    part->verifyPart();
    ASSERT_EQ(part->sourceViewCount(), 2u);
    ASSERT_EQ(part->mixedViews().count(), 2u);
    // Only the first mixed view is verified. The second keeps 0 lines, so the packet has one
    // record of each kind and shows that reporting does not verify a view by itself.
    part->mixedView(1)->verify_mixed_view();
    ASSERT_NE(part->mixedViews()[0]->lineCount(), 0u);
    EXPECT_EQ(part->mixedViews()[1]->lineCount(), 0u);
    DPLX_Disassembly& code = part->disassembly();
    rig.manager().reportPart(part);
    const std::vector<Packet> got = changes(rig.session, Command_Processor::kPartChange);
    ASSERT_EQ(got.size(), 1u);

    const unsigned prefix = 2 + 2 * rig.dsl.addr_size();
    const std::string name = str(part->baseName().text());
    ASSERT_NE(part->primaryFile(), nullptr);
    CUL_File_Name primary;
    const std::string fileBase = str(part->primaryFile()->file_name(primary).base().text());
    const List<DPLX_Source_View*>& sources = part->sourceViews();
    const std::string path[2] = {str(sources[0]->filePath().text()), str(sources[1]->filePath().text())};
    const std::string base[2] = {str(sources[0]->fileName().text()), str(sources[1]->fileName().text())};
    // The bytes a text takes in the packet, its 16-bit length included.
    auto size = [](const std::string& t) { return 2 + static_cast<unsigned>(t.size()); };
    // Head, fixed part, then the three views: two source files, one disassembly, two mixed views.
    // That is 20 + 24 + 50 + 28 + 50 = 172, the place of the first text.
    const unsigned nameAt = 20 + 24 + (6 + 2 * 22) + (6 + 22) + (6 + 2 * 22);
    const unsigned fileAt = nameAt + size(name);
    unsigned pathAt[2], baseAt[2];
    // The texts of the second file come before those of the first. Each offset is the one before
    // it plus the size of the text there, so the order of these four lines is the order in the
    // packet.
    pathAt[1] = fileAt + size(fileBase);
    baseAt[1] = pathAt[1] + size(path[1]);
    pathAt[0] = baseAt[1] + size(base[1]);
    baseAt[0] = pathAt[0] + size(path[0]);

    Bytes item;
    item.half(part->id()).byte(0xEA).byte(static_cast<unsigned>(DPLX_Engine::languageId(static_cast<int>(part->language()))));
    item.word(3).word(nameAt).word(fileAt).word(0).word(part->module()->id());
    item.half(2).byte(5).byte(0).byte(0x80).byte(0);
    for (unsigned i = 0; i < 2; ++i) {
        const DPLX_Source_View& v = *sources[i];
        // The record holds the first and the last line, not a count: a view that starts at 1 with
        // 30 lines ends at 30.
        item.word(v.recordLength()).word(v.startLine()).word(v.startLine() + v.lineCount() - 1);
        // The packet sets bit 0x20 on top of the attributes the view has itself.
        item.word(pathAt[i]).word(baseAt[i]).byte(v.attributes() | 0x20).byte(0);
    }
    item.half(1).byte(prefix).byte(0).byte(0x80).byte(0);
    item.word(code.lineWidth()).word(1).word(code.lineCount()).word(nameAt).word(nameAt).byte(0xC0).byte(0);
    item.half(2).byte(prefix).byte(0).byte(0x80).byte(0);
    for (unsigned i = 0; i < 2; ++i) {
        // The mixed views use the texts of the source views again, so their records carry the same
        // four offsets and no text is added for them. The view without lines gives an end of 0.
        const DPLX_Mixed_View& m = *part->mixedViews()[i];
        item.word(m.width()).word(1).word(m.lineCount()).word(pathAt[i]).word(baseAt[i]).byte(m.attributes() | 0x20).byte(0);
    }
    // Checks the sum for nameAt against the bytes really written. If the two differ, the expected
    // packet is wrong and not the one under test.
    ASSERT_EQ(20 + item.b.size(), nameAt);
    item.text(name).text(fileBase).text(path[1]).text(base[1]).text(path[0]).text(base[0]);
    Bytes whole;
    whole.word(0).word(1).word(20 + static_cast<unsigned>(item.b.size())).word(1).word(1);
    EXPECT_EQ(got[0].b, whole.b + item.b);
    EXPECT_NE(part->mixedViews()[0]->width(), 0u);
}

// The item limit splits a packet: 300 items become a buffer of 256 and one of 44.
TEST(ModuleChanges, ABufferHoldsAtMost256PartItems) {
    Rig rig;
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Part* part = rig.module(0)->parts()[0];
    DPLX_Part_Packet packet(rig.session);
    // The same part over and over is enough, because add_packet_item takes an item each time and
    // does not look for one it already has.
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
        // The word at 12 is the total over all buffers, the same in each of them, and the word at
        // 8 is the length of this buffer alone.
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
    // mkdtemp writes the name it chose over the X's, so the pattern has to be an array that can be
    // changed and not a literal.
    char pattern[] = "/tmp/vxr_links_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string target = fixturePath(kLibrary);
    // The expected target is the path with all links followed, as the fixture directory may itself
    // be reached through one.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(target.c_str(), resolved), nullptr);
    const std::string link = dir + "/libshort.so";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string chain = target;
    std::vector<std::string> made{link};
    // Each link leads to the one before: chain0 to the library, chain1 to chain0, up to chain11.
    // Opening the last one works, but it takes twelve steps to get to the file.
    for (int i = 0; i < 12; ++i) {
        const std::string next = dir + "/chain" + std::to_string(i) + ".so";
        ASSERT_EQ(symlink(chain.c_str(), next.c_str()), 0);
        made.push_back(next);
        chain = next;
    }
    {
        // The rig has a block of its own so that it is gone before the links are removed.
        Rig rig;
        rig.load(link, kBias, 0);
        rig.load(chain, 2 * kBias, 0);
        ASSERT_EQ(rig.manager().modules().count(), 2u);
        // The arrow joins the name the module was loaded by and the file it leads to. The packet
        // carries the same text as the full name, while its short name is the link's own.
        EXPECT_EQ(str(rig.module(0)->displayName().text()), link + "->" + resolved);
        EXPECT_EQ(str(rig.module(1)->displayName().text()), chain);
        rig.manager().processModuleChanges();
        const std::vector<ModuleItem> items = moduleItems(rig.session);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].fullName, link + "->" + resolved);
        EXPECT_EQ(items[1].name, "libshort.so");
        EXPECT_EQ(items[0].fullName, chain);
    }
    // rmdir takes only an empty directory, so the links go first.
    for (const std::string& f : made) unlink(f.c_str());
    rmdir(dir.c_str());
}


// Requests over the rig's session: the request bytes, the reply read back.
Packet reply(DPLX_Command& command) {
    // The reply is built here and owned here; the bytes are copied, so the packet can be read
    // after the buffer is gone.
    std::unique_ptr<DPLX_Command_String> r(command.buildReply());
    return Packet{std::string(reinterpret_cast<const char*>(r->data()), r->length())};
}
// A reply starts with 24 bytes: the return code at 4 and the offset of its message at 12, where 0
// stands for no message. The body follows at 24.
std::string message(const Packet& p) { return p.u32(12) == 0 ? "" : p.text(p.u32(12)); }
std::string catalog(int n) { return str(CUL_Message(n).text()); }

// Request buffers that outlive the commands read from them.
struct Requests {
    // The buffers are held by pointer, so they stay where they are when the vector grows. A
    // command reads from the buffer it was given, and a moved one would leave it with a dangling
    // reference.
    std::vector<std::unique_ptr<DPLX_Command_String>> held;
    DPLX_Command_String& operator()(const std::string& bytes) {
        held.emplace_back(new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()),
                                                  reinterpret_cast<const unsigned char*>(bytes.data())));
        return *held.back();
    }
};
// type 0 takes letter case as it is, 1 ignores it. With an empty name the offset is 0 and no text
// follows, which asks by entryId or, with 0 there too, for the whole part.
std::string searchRequest(unsigned partId, const std::string& name, unsigned entryId, unsigned type) {
    Bytes b;
    // Behind the 8 bytes of code and length come the part id at 8, the offset of the name at 10,
    // the entry id at 14 and the type at 18. That makes 19 bytes, where the name begins.
    b.word(10).word(0).half(partId).word(name.empty() ? 0 : 19).word(entryId).byte(type);
    if (!name.empty()) b.text(name);
    // The length is known only when the name is in place. The first 8 bytes are therefore written
    // again with it, and the rest is joined on.
    Bytes whole;
    whole.word(10).word(static_cast<unsigned>(b.b.size()));
    return whole.b + b.b.substr(8);
}
// The file name is at 16, behind code, length, module id and its own offset. Module id 0 asks in
// all modules.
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
// The number of records is at 24. One record stands directly at 28; with more, a table of offsets
// stands there and the records follow, 28 bytes each. For two records the table takes 28 to 35,
// and they start at 36 and 64.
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
    // Maps each row's address to its line. When an address is listed twice, the last row stands.
    std::map<unsigned long long, int> out;
    std::ifstream in(fixture + ".addr2line");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t'), colon = line.rfind(':');
        // The colon that counts is the last one, behind the path. A line without a tab, or whose
        // last colon is in the address part, is no row of this form.
        if (tab == std::string::npos || colon == std::string::npos || colon < tab) continue;
        // Takes what lies between the colon and the next blank, so a note behind the number, as in
        // "lines_main.c:17 (discriminator 2)", is cut off. Without a blank the count is larger
        // than the rest of the line, and substr stops at the end.
        const std::string number = line.substr(colon + 1, line.find(' ', colon) - colon - 1);
        // addr2line writes "?" where it knows no line; such rows are left out.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        out[std::stoull(line.substr(0, tab), nullptr, 16)] = std::stoi(number);
    }
    return out;
}

class EntrySearch : public testing::TestWithParam<const char*> {};

// The request searches all parts, as its part id is 0. The line in the answer is compared with
// addr2line's line for the function's address, a source that does not go through this reader.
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
            // By id the name is left empty. Part id 0 and the entry's own part must both lead to
            // the one entry.
            RemoteEntrySearch byId(req((searchRequest(part, "", found[0].id, 0))),
                                   rig.session);
            const std::vector<Record> again = records(reply(byId));
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0].id, found[0].id);
            EXPECT_EQ(again[0].line, found[0].line);
        }
    }
    // The line is compared inside a condition on the name. The count makes sure that this was
    // reached for each of the three functions.
    EXPECT_EQ(checked, 3u);
}

INSTANTIATE_TEST_SUITE_P(Programs, EntrySearch, testing::Values("usl_lines32", "usl_lines64"));

// Goes through the shapes of a reply: an offset table for several records, the refusals with and
// without a message, a whole part, and a session without a process.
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
        // Two offsets take 8 bytes from 28 on, so the first record is at 36; a record is 28 bytes
        // long, which puts the second at 64.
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
        // Reads the name offset of the first record, the word at 36 + 4. It has to be 92 or more,
        // behind both records.
        EXPECT_GT(p.u32(28 + 8 + 4), 36u + 2 * 28u - 1);
    }
    struct Case {
        // An unknown part is an error, 5 with message 140. A search that finds nothing is none:
        // its code is 0 and only message 194 tells. Asking for nothing gives neither.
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
    // Without a process the answer is the same as for an unknown part, and the body with a count
    // of 0 is still there.
    EXPECT_EQ(p.u32(4), 5u);
    EXPECT_EQ(message(p), catalog(140));
    EXPECT_EQ(p.u32(24), 0u);
}

// Opens a part by file name in all the forms a user may type. The first pass compares file names,
// the second the base name of the unit; a directory, if given, has to lead to the real file.
TEST(PartOpen, FirstPassSecondPassDirectoriesAndNothingFound) {
    Requests req;
    Rig rig;
    rig.load(fixturePath(kProgram), kBias);
    DPLX_Part* mainPart = rig.part("lines_main");
    ASSERT_NE(mainPart, nullptr);
    // Reports the module and throws the reports away, so each case below finds only the part that
    // its own request put into the packet.
    rig.manager().processModuleChanges();
    moduleItems(rig.session);
    partItems(rig.session);
    const CUL_File_Name* primaryName = nullptr;
    CUL_File_Name primary;
    ASSERT_NE(mainPart->findPrimaryFile(), nullptr);
    primaryName = &mainPart->findPrimaryFile()->file_name(primary);
    const std::string source = str(primaryName->text());
    ASSERT_FALSE(source.empty());
    // The directory is taken apart to write it again with a detour: for "/a/b/lines_main.c" the
    // case asks for "/a/b/../b/lines_main.c", which names the same file.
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
        // A file that is not found is no error code either; the reply shows it by message 187 and
        // a count of 0.
        EXPECT_EQ(p.u32(4), 0u);
        if (c.found) {
            EXPECT_EQ(message(p), "");
            // The body holds two 16-bit numbers: how many parts were found and the id of the part.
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
    // Builds frames by hand instead of walking a thread, so the address, the kind and the position
    // of a frame can each be changed alone.
    Rig rig;
    const std::string path = fixturePath(kProgram);
    rig.load(path, kBias);
    DPLX_Stack_Manager* stack = &rig.addThread().stackManager();
    const Oracle oracle(path);
    std::map<std::string, Oracle::Function> functions;
    for (const Oracle::Function& f : oracle.functions) functions[f.name] = f;
    // Makes sure that the three functions are in the map. Reading a missing name with the brackets
    // below would add it with address 0 and test the wrong place.
    ASSERT_EQ(functions.count("sum_to") + functions.count("util_scale") + functions.count("nodebug_twice"), 3u);
    // All frames made here have the same stack addresses and differ only in the code address and
    // the kind. Two of them in one function are therefore the same call as far as sameFunction can
    // tell.
    auto frameAt = [&](unsigned long long address, int kind) {
        DPLX_Stack_Frame* f = new DPLX_Stack_Frame(stack, 1);
        f->frame = Stack_Frame(rig.dsl.toy_space(), Unsigned_Bits(0x7000), Unsigned_Bits(address),
                               Unsigned_Bits(0x1234), Unsigned_Bits(0x7100), 32, kind, nullptr, nullptr, nullptr);
        return std::unique_ptr<DPLX_Stack_Frame>(f);
    };
    const Oracle::Function& sum = functions["sum_to"];
    std::unique_ptr<DPLX_Stack_Frame> start = frameAt(kBias + sum.address, 0);
    // Eight bytes into sum_to, another instruction of the same function.
    std::unique_ptr<DPLX_Stack_Frame> inside = frameAt(kBias + sum.address + 8, 0);
    DPLX_Part* part = start->part();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(str(part->baseName().text()), "lines_main");
    EXPECT_EQ(start->part(), part);
    List<DPLX_Entry*> entries;
    part->findEntries(entries, es("sum_to"), 1, 0);
    ASSERT_EQ(entries.count(), 1u);
    const std::string name = str(entries[0]->qualifiedName());
    // Kinds 0 to 2 show the plain name. 3 and 4 put it into message 231, and 7 into message 232,
    // which mark a frame whose unwinding is not certain.
    struct Case {
        int kind;
        std::string shown;
    };
    // The list holds pointers, so insert has to live as long as the messages are built from it.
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
    // ... and no scope: the unit's would make all such frames one function.
    EXPECT_NE(start->scope(), nullptr);
    EXPECT_EQ(plain->scope(), nullptr);
    // Outside every part: no part made, the address's text, the base name kept.
    const unsigned parts = rig.module(0)->parts().count();
    std::unique_ptr<DPLX_Stack_Frame> nowhere = frameAt(0x100, 0);
    // part() looks without making: the number of parts in the next line shows that a mere look at
    // the frame adds none.
    EXPECT_EQ(nowhere->part(), nullptr);
    EXPECT_EQ(rig.module(0)->parts().count(), parts);
    EncodedString text;
    rig.at(0x100)->text(text);
    EXPECT_EQ(str(nowhere->displayName()), str(text));
    FileName kept(es("kept"));
    nowhere->baseName(kept);
    EXPECT_EQ(str(kept.text()), "kept");
    std::unique_ptr<DPLX_Stack_Frame> nowhereToo = frameAt(0x104, 0);
    // Neither frame has a scope, and they have the same position, so they count as one function
    // although the addresses differ.
    EXPECT_EQ(nowhere->sameFunction(*nowhereToo), 1);
}


// A module that is an archive member keeps the member at the end of its
// display name, through a symbolic link to the archive as well; the module
// item's name is the archive's base name with the member.
TEST(ModuleNames, ArchiveMemberKeepsItsMember) {
    const std::string archive = fixturePath("parts_members.a");
    // Worked out by realpath, as the link's target is shown in that form. A failure gives an empty
    // string, which the assertion below catches; the call itself could not be checked inside an
    // initialiser.
    const std::string resolved = [&] {
        char buffer[PATH_MAX];
        return std::string(realpath(archive.c_str(), buffer) != nullptr ? buffer : "");
    }();
    ASSERT_FALSE(resolved.empty());
    char pattern[] = "/tmp/vxr_members_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string link = std::string(pattern) + "/linked.a";
    ASSERT_EQ(symlink(archive.c_str(), link.c_str()), 0);
    {
        Rig rig;
        ASSERT_NE(rig.load(archive + "(parts_lib32.so)", kBias, 0), nullptr);
        ASSERT_NE(rig.load(link + "(parts_lib32.so)", 2 * kBias, 0), nullptr);
        ASSERT_EQ(rig.manager().modules().count(), 2u);
        // Loaded by its real path, the archive gets no arrow. Through the link, the member stands
        // on both sides of the arrow, so each side can be used as a module name by itself.
        EXPECT_EQ(str(rig.module(0)->displayName().text()), archive + "(parts_lib32.so)");
        EXPECT_EQ(str(rig.module(1)->displayName().text()),
                  link + "(parts_lib32.so)->" + resolved + "(parts_lib32.so)");
        // Its parts are the library's.
        EXPECT_NE(rig.part("parts_lib"), nullptr);
        rig.manager().processModuleChanges();
        const std::vector<ModuleItem> items = moduleItems(rig.session);
        ASSERT_EQ(items.size(), 2u);
        // The base name is cut from the archive's path and the member kept behind it. Cutting only
        // at the last dot or slash of the whole text would not know the two apart.
        EXPECT_EQ(items[1].name, "parts_members.a(parts_lib32.so)");
        EXPECT_EQ(items[1].fullName, archive + "(parts_lib32.so)");
        EXPECT_EQ(items[0].name, "linked.a(parts_lib32.so)");
        EXPECT_EQ(items[0].fullName, link + "(parts_lib32.so)->" + resolved + "(parts_lib32.so)");
    }
    unlink(link.c_str());
    rmdir(pattern);
}

// The breakpoints and the expressions hear of each module loaded and
// removed, the breakpoints of each view a part gains.
TEST(ModuleHooks, LoadsRemovalsAndNewViewsReachTheBreakpointsAndTheExpressions) {
    using breakpoint_tests::RecordingBreakpoint;
    // The notices are static, shared by all recording breakpoints and not tied to this rig. A step
    // therefore clears them before it starts to count.
    auto calls = [] () -> std::vector<breakpoint_tests::Notice>& { return RecordingBreakpoint::notices(); };
    Rig rig;
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    // A breakpoint that installs nothing and writes down what the manager tells it. It is enough
    // to see whether and how often the manager is told.
    breakpoints.append(new RecordingBreakpoint(new DPLX_Breakpoint_Specification(), breakpoints.allocate(), breakpoints));
    calls().clear();
    Loaded_Module* copy = rig.load(fixturePath(kProgram), kBias);
    ASSERT_EQ(rig.manager().modules().count(), 1u);
    DPLX_Module* module = rig.module(0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].what, "offerModule");
    EXPECT_EQ(calls()[0].object, module);
    calls().clear();
    // A part's source list once, its disassembly once; none for a part
    // without debug information.
    DPLX_Part* part = rig.part("lines_main");
    DPLX_Part* plain = nullptr;
    for (DPLX_Part* p : module->parts())
        if (!p->hasDebugInformation()) plain = p;
    ASSERT_NE(part, nullptr);
    ASSERT_NE(plain, nullptr);
    // Each view is asked for twice. Only the first call makes something, so the second must not
    // send a notice.
    part->generateSourceList();
    part->generateSourceList();
    part->disassembly();
    part->disassembly();
    plain->generateSourceList();
    // Two notices for four calls: kind 1 for the source list and kind 2 for the disassembly. The
    // part without debug information sent none, as it has no source list to make.
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].what, "viewsChanged");
    EXPECT_EQ(calls()[0].object, part);
    EXPECT_EQ(calls()[0].kind, 1);
    EXPECT_EQ(calls()[1].kind, 2);
    // Its mixed views once, when verified or first asked for; none for the
    // part without debug information.
    part->verifyPart();
    part->mixedView(1);
    plain->verifyPart();
    plain->mixedView(1);
    // The mixed views were made by verifyPart, so the later mixedView(1) finds them and adds no
    // notice. The total is the two from before and one of kind 3.
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].what, "viewsChanged");
    EXPECT_EQ(calls()[2].object, part);
    EXPECT_EQ(calls()[2].kind, 3);
    // A part first shown in its mixed view: the source list, the
    // disassembly, then the mixed views.
    DPLX_Part* other = nullptr;
    for (DPLX_Part* p : module->parts())
        if (p != part && p->hasDebugInformation() && p->disassemblyIfMade() == nullptr) other = p;
    // The program may have no further part that is still untouched; then there is nothing to check
    // here.
    if (other != nullptr) {
        calls().clear();
        other->mixedView(1);
        // A part with source views gets all three notices in the order of the views. One without
        // source views gets a single one.
        ASSERT_EQ(calls().size(), other->sourceViewCount() != 0 ? 3u : 1u);
        for (size_t i = 0; i < calls().size(); ++i) {
            EXPECT_EQ(calls()[i].object, other);
            EXPECT_EQ(calls()[i].kind, static_cast<int>(i + 1));
        }
    }
    rig.manager().processModuleChanges();
    calls().clear();
    // Removed: the expressions hear of it at the next stop, before the
    // module goes: a monitor of the module is deferred.
    Std_Context context;
    // The monitor is tied to the module by pointer, so the moment when that pointer is cleared
    // shows when the expressions were told.
    auto* monitor = new DPLX_Expression(new LCC_Expression(es("global value")), nullptr, 1, module, context,
                                        rig.process->expressionManager().ids().allocate(), 0, 0);
    rig.process->expressionManager().add(monitor, false);
    rig.unload(copy);
    // The unload alone changes nothing in the monitor. It is deferred at the stop, while the
    // module object still exists.
    EXPECT_EQ(monitor->module, module);
    rig.manager().processModuleChanges();
    EXPECT_EQ(monitor->module, nullptr);
    EXPECT_NE(monitor->state & DPLX_ExpressionBase::MonDeferred, 0u);
    EXPECT_EQ(rig.manager().modules().count(), 0u);
    // The notices hold pointers to objects of this rig and would outlast it.
    calls().clear();
    rig.session.commandProcessor().resetChangePackets();
}

// A unit's position at a stop: in a function, its part, module, source
// file and addr2line's line; where no unit has code, a disassembly-only
// part made for it.
TEST(UnitContexts, ThePartAndLineOfTheProgramCounter) {
    // Compares the position of a stopped unit with addr2line for two functions, then moves the
    // unit to an address that no unit covers.
    Rig rig(true);
    const std::string path = fixturePath(kProgram);
    rig.load(path, kBias);
    const Oracle oracle(path);
    const std::map<unsigned long long, int> lines = addr2line(path);
    DPLX_Thread_Manager& threads = rig.process->threadManager();
    ASSERT_EQ(threads.debugUnits().count(), 1u);
    DPLX_DU& unit = *threads.debugUnits()[0];
    threads.setCurrentDU(&unit);
    unsigned checked = 0;
    for (const Oracle::Function& f : oracle.functions) {
        if (f.name != "main" && f.name != "sum_to") continue;
        SCOPED_TRACE(f.name);
        // Setting pc is not enough: system_read_location makes the thread take it up, and newStop
        // makes the unit forget the position it kept from the last stop.
        rig.thread->pc = kBias + f.address;
        rig.thread->system_read_location();
        unit.newStop();
        const DPLX_LocationViews& views = unit.currentContext(1);
        std::unique_ptr<DSL_Absolute_Location> at = rig.at(kBias + f.address);
        DPLX_Part* part = rig.manager().partAt(*at, 0);
        ASSERT_NE(part, nullptr);
        // The member called zero carries the id of the unit, not a zero.
        EXPECT_EQ(views.zero, static_cast<unsigned>(unit.id()));
        EXPECT_EQ(views.partId, part->id());
        EXPECT_EQ(views.moduleId, rig.module(0)->id());
        EXPECT_GE(views.fileNumber, 1u);
        ASSERT_EQ(lines.count(f.address), 1u);
        // The oracle's rows are file addresses, so the address is looked up without the bias.
        EXPECT_EQ(static_cast<int>(views.sourceLine), lines.at(f.address));
        // Computed once per stop.
        rig.thread->pc = 0x40;
        rig.thread->system_read_location();
        // The program counter has moved, but newStop was not called, so the unit still answers
        // with the position it worked out first.
        EXPECT_EQ(unit.currentContext(1).sourceLine, views.sourceLine);
        ++checked;
    }
    // Both functions have to be found; otherwise the loop could pass over all names.
    EXPECT_EQ(checked, 2u);
    // Outside every unit: a disassembly-only part, no source line; the
    // stop is marked for the current unit.
    const unsigned before = rig.manager().lastPartId();
    rig.thread->pc = 0x40;
    rig.thread->system_read_location();
    unit.newStop();
    // The bit is cleared first, so that finding it set below can only come from the call to
    // currentContext.
    threads.flags = static_cast<unsigned short>(threads.flags & ~DPLX_Thread_Manager::kSkipUsageCheck);
    const DPLX_LocationViews& nowhere = unit.currentContext(1);
    EXPECT_EQ(nowhere.partId, before + 1);
    EXPECT_EQ(nowhere.sourceLine, 0u);
    EXPECT_NE(threads.flags & DPLX_Thread_Manager::kSkipUsageCheck, 0);
}

// A search over every part finds a static function, which no export
// names, as it finds the exported ones.
TEST(FindEntries, StaticFunctionsAsWellAsExportedOnes) {
    // helper is static, so no export symbol names it. A search that chose its parts by exports
    // alone would find main and miss helper.
    Rig rig;
    rig.load(fixturePath("scopes_c32"), kBias);
    for (const char* name : {"helper", "main"}) {
        SCOPED_TRACE(name);
        List<DPLX_Entry*> found;
        rig.manager().findEntries(found, es(name), 1);
        ASSERT_EQ(found.count(), 1u);
        EXPECT_EQ(str(found[0]->baseName()), name);
        EXPECT_EQ(str(found[0]->part()->baseName().text()), "scopes_main");
    }
    List<DPLX_Entry*> none;
    rig.manager().findEntries(none, es("no_such_function"), 1);
    EXPECT_EQ(none.count(), 0u);
}

TEST(ModuleNames, KickerModuleNamesByTheirRoot) {
    // What counts is the file name without directory, up to the first dot, and whether it begins
    // with "dmle" in any letter case. "dmlekick.so.1" does; "dml.so" is too short, "xdmle.so" has
    // it in the wrong place, and in "/dmle/lib.so" it is only the directory.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/lib/DMLE.so", true},     {"/lib/dmlekick.so.1", true}, {"DmLeX", true},
        {"/lib/dml.so", false},     {"/lib/xdmle.so", false},      {"/dmle/lib.so", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DPLX_Part::isDmleName(FileName(es(c.first))), c.second) << c.first;
}

// Checks the numbering of the source views, the change bit of a part and the ids of entries that
// are made in a second step.
TEST(PartViews, SourceViewBoundsChangeBitsAndFurtherEntries) {
    Rig rig;
    rig.load(fixturePath("parts_lib32.so"), kBias, 0);
    DPLX_Part* part = rig.part("parts_lib");
    ASSERT_NE(part, nullptr);
    // The language stays 0 until the source list is made.
    EXPECT_EQ(part->language(), 0u);
    // Views are numbered from 1, so 0 and 3 lie just outside the two views of this part.
    EXPECT_EQ(part->sourceView(0), nullptr);
    ASSERT_EQ(part->sourceViewCount(), 2u);
    EXPECT_NE(part->language(), 0u);
    EXPECT_NE(part->sourceView(1), nullptr);
    EXPECT_NE(part->sourceView(2), nullptr);
    EXPECT_EQ(part->sourceView(3), nullptr);
    // From a view's file inclusion back to its number, and in the next line from its file name
    // back to the view.
    EXPECT_EQ(part->sourceViewNumber(part->sourceView(2)->fileInclusion()), 2);
    EXPECT_EQ(part->sourceViewByName(part->sourceView(1)->fileName()), part->sourceView(1));
    // A part that is still marked changed is not reported again.
    rig.manager().processModuleChanges();
    partItems(rig.session);
    // The second call finds the bit already set and adds nothing, so one item comes out. Writing
    // the item clears the bit, and the part can then be reported anew.
    part->setChanged(DPLX_Part::kPartChanged);
    part->setChanged(DPLX_Part::kPartChanged);
    EXPECT_EQ(partItems(rig.session).size(), 1u);
    EXPECT_EQ(part->flags() & DPLX_Part::kPartChanged, 0u);
    // Further entries are found by id once the whole list was made; their
    // ids run before the functions' when made later.
    List<DPLX_Entry*>& functions = part->entries(1);
    ASSERT_GT(functions.count(), 0u);
    // Noted before entries(0) is called, since that call gives out more ids.
    const unsigned lastFunction = functions[functions.count() - 1]->id();
    List<DPLX_Entry*>& all = part->entries(0);
    EXPECT_GE(all.count(), functions.count());
    for (unsigned i = 0; i < all.count(); ++i) EXPECT_EQ(part->entryById(all[i]->id()), all[i]);
    // The further entries stand in front of the functions in the list, but their ids are higher,
    // because the functions were numbered first. The condition adds on the left instead of
    // subtracting on the right, as an unsigned difference could wrap.
    for (unsigned i = 0; i + functions.count() < all.count(); ++i) EXPECT_GT(all[i]->id(), lastFunction);
    EXPECT_EQ(part->entryById(0), nullptr);
}


// One scope node per function of a part's unit, ids running on across parts
// in the order the parts make them; nodes by id and by scope.
class ScopeNodes : public testing::TestWithParam<const char*> {};

// Walks the parts backwards while next counts on from 1. Ids that followed the order of the parts,
// not that in which the nodes are made, would fail at the first node.
TEST_P(ScopeNodes, OneNodePerFunctionWithIdsAcrossParts) {
    Rig rig;
    rig.load(fixturePath(GetParam()), kBias);
    std::vector<DPLX_Part*> dwarf;
    for (DPLX_Part* p : rig.module(0)->parts()) {
        // A part without debug information has no scopes; it answers with an empty list and uses
        // up no id.
        if (p->hasDebugInformation())
            dwarf.push_back(p);
        else
            EXPECT_EQ(p->scopeNodes().count(), 0u);
    }
    ASSERT_FALSE(dwarf.empty());
    // Not made yet: nothing by id.
    EXPECT_EQ(dwarf[0]->scopeNodeById(1), nullptr);
    EXPECT_EQ(rig.manager().scopeNodeById(1), nullptr);
    // The id expected next, carried over from part to part and not set back in the loop.
    unsigned next = 1;
    // The last part first, to show the ids follow the order of making.
    for (size_t k = dwarf.size(); k > 0; --k) {
        // k runs from the size down to 1 and is lowered by one here, because an unsigned counter
        // cannot go below 0 to end the loop.
        DPLX_Part* part = dwarf[k - 1];
        SCOPED_TRACE(str(part->baseName().text()));
        List<DPLX_Scope_Node*>& nodes = part->scopeNodes();
        // The list is made once; a second call returns the same list and not a new one with new
        // ids.
        EXPECT_EQ(&part->scopeNodes(), &nodes);
        // One per function that has an entry of the part.
        std::set<std::string> functionNames;
        for (DPLX_Entry* e : part->entries(1)) functionNames.insert(str(e->baseName()));
        std::set<std::string> scopeNames;
        // A scope can be without a name, which a std::string cannot be built from, so it counts as
        // the empty name and would show as a difference.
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
            // Counts the direct children by hand, along first_child and next_sibling, without
            // their own nested scopes.
            for (LCC_Scope* c = node->scope()->first_child(); c != nullptr; c = c->next_sibling()) ++children;
            EXPECT_EQ(node->itemCount(), children);
            // A nested block takes up a place among the items but has no node, so the place holds
            // null.
            for (DPLX_Scope_Node* item : node->itemNodes())
                if (item != nullptr) {
                    EXPECT_TRUE(LCC_Scope_Contents::isFunction(*item->scope()));
                }
            EXPECT_EQ(node->functionCount(), 0u);
        }
        // next is by now the first id that was not given out.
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


// One item of the stack packet as the user interface reads it.
struct StackRow {
    // Numbers the frames from the outermost one, which is 1, while the stack manager's indexes
    // start at the innermost with 0.
    unsigned id = 0;
    std::vector<std::string> columns;  // "(0)" for a zero word
    std::string remaining;
    unsigned parms = 0, views = 0;
    std::vector<Std_Context> contexts;
};
// entries is the number of frames and oldest the number of the outermost frame that changed. Four
// entries with oldest 4 mean that only the innermost changed; oldest 5 would mean none.
struct StackItem {
    unsigned du = 0, entries = 0, oldest = 0, status = 0;
    std::vector<unsigned> table;
    std::vector<StackRow> rows;  // in the order written: outermost change first
    bool zeroFrame = false;
    unsigned end = 0;            // first byte after the frames
};
// A record takes 54 bytes: the id at 0, nine text offsets from 2 on, the remaining text at 38,
// parameters at 42, the number of views at 46 and the offset of the contexts at 50.
StackRow stackRow(const Packet& p, unsigned a) {
    StackRow r;
    r.id = p.u16(a);
    for (unsigned c = 0; c < 9; ++c) {
        // An offset of 0 is kept apart from a text without characters, since the packet leaves out
        // empty texts by writing 0.
        const unsigned o = p.u32(a + 2 + 4 * c);
        r.columns.push_back(o == 0 ? "(0)" : p.text(o));
    }
    r.remaining = p.text(p.u32(a + 38));
    r.parms = p.u32(a + 42);
    r.views = p.u32(a + 46);
    // The contexts lie elsewhere in the buffer, 12 bytes each for the three views: part and view
    // as 16-bit numbers, then file and line as words.
    const unsigned c = p.u32(a + 50);
    for (unsigned v = 0; v < 3 && c != 0; ++v) {
        Std_Context x;
        x.partId = p.u16(c + 12 * v);
        x.view = p.u16(c + 12 * v + 2);
        x.fileNumber = p.u32(c + 12 * v + 4);
        x.line = p.u32(c + 12 * v + 8);
        r.contexts.push_back(x);
    }
    return r;
}
// The length is tested first: past the end u8 gives a number that is not 0, but a record that is
// cut off should fail as a whole.
bool zeroRecord(const Packet& p, unsigned a) {
    if (a + 54 > p.b.size()) return false;
    for (unsigned i = 0; i < 54; ++i)
        if (p.u8(a + i) != 0) return false;
    return true;
}
// Reads the 16 bytes at the front, the table if there is one, the changed rows, and one zero
// record that stands for all frames that did not change. It also checks that these follow one
// another without gaps.
StackItem stackItem(const Packet& p, unsigned o) {
    StackItem s;
    s.du = p.u32(o);
    s.entries = p.u32(o + 4);
    s.oldest = p.u32(o + 8);
    s.status = p.u32(o + 12);
    unsigned at = o + 16;
    s.end = at;
    // A deleted stack has no frames and ends behind its four words.
    if (s.entries == 0) return s;
    // With four frames and oldest 3 there are 4 + 1 - 3 = 2 changed ones. The sum is written in
    // this order so that oldest = entries + 1 gives 0 and the unsigned number does not wrap.
    const unsigned changed = s.entries + 1 - s.oldest;
    // A single frame needs no table and its record follows directly. The table has a word for each
    // frame, changed or not.
    if (s.entries > 1) {
        for (unsigned j = 0; j < s.entries; ++j) s.table.push_back(p.u32(at + 4 * j));
        at += 4 * s.entries;
    }
    for (unsigned k = 0; k < changed; ++k) {
        const unsigned a = s.entries > 1 ? s.table[k] : at;
        EXPECT_EQ(a, at) << "records follow one another";
        s.rows.push_back(stackRow(p, a));
        at = a + 54;
    }
    // The frames that did not change share one record of zeros behind the changed ones, and the
    // rest of the table points at it. The user interface keeps what it already shows for them.
    if (changed < s.entries) {
        s.zeroFrame = zeroRecord(p, at);
        for (unsigned j = changed; j < s.table.size(); ++j) EXPECT_EQ(s.table[j], at) << j;
        at += 54;
    }
    s.end = at;
    return s;
}
std::vector<StackItem> stackItems(DPLX_Session& session) {
    std::vector<StackItem> out;
    for (const Packet& p : changes(session, Command_Processor::kStackChange)) {
        EXPECT_EQ(p.type(), 10u);
        for (unsigned o : p.items()) out.push_back(stackItem(p, o));
    }
    // Reading the buffers leaves the stacks in the packet, so it is emptied here. The next call
    // then returns only what was reported after this one.
    session.commandProcessor().resetChangePackets();
    return out;
}

// A recursion of sum_to three deep under main in a fixture, as scripted
// frames: {code, return, stack, size}, innermost first.
class StackModel : public testing::TestWithParam<const char*> {
protected:
    // Loads the program, adds one thread and clears the reports of the module, so a test starts
    // with empty packets and a stack that nobody monitors yet.
    void SetUp() override {
        path = fixturePath(GetParam());
        const Oracle oracle(path);
        for (const Oracle::Function& f : oracle.functions) functions[f.name] = f;
        ASSERT_EQ(functions.count("sum_to") + functions.count("main") + functions.count("util_scale"), 3u);
        ASSERT_NE(rig.load(path, kBias), nullptr);
        unit = &rig.addThread();
        thread = rig.threads.back().get();
        rig.manager().processModuleChanges();
        rig.session.commandProcessor().resetChangePackets();
    }
    // The option bits belong to the engine, which all tests of the process share. They are put
    // back also when a test stopped at a failed assertion halfway.
    void TearDown() override { DPLX_Engine::instance()->optionBits = savedOptions; }
    unsigned long long at(const std::string& f, unsigned offset) { return kBias + functions[f].address + offset; }
    // depth calls of sum_to under main; the innermost stopped at offset.
    std::vector<toy::Thread::Frame> recursion(unsigned depth, unsigned offset) {
        std::vector<toy::Thread::Frame> out;
        // The stack address depends on the level alone: main at top, the first call of sum_to
        // 0x100 below it, the second 0x200. The same level thus has the same position in a deeper
        // or flatter recursion, which is how frames of two stops can be matched.
        const unsigned long long top = 0x7F000000;
        // d runs from depth - 1 to 0, from the innermost call outward. The test lowers d before it
        // is used, so it works for a depth of 0 as well and leaves main alone.
        for (unsigned d = depth; d-- > 0;) {
            // Only the innermost frame stands at the offset asked for; the callers all stand at
            // the same place of sum_to, behind their call.
            const unsigned long long code = d == depth - 1 ? at("sum_to", offset) : at("sum_to", 12);
            out.push_back({code, at(d == 0 ? "main" : "sum_to", 16), top - 0x100 * (d + 1), 32});
        }
        out.push_back({at("main", 12), 0x10000010, top, 64});
        return out;
    }
    // index counts from the innermost frame. Past the frames the text is empty, which is not the
    // "0" of a column that does not exist.
    std::string column(unsigned index, unsigned c) {
        EncodedString t;
        unit->stackManager().frameColumnText(t, index, c);
        return str(t);
    }

    std::string path;
    std::map<std::string, Oracle::Function> functions;
    Rig rig;
    DPLX_DU* unit = nullptr;
    ScriptedThread* thread = nullptr;
    // Read when the fixture is made, before any test can change the bits.
    unsigned short savedOptions = DPLX_Engine::instance()->optionBits;
};

// Build, the stops that follow and release, each with the report the packet
// carries and the frames kept.
TEST_P(StackModel, ReportsOfBuildRebuildAndRelease) {
    // One stop: the frames the thread will show, the option bits, and what must be reported.
    // changed counts from the innermost frame; reported false means that no item at all may
    // appear.
    struct Step {
        const char* what;
        std::vector<toy::Thread::Frame> frames;
        unsigned options;
        CUL_Status::Code end;
        bool reported;
        unsigned changed, status;
        unsigned long long innermost;  // the code location kept for frame 0
    };
    DPLX_Stack_Manager& stack = unit->stackManager();
    thread->frames = recursion(3, 8);
    // Turning the monitor on walks the stack at once and reports all of it, which is why oldest is
    // 1.
    unit->addStackMonitor();
    std::vector<StackItem> items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].entries, 4u);
    EXPECT_EQ(items[0].oldest, 1u);
    // 6 is the status of a stack that was just built. The stops after it report 4, and a removed
    // stack 1.
    EXPECT_EQ(items[0].status, 6u);
    EXPECT_EQ(items[0].du, static_cast<unsigned>(unit->id()));
    EXPECT_EQ(stack.clearReturnCode(), 0);

    std::vector<toy::Thread::Frame> deeper = recursion(3, 8);
    // One more frame on the inside, 0x100 below the innermost call of the recursion, so the others
    // keep their positions.
    deeper.insert(deeper.begin(), {at("util_scale", 4), at("sum_to", 8), 0x7F000000 - 0x400, 16});
    // The innermost frame keeps its position but stands in another function. Position alone would
    // take it for the same frame.
    std::vector<toy::Thread::Frame> other = recursion(3, 8);
    other[0].code = at("util_scale", 4);
    // A return leaves one frame to report, the one that is innermost now. A call reports two, the
    // new frame and its caller, unless bit 0x400 is set, with which it is only the new one. A
    // stack without frames is reported with status 4, not as deleted.
    const std::vector<Step> steps = {
        {"same depth, same function", recursion(3, 4), 0, 6, false, 0, 0, at("sum_to", 4)},
        {"same frames, another function", other, 0, 6, true, 1, 4, at("util_scale", 4)},
        {"back in sum_to", recursion(3, 8), 0, 6, true, 1, 4, at("sum_to", 8)},
        {"a return", recursion(2, 20), 0, 6, true, 1, 4, at("sum_to", 20)},
        {"a call again", recursion(3, 8), 0, 6, true, 2, 4, at("sum_to", 8)},
        {"a deeper call, bit 0x400", deeper, DPLX_Engine::kStackOption, 6, true, 1, 4, at("util_scale", 4)},
        {"a return, bit 0x400", recursion(3, 24), DPLX_Engine::kStackOption, 6, true, 1, 4, at("sum_to", 24)},
        {"nothing matches", {{at("main", 20), 0x10000010, 0x7E000000, 64}}, 0, 6, true, 1, 4, at("main", 20)},
        {"no frames", {}, 0, 6, true, 0, 4, 0},
        {"frames again", recursion(1, 8), 0, 6, true, 2, 4, at("sum_to", 8)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The step's bits are added to those that were set before, and the next step starts again
        // from the saved ones.
        DPLX_Engine::instance()->optionBits = static_cast<unsigned short>(savedOptions | step.options);
        thread->frames = step.frames;
        thread->endResult = step.end;
        // Does what a stop does for the monitored units: the stack is walked again and compared
        // with the frames kept.
        rig.process->threadManager().updateLocals();
        items = stackItems(rig.session);
        ASSERT_EQ(items.size(), step.reported ? 1u : 0u);
        ASSERT_EQ(stack.frameCount(), step.frames.size());
        if (step.reported) {
            EXPECT_EQ(items[0].entries, step.frames.size());
            // The number of changed frames, worked out from the two numbers in the packet as the
            // user interface would do it.
            EXPECT_EQ(items[0].entries + 1 - items[0].oldest, step.changed);
            EXPECT_EQ(items[0].status, step.status);
        }
        if (!step.frames.empty()) {
            ASSERT_NE(stack.frameLocation(0), nullptr);
            // Checked also where nothing is reported: a step inside one function is not worth a
            // report, but the kept frame must have moved on.
            EXPECT_EQ(stack.frameLocation(0)->address().value(), step.innermost) << std::hex << step.innermost;
        }
        // Every frame's position is its own.
        for (unsigned i = 0; i < stack.frameCount(); ++i) {
            EXPECT_EQ(stack.frameLocation(i)->address().value(), step.frames[i].code) << i;
        }
        EXPECT_EQ(stack.clearReturnCode(), 0);
    }
    DPLX_Engine::instance()->optionBits = savedOptions;

    // The stack goes: one deleted item, then nothing more.
    unit->removeStackMonitor();
    items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].entries, 0u);
    EXPECT_EQ(items[0].oldest, 1u);
    EXPECT_EQ(items[0].status, 1u);
    // The buffer's head of 20 bytes and the item's 16, and nothing behind them.
    EXPECT_EQ(items[0].end, 16u + 20u);
    EXPECT_EQ(stack.frameCount(), 0u);
    // There is nothing left to remove, so the second call must not report another deletion.
    unit->removeStackMonitor();
    EXPECT_TRUE(stackItems(rig.session).empty());
    // Not monitored: a stop walks nothing.
    const int walks = thread->walks;
    rig.process->threadManager().updateLocals();
    EXPECT_EQ(thread->walks, walks);
}

// The Linux walk gives the innermost frame no return address and size 0,
// its callers both: a frame that changes role between two stops is still
// the same frame, and the kept one takes the newer record.
TEST_P(StackModel, FramesChangingRoleAsTheLinuxWalkMakesThem) {
    // Shapes a list of frames as the Linux walk does: only the frame in front loses its return
    // address and its size.
    auto walked = [](std::vector<toy::Thread::Frame> frames) {
        frames[0].returnAddress = 0;
        frames[0].size = 0;
        return frames;
    };
    struct Step {
        const char* what;
        std::vector<toy::Thread::Frame> frames;
        unsigned options;
        bool reported;
        unsigned changed;
    };
    DPLX_Stack_Manager& stack = unit->stackManager();
    thread->frames = walked(recursion(3, 8));
    unit->addStackMonitor();
    ASSERT_EQ(stackItems(rig.session).size(), 1u);
    // The same moves as in the test before, with the same numbers of changed frames. If the frames
    // were matched by return address or size, a call or a return would look like a change of the
    // whole stack.
    const std::vector<Step> steps = {
        {"a return", walked(recursion(2, 20)), 0, true, 1},
        {"a deeper call", walked(recursion(3, 8)), 0, true, 2},
        {"same depth", walked(recursion(3, 4)), 0, false, 0},
        {"a return, bit 0x400", walked(recursion(2, 20)), DPLX_Engine::kStackOption, true, 1},
        {"a deeper call, bit 0x400", walked(recursion(3, 8)), DPLX_Engine::kStackOption, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        DPLX_Engine::instance()->optionBits = static_cast<unsigned short>(savedOptions | step.options);
        thread->frames = step.frames;
        rig.process->threadManager().updateLocals();
        const std::vector<StackItem> items = stackItems(rig.session);
        ASSERT_EQ(items.size(), step.reported ? 1u : 0u);
        if (step.reported) EXPECT_EQ(items[0].entries + 1 - items[0].oldest, step.changed);
        // Every kept frame holds this walk's record.
        ASSERT_EQ(stack.frameCount(), step.frames.size());
        for (unsigned i = 0; i < stack.frameCount(); ++i) {
            // Looks into the kept frame itself, since a report shows texts and not whether the
            // record below was replaced.
            const Stack_Frame& f = stack.frames()[i]->frame;
            EXPECT_EQ(f.code_location()->address().value(), step.frames[i].code) << i;
            EXPECT_EQ(f.return_location()->address().value(), step.frames[i].returnAddress) << i;
            EXPECT_EQ(f.frame_size(), step.frames[i].size) << i;
            // The callers' recursion numbers (they stand at one place of
            // sum_to; the innermost may stand in a block of its own).
            const unsigned depth = stack.frameCount() - 1;
            // With three calls under main there are four frames: index 1 has number 1, index 2 has
            // 0, and main, at index 3, has 0 as well.
            if (i != 0) EXPECT_EQ(column(i, 4), std::to_string(i < depth ? depth - 1 - i : 0)) << i;
        }
    }
}

// Failed walks keep what they found and leave 325 with their message for
// the next request.
TEST_P(StackModel, FailedWalks) {
    // atBuild tells whether the walk fails when the monitor is turned on or at a later stop of a
    // stack that was walked well before.
    struct Case {
        bool atBuild;
        CUL_Status::Code end;
        int message;  // 0: none
    };
    // 7 has a message of its own, 185; the other failures, 13 and 2, share 199. The case with 6
    // shows that a normal end leaves neither code nor message.
    const std::vector<Case> cases = {
        {true, 7, 185}, {true, 13, 199}, {true, 6, 0}, {false, 7, 185}, {false, 2, 199},
    };
    DPLX_Stack_Manager& stack = unit->stackManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.atBuild) + " " + std::to_string(c.end));
        thread->frames = recursion(3, 8);
        thread->endResult = 6;
        if (!c.atBuild) unit->addStackMonitor();
        // Drops the report of the good walk, so the item read further down is that of the failing
        // one.
        stackItems(rig.session);
        thread->frames = recursion(1, 8);
        thread->endResult = c.end;
        if (c.atBuild)
            unit->addStackMonitor();
        else
            rig.process->threadManager().updateLocals();
        const std::vector<StackItem> items = stackItems(rig.session);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].entries, 2u);
        // At the build both frames are new. At the stop the frames found are kept but none is
        // marked as changed, so the item has rows for none of them.
        EXPECT_EQ(items[0].entries + 1 - items[0].oldest, c.atBuild ? 2u : 0u);
        EXPECT_EQ(items[0].status, c.atBuild ? 6u : 4u);
        EXPECT_EQ(stack.frameCount(), 2u);
        // The code is handed out once. The first call returns 325 and clears it, the second
        // returns 0; the message is taken in the same way.
        EXPECT_EQ(stack.clearReturnCode(), c.message != 0 ? 325 : 0);
        EXPECT_EQ(stack.clearReturnCode(), 0);
        CUL_Message m;
        stack.takeMessage(m);
        EXPECT_EQ(str(m.text()), c.message != 0 ? catalog(c.message) : "");
        stack.takeMessage(m);
        EXPECT_TRUE(m.isBlank());
        // The next case turns the monitor on again and must start from a stack without frames.
        unit->removeStackMonitor();
        stackItems(rig.session);
    }
}

// The column texts and the packet's rows of a recursion three deep: entry
// numbers, names, part names, return addresses, recursion 0, 1, 2 from the
// outermost call inward; rows 8 and past the frames.
TEST_P(StackModel, ColumnsAndPacketRows) {
    const std::vector<toy::Thread::Frame> frames = recursion(3, 8);
    thread->frames = frames;
    unit->addStackMonitor();
    const std::vector<StackItem> items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    const StackItem& item = items[0];
    ASSERT_EQ(item.rows.size(), 4u);
    EXPECT_EQ(item.table.size(), 4u);
    EXPECT_FALSE(item.zeroFrame);
    DPLX_Part* mainPart = rig.part("lines_main");
    ASSERT_NE(mainPart, nullptr);
    // The names the part's entries give.
    auto entryName = [&](const char* name) {
        List<DPLX_Entry*> entries;
        mainPart->findEntries(entries, es(name), 1, 0);
        EXPECT_EQ(entries.count(), 1u) << name;
        return entries.count() != 0 ? str(entries[0]->qualifiedName()) : std::string();
    };
    const std::string sumTo = entryName("sum_to");
    EXPECT_EQ(sumTo.substr(0, 6), "sum_to");
    const std::vector<std::string> names = {sumTo, sumTo, sumTo, entryName("main")};
    const std::vector<std::string> recursions = {"2", "1", "0", "0"};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Entry numbers count from the outermost frame: index 0, the innermost of four, shows 4.
        EXPECT_EQ(column(i, 0), std::to_string(4 - i));
        EXPECT_EQ(column(i, 1), names[i]);
        EXPECT_EQ(column(i, 2), "lines_main");
        EXPECT_EQ(column(i, 4), recursions[i]);
        EXPECT_EQ(column(i, 7), std::to_string(frames[i].size));
        // There are eight columns, 0 to 7. Every number above them answers "0" instead of an
        // error.
        for (unsigned c : {8u, 9u, 10u, 11u, 200u}) EXPECT_EQ(column(i, c), "0") << c;
        EncodedString ret, base, stackBase;
        rig.at(frames[i].returnAddress)->text(ret);
        rig.at(frames[i].stack)->text(base);
        // The innermost frame shows two blanks in place of a return address, although the scripted
        // frame has one.
        EXPECT_EQ(column(i, 3), i == 0 ? "  " : str(ret));
        EXPECT_EQ(column(i, 5), str(base));
        EXPECT_EQ(column(i, 6), str(base));
        // The packet's rows: outermost change first, eight texts, row 8 0.
        const StackRow& row = item.rows[3 - i];
        EXPECT_EQ(row.id, 4 - i);
        // Empty texts are written as offset 0, which stackRow reads as "(0)".
        for (unsigned c = 0; c < 8; ++c) EXPECT_EQ(row.columns[c], column(i, c) == "" ? "(0)" : column(i, c)) << c;
        EXPECT_EQ(row.columns[8], "(0)");
        EXPECT_EQ(row.remaining, "0");
        EXPECT_EQ(row.parms, 0u);
        EXPECT_EQ(row.views, 3u);
        ASSERT_EQ(row.contexts.size(), 3u);
        for (unsigned v = 0; v < 3; ++v) {
            EXPECT_EQ(row.contexts[v].partId, mainPart->id());
            EXPECT_EQ(row.contexts[v].view, v + 1);
            // No position is worked out for the packet: the line is 0 in all views, and only the
            // disassembly view has file 1. A later build-view request asks for the place of a
            // single frame.
            EXPECT_EQ(row.contexts[v].fileNumber, v == 1 ? 1u : 0u);
            EXPECT_EQ(row.contexts[v].line, 0u);
        }
    }
    // A stop at the same place reports nothing; the new innermost frame
    // keeps its recursion number.
    thread->frames = frames;
    rig.process->threadManager().updateLocals();
    EXPECT_TRUE(stackItems(rig.session).empty());
    // The stop replaced the record of the innermost frame, and the number worked out before has to
    // come along.
    EXPECT_EQ(column(0, 4), "2");
    // Past the frames: empty texts and no part.
    EXPECT_EQ(column(4, 1), "");
    EXPECT_EQ(column(4, 0), "");
    EXPECT_EQ(unit->stackManager().framePart(4), nullptr);
    EXPECT_EQ(unit->stackManager().frameLocation(4), nullptr);
    EXPECT_EQ(unit->stackManager().framePart(0), mainPart);
    // A frame without a part: "CREATED" and part id 0 in its contexts.
    thread->frames = frames;
    // Moves the second frame to an address no module covers. The frames around it stay as they
    // were.
    thread->frames[1].code = 0x7E000010;
    thread->frames[1].returnAddress = 0x7E000020;
    rig.process->threadManager().updateLocals();
    const std::vector<StackItem> changed = stackItems(rig.session);
    ASSERT_EQ(changed.size(), 1u);
    // The changed frame is entry 3, and its caller, entry 2, is reported with it. So rows[0] is
    // the caller, rows[1] the frame without a part and rows[2] the innermost one.
    EXPECT_EQ(changed[0].oldest, 2u);
    ASSERT_EQ(changed[0].rows.size(), 3u);
    EXPECT_EQ(changed[0].rows[1].columns[2], "CREATED");
    EXPECT_EQ(changed[0].rows[1].contexts[0].partId, 0u);
    EXPECT_EQ(changed[0].rows[0].contexts[0].partId, mainPart->id());
    EXPECT_EQ(changed[0].rows[2].contexts[0].partId, mainPart->id());
}


// Code, length and then the words of the body; without words it is the bare 8 bytes.
std::string stackRequest(unsigned code, const std::vector<unsigned>& words) {
    Bytes b;
    b.word(code).word(static_cast<unsigned>(8 + 4 * words.size()));
    for (unsigned w : words) b.word(w);
    return b.b;
}

// The five stack requests over a real unit: their replies byte for byte,
// each failure still with its body, and the reports they cause.
TEST_P(StackModel, StackRequests) {
    // Goes through the requests in the order a user interface sends them: first for a unit that
    // does not exist, then turn on, look at entries, turn off, turn on again, and at last with a
    // failing walk and with bodies that are too short.
    Requests req;
    const unsigned id = static_cast<unsigned>(unit->id());
    thread->frames = recursion(3, 8);
    {
        // No such unit: 314, no message, no body, nothing walked.
        RemoteStack command(req(stackRequest(13, {id + 6})), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 314u);
        EXPECT_EQ(message(p), "");
        // 24 bytes are the head alone. The build-view reply further down has its 12 bytes of body
        // even when it fails, as its reader expects them at a fixed place.
        EXPECT_EQ(p.b.size(), 24u);
        EXPECT_TRUE(stackItems(rig.session).empty());
        RemoteStackFree free(req(stackRequest(14, {id + 6})), rig.session);
        EXPECT_EQ(reply(free).u32(4), 314u);
        RemoteStackEnablementSet enable(req(stackRequest(58, {id + 6, 0x80000000u})), rig.session);
        EXPECT_EQ(reply(enable).u32(4), 314u);
        RemoteStackBuildView view(req(stackRequest(15, {id + 6, 1})), rig.session);
        const Packet v = reply(view);
        EXPECT_EQ(v.u32(4), 314u);
        EXPECT_EQ(v.b.substr(24), std::string(12, '\0'));
    }
    {
        RemoteStack command(req(stackRequest(13, {id})), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 0u);
        EXPECT_EQ(p.b.size(), 24u);
        const std::vector<StackItem> items = stackItems(rig.session);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].entries, 4u);
        EXPECT_EQ(items[0].status, 6u);
    }
    // Build-view: entries 1 to 4; 0 and 5 answer 325 with 12 zero bytes.
    DPLX_Part* mainPart = rig.part("lines_main");
    ASSERT_NE(mainPart, nullptr);
    // The request names a frame by entry number, 1 for the outermost. Entry 4 is therefore
    // frames[0] and entry 1 is frames[3]; 0 and 5 lie just outside.
    for (unsigned entry = 0; entry <= 5; ++entry) {
        SCOPED_TRACE(entry);
        RemoteStackBuildView command(req(stackRequest(15, {id, entry})), rig.session);
        const Packet p = reply(command);
        ASSERT_EQ(p.b.size(), 36u);
        if (entry == 0 || entry == 5) {
            EXPECT_EQ(p.u32(4), 325u);
            EXPECT_EQ(p.b.substr(24), std::string(12, '\0'));
            continue;
        }
        EXPECT_EQ(p.u32(4), 0u);
        std::unique_ptr<DSL_Absolute_Location> code = rig.at(thread->frames[4 - entry].code);
        const Std_View views = mainPart->contextForLocation(2, *code);
        ASSERT_NE(views.sourceLine, 0u);
        Bytes expected;
        // The position is given in the disassembly when the place has a line there, otherwise in
        // the source. The body is part and view as 16-bit numbers, then file and line.
        if (views.disassemblyLine != 0)
            expected.half(mainPart->id()).half(2).word(1).word(views.disassemblyLine);
        else
            expected.half(mainPart->id()).half(1).word(views.fileNumber).word(views.sourceLine);
        EXPECT_EQ(p.b.substr(24), expected.b);
    }
    // A frame outside every unit: a disassembly-only part is made for it and
    // the position is in that part's disassembly view.
    thread->frames[0].code = 0x7E000010;
    rig.process->threadManager().updateLocals();
    stackItems(rig.session);
    {
        RemoteStackBuildView command(req(stackRequest(15, {id, 4})), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 0u);
        // The reply names the part by its id, and the id leads to a part that did not exist before
        // the request.
        DPLX_Part* made = rig.process->partManager().partById(p.u16(24));
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->hasDebugInformation());
        EXPECT_EQ(p.u16(26), 2u);
        EXPECT_NE(p.u32(32), 0u);
    }
    // Enablement 0 only clears the flag: a stop walks nothing, the frames stay.
    {
        RemoteStackEnablementSet command(req(stackRequest(58, {id, 0})), rig.session);
        EXPECT_EQ(reply(command).u32(4), 0u);
        EXPECT_EQ(unit->stackMonitored, 0u);
        // The count of calls before the stop; it has to be the same after it, although the thread
        // now shows other frames.
        const int walks = thread->walks;
        thread->frames = recursion(2, 8);
        rig.process->threadManager().updateLocals();
        EXPECT_EQ(thread->walks, walks);
        // Still the four frames from before, not the three that the thread would show now. The
        // memory of the last walk is kept for when the monitor comes back.
        EXPECT_EQ(unit->stackManager().frameCount(), 4u);
        EXPECT_TRUE(stackItems(rig.session).empty());
    }
    // Bit 31 rebuilds at once: a return, one frame changed.
    {
        RemoteStackEnablementSet command(req(stackRequest(58, {id, 0x80000000u})), rig.session);
        EXPECT_EQ(reply(command).u32(4), 0u);
        EXPECT_EQ(unit->stackMonitored, 1u);
        const std::vector<StackItem> items = stackItems(rig.session);
        ASSERT_EQ(items.size(), 1u);
        // Two calls and main. The kept frames serve as the earlier state, so the rebuild reports a
        // return and not a new stack.
        EXPECT_EQ(items[0].entries, 3u);
        EXPECT_EQ(items[0].oldest, 3u);
    }
    // A walk that fails when the monitor goes on: 325 and message 185 in the
    // reply, the frames found kept.
    {
        RemoteStackFree free(req(stackRequest(14, {id})), rig.session);
        EXPECT_EQ(reply(free).u32(4), 0u);
        const std::vector<StackItem> items = stackItems(rig.session);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].status, 1u);
        // The walk will find its three frames and then end with a failure; the reply has to carry
        // both the code and the message of it.
        thread->endResult = 7;
        RemoteStack command(req(stackRequest(13, {id})), rig.session);
        const Packet p = reply(command);
        EXPECT_EQ(p.u32(4), 325u);
        EXPECT_EQ(message(p), catalog(185));
        EXPECT_EQ(unit->stackManager().frameCount(), 3u);
        thread->endResult = 6;
    }
    // Short bodies are the reader's bad buffer.
    for (unsigned code : {13u, 14u, 15u, 58u}) {
        SCOPED_TRACE(code);
        // The length says 10, so the body is 2 bytes long, too short for the unit id that each of
        // these requests begins with.
        Bytes b;
        b.word(code).word(10).half(0);
        // The requests read their body in the constructor, so making the object is already what
        // must throw. The delete is only reached when it does not.
        auto make = [&]() -> DPLX_Command* {
            DPLX_Command_String& r = req(b.b);
            if (code == 13) return new RemoteStack(r, rig.session);
            if (code == 14) return new RemoteStackFree(r, rig.session);
            if (code == 15) return new RemoteStackBuildView(r, rig.session);
            return new RemoteStackEnablementSet(r, rig.session);
        };
        EXPECT_ANY_THROW(delete make());
    }
    // No process: build-view reads nothing and answers 314 with zeros.
    DPLX_Session alone{true};
    RemoteStackBuildView none(req(stackRequest(15, {})), alone);
    const Packet p = reply(none);
    EXPECT_EQ(p.u32(4), 314u);
    EXPECT_EQ(p.b.substr(24), std::string(12, '\0'));
}

// A stack rebuilt through the enablement alone, whose unit goes before the
// reply: the packet holds a deleted item, not the gone manager.
TEST_P(StackModel, EnabledStackOfAUnitThatGoes) {
    thread->frames = recursion(2, 8);
    // Walks and reports the stack without turning on the monitor, so the removal of a monitor
    // cannot be what cleans up the packet.
    unit->updateStack();
    const unsigned id = static_cast<unsigned>(unit->id());
    // The thread is taken from the rig's own list, since it leaves the process in the next two
    // lines and the rig must not handle it again at its end.
    ScriptedThread* gone = rig.threads.back().release();
    // findItem gives a position that is one higher than the index remove expects.
    rig.dsl.threads().remove(rig.dsl.threads().findItem(gone) - 1);
    gone->thread_removed(DSL_Thread_Event_Handler::kEnded);
    const std::vector<StackItem> items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].du, id);
    EXPECT_EQ(items[0].entries, 0u);
    EXPECT_EQ(items[0].status, 1u);
}

// The column description of the Linux PowerPC engine, byte for byte.
TEST(StackDetails, TheEightColumns) {
    Requests req;
    DPLX_Session session{true};
    RemoteStackDetailsGet command(req(stackRequest(218, {})), session);
    const Packet p = reply(command);
    EXPECT_EQ(p.u32(4), 0u);
    struct Column {
        int message;
        unsigned a1, a2;
    };
    const std::vector<Column> columns = {{128, 0, 1}, {129, 1, 1}, {130, 1, 1}, {131, 2, 2},
                                         {132, 0, 0}, {266, 0, 0}, {267, 0, 0}, {135, 0, 2}};
    // Where the column table begins: the reply's head of 24 bytes and the five words written
    // below.
    const unsigned table = 24 + 12 + 8;
    Bytes body;
    body.word(8).word(table).word(2).word(2).word(3);
    // A column takes four words, 16 bytes, so the first name lies behind eight of them, at 44 +
    // 128 = 172. The offset then grows by 2 and the length of each name.
    unsigned name = table + 16 * 8;
    Bytes names;
    for (unsigned i = 0; i < columns.size(); ++i) {
        const std::string text = catalog(columns[i].message);
        body.word(i + 1).word(name).word(columns[i].a1).word(columns[i].a2);
        names.half(static_cast<unsigned>(text.size()));
        names.b += text;
        name += 2 + static_cast<unsigned>(text.size());
    }
    EXPECT_EQ(p.b.substr(24), body.b + names.b);
    EXPECT_EQ(catalog(128), "Entry Number");
    EXPECT_EQ(catalog(267), "Stack Base");
}


// The packet's shapes: five frames of which the two innermost changed; two
// reports of one stack before a reply, the earlier one reading frames that
// have gone since; a deletion after them drops both.
TEST_P(StackModel, PacketShapes) {
    // Looks at how reports are put together when several fall into one reply: what is fixed when a
    // report is made, and what is read only when the packet is written.
    thread->frames = recursion(3, 8);
    unit->addStackMonitor();
    stackItems(rig.session);
    std::vector<toy::Thread::Frame> deeper = recursion(3, 8);
    deeper.insert(deeper.begin(), {at("util_scale", 4), at("sum_to", 8), 0x7F000000 - 0x400, 16});
    thread->frames = deeper;
    rig.process->threadManager().updateLocals();
    std::vector<StackItem> items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].entries, 5u);
    EXPECT_EQ(items[0].oldest, 4u);
    ASSERT_EQ(items[0].table.size(), 5u);
    ASSERT_EQ(items[0].rows.size(), 2u);
    EXPECT_EQ(items[0].rows[0].id, 4u);
    EXPECT_EQ(items[0].rows[1].id, 5u);
    EXPECT_TRUE(items[0].zeroFrame);
    // Entries three to five of the table are the frames that did not change, and all point at the
    // same zero record.
    EXPECT_EQ(items[0].table[2], items[0].table[4]);

    // A return before the reply: two items, each of its own report.
    thread->frames = recursion(3, 20);
    rig.process->threadManager().updateLocals();
    thread->frames = recursion(2, 20);
    rig.process->threadManager().updateLocals();
    items = stackItems(rig.session);
    // Each stop adds an item of its own with its own numbers, even for the same stack.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].entries, 4u);
    EXPECT_EQ(items[0].oldest, 4u);
    EXPECT_EQ(items[1].entries, 3u);
    EXPECT_EQ(items[1].oldest, 3u);
    // The first one's row reads the frame now at index 0 (the one of the
    // later stop); a record past the live frames would have no texts.
    ASSERT_EQ(items[1].rows.size(), 1u);
    EXPECT_EQ(items[1].rows[0].id, 3u);
    EXPECT_EQ(items[0].rows[0].id, 4u);
    // The row's id comes from the report, 4, but its texts are read when the packet is written,
    // from the live frame at index 0, which is entry 3 by then.
    EXPECT_EQ(items[0].rows[0].columns[0], "3");

    thread->frames = recursion(1, 8);
    rig.process->threadManager().updateLocals();
    thread->frames = recursion(3, 8);
    // Called directly, without a stop, to get a report of four frames that is then followed by a
    // stop without any.
    unit->stackManager().build();
    thread->frames = {};
    rig.process->threadManager().updateLocals();
    items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 3u);
    // The 4-frame report of the build, read with no frames left.
    EXPECT_EQ(items[1].entries, 4u);
    ASSERT_EQ(items[1].rows.size(), 4u);
    // The rows are written, since the report counted four frames, but there is no frame left to
    // take the texts from. The writer has to notice this and not read past the list.
    for (const StackRow& row : items[1].rows) {
        EXPECT_EQ(row.columns[1], "(0)");
        EXPECT_EQ(row.contexts[0].partId, 0u);
    }
    // Deleted after changes in the same cycle: one item.
    thread->frames = recursion(2, 8);
    rig.process->threadManager().updateLocals();
    unit->removeStackMonitor();
    // The change before it is gone from the packet, as the frames it counted do not exist any more
    // and the user interface is to forget the stack anyway.
    items = stackItems(rig.session);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].entries, 0u);
    EXPECT_EQ(items[0].oldest, 1u);
    EXPECT_EQ(items[0].status, 1u);
    EXPECT_TRUE(items[0].rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StackModel, testing::Values("usl_lines32", "usl_lines64"));

}  // namespace

namespace {

// readelf's decoded rows of a fixture: where each run of rows of the
// file's line begins (the code of a line in each place it lies).
std::set<unsigned long long> lineStarts(const std::string& path, const std::string& file, int line) {
    std::ifstream in(path + ".decodedline");
    std::set<unsigned long long> out;
    bool inRun = false;
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        std::string name, number, address;
        words >> name >> number >> address;
        // Headings and blank lines have no address in third place. They are passed over without
        // ending a run.
        if (address.compare(0, 2, "0x") != 0) continue;
        const bool here = name == file && number == std::to_string(line);
        if (here && !inRun) out.insert(std::stoull(address, nullptr, 16));
        // Kept for the next row: a row of another line or file ends the run, so the line can start
        // a new one further on.
        inRun = here;
    }
    return out;
}

// The source view number of a file of the part; 0 when it has none.
unsigned fileNumber(DPLX_Part& part, const std::string& base) {
    // The views exist only once the source list was made, and the numbers are those of sourceView,
    // from 1.
    part.generateSourceList();
    for (unsigned n = 1; n <= part.sourceViewCount(); ++n) {
        const std::string name = str(part.sourceView(static_cast<int>(n))->fileName().text());
        // Compares the end of the name, so a file name with a directory in front fits as well. The
        // length is tested first, because the difference is unsigned.
        if (name.size() >= base.size() && name.compare(name.size() - base.size(), base.size(), base) == 0) return n;
    }
    return 0;
}

struct ExecuteCase {
    const char* what;
    bool goTo;             // jump, else run to
    unsigned view;         // 1 source, 2 disassembly, 3 mixed
    const char* file;      // of the part that holds the code
    const char* atFunction;  // where the thread stands
    int line;              // the source line (its code for views 2 and 3)
    int fileNumber;        // -1: the file's own number
    CUL_Status::Code modelResult;
    int state;
    int message;           // 0: none checked
};

class GoToAndRunTo : public testing::TestWithParam<ExecuteCase> {};

// Sends one go-to or run-to and looks at both ends: the state and message of the request, and what
// reached the thread. The expected addresses come from readelf's rows for the line.
TEST_P(GoToAndRunTo, TheThreadIsToldTheLinesPlaces) {
    const ExecuteCase& c = GetParam();
    const bool library = std::string(c.file) == "parts_lib.cpp";
    const std::string path = fixturePath(library ? "parts_lib32.so" : kProgram);
    // The part is named after its unit: "lines_util.c" gives "lines_util".
    const std::string root = std::string(c.file).substr(0, std::string(c.file).find('.'));
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    DPLX_DU& unit = rig.addThread();
    ScriptedThread& thread = *rig.threads.back();
    const Oracle oracle(path);
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == c.atFunction) thread.pc = kBias + f.address;
    ASSERT_NE(thread.pc, 0u) << c.atFunction;
    // The thread has to read the new pc before the request, because a go-to looks for the line in
    // the function the thread stands in.
    thread.system_read_location();
    thread.jumpResult = thread.goResult = c.modelResult;

    DPLX_Part* part = rig.part(root);
    ASSERT_NE(part, nullptr);
    part->verifyPart();
    const unsigned number = fileNumber(*part, c.file);
    ASSERT_NE(number, 0u);
    std::set<unsigned long long> expected;
    for (unsigned long long a : lineStarts(path, c.file, c.line)) expected.insert(a + kBias);
    Std_Context context;
    context.view = c.view;
    context.partId = part->id();
    // -1 asks for the file's real number; the missing-file cases put 99 here, more than the part
    // has.
    context.fileNumber = c.fileNumber < 0 ? number : static_cast<unsigned>(c.fileNumber);
    context.line = static_cast<unsigned>(c.line);
    DPLX_Thread_Manager& manager = rig.process->threadManager();
    std::unique_ptr<DPLX_Execute> request;
    if (c.goTo)
        request.reset(new DPLX_Execute_GoTo(manager, &unit.thread(), context));
    else
        request.reset(new DPLX_Execute_RunTo(manager, &unit.thread(), context));
    request->execute();
    EXPECT_EQ(request->state(), c.state);
    if (c.message != 0) EXPECT_EQ(request->returnCodeMessage().id(), c.message);
    // The thread was asked when the request succeeded, but also when the thread itself refused, as
    // with model result 15. In the other failures the request ends before it gets to the thread.
    const bool reached = c.state == 0 || c.modelResult != 0;
    if (c.goTo) {
        EXPECT_TRUE(thread.runs.empty());
        if (!reached) {
            EXPECT_TRUE(thread.jumps.empty());
        } else {
            // The place in the function the thread stands in.
            // Copies under one entry (a constructor's two): the first.
            ASSERT_EQ(thread.jumps.size(), 1u);
            ASSERT_FALSE(expected.empty());
            // A jump needs one place, and of several copies the lowest address is taken. A run-to
            // below gets all of them, as the program may come to any.
            EXPECT_EQ(thread.jumps[0], *expected.begin()) << std::hex << thread.jumps[0];
        }
    } else {
        EXPECT_TRUE(thread.jumps.empty());
        if (!reached) {
            EXPECT_TRUE(thread.runs.empty());
        } else {
            ASSERT_EQ(thread.runs.size(), 1u);
            EXPECT_EQ(thread.runs[0], expected);
        }
    }
    if (c.state == DPLX_Execute::ExecRc_FileNotFound)
        EXPECT_EQ(str(request->returnCodeMessage().text()).find(str(part->name().text())) != std::string::npos, true)
            << str(request->returnCodeMessage().text());
}

// usl_lines32: main's line 17, util_scale's 4 in lines_util.c, line 9
// without code; parts_lib: line 30 in both constructors, one entry. The
// disassembly in the toy process is a message view, without addresses.
INSTANTIATE_TEST_SUITE_P(
    Table, GoToAndRunTo,
    testing::Values(
        ExecuteCase{"RunToSourceLine", false, 1, "lines_main.c", "main", 17, -1, 0, 0, 0},
        ExecuteCase{"RunToOtherUnitsLine", false, 1, "lines_util.c", "main", 4, -1, 0, 0, 0},
        ExecuteCase{"RunToDisassemblyLineWithoutAddress", false, 2, "parts_lib.cpp", "Shape_count", 1, -1, 0, 306, 141},
        ExecuteCase{"RunToMixedSourceLine", false, 3, "parts_lib.cpp", "Shape_count", 1, -1, 0, 306, 141},
        ExecuteCase{"RunToBothCopiesOfALine", false, 1, "parts_lib.cpp", "Shape_count", 30, -1, 0, 0, 0},
        ExecuteCase{"RunToLineWithoutCode", false, 1, "lines_main.c", "main", 9, -1, 0, 306, 141},
        ExecuteCase{"RunToMissingFile", false, 1, "lines_main.c", "main", 17, 99, 0, 7, 182},
        ExecuteCase{"RunToMissingMixedFile", false, 3, "parts_lib.cpp", "Shape_count", 11, 99, 0, 7, 182},
        ExecuteCase{"RunToKernelCode", false, 1, "lines_main.c", "main", 17, -1, 15, 315, 155},
        ExecuteCase{"RunToBreakpointNotWritten", false, 1, "lines_main.c", "main", 17, -1, 1, 1, 115},
        ExecuteCase{"GoToSameFunction", true, 1, "lines_main.c", "main", 17, -1, 0, 0, 0},
        ExecuteCase{"GoToDisassemblyLineWithoutAddress", true, 2, "parts_lib.cpp", "Shape_count", 1, -1, 0, 306, 141},
        ExecuteCase{"GoToMixedSourceLine", true, 3, "parts_lib.cpp", "Shape_count", 1, -1, 0, 306, 141},
        ExecuteCase{"GoToAConstructorLineFromTheOtherCopy", true, 1, "parts_lib.cpp", "_ZN6shapes6SquareC1Ei", 30, -1, 0, 0, 0},
        ExecuteCase{"GoToAConstructorLineFromElsewhere", true, 1, "parts_lib.cpp", "Shape_count", 30, -1, 0, 0, 0},
        ExecuteCase{"GoToLineWithoutCode", true, 1, "lines_main.c", "main", 9, -1, 0, 306, 141},
        ExecuteCase{"GoToMissingFile", true, 1, "lines_main.c", "main", 17, 99, 0, 7, 182},
        ExecuteCase{"GoToKernelCode", true, 1, "lines_main.c", "main", 17, -1, 15, 315, 155},
        ExecuteCase{"GoToBreakpointNotWritten", true, 1, "lines_main.c", "main", 17, -1, 1, 1, 115}),
    [](const testing::TestParamInfo<ExecuteCase>& info) { return std::string(info.param.what); });

// A part id that names no part: refused as an invalid object.
TEST(GoToAndRunToRefusals, UnknownPart) {
    // The position names part 9999. Both requests must stop there, before they look for a line,
    // and leave the thread alone.
    Rig rig;
    ASSERT_NE(rig.load(fixturePath(kProgram), kBias), nullptr);
    DPLX_DU& unit = rig.addThread();
    Std_Context context;
    context.view = 2;
    context.partId = 9999;
    context.line = 1;
    DPLX_Execute_GoTo goTo(rig.process->threadManager(), &unit.thread(), context);
    goTo.execute();
    EXPECT_EQ(goTo.state(), DPLX_Execute::ExecRc_InvalidPPid);
    DPLX_Execute_RunTo runTo(rig.process->threadManager(), &unit.thread(), context);
    runTo.execute();
    EXPECT_EQ(runTo.state(), DPLX_Execute::ExecRc_InvalidPPid);
    EXPECT_EQ(runTo.returnCodeMessage().id(), 140);
    EXPECT_TRUE(rig.threads.back()->jumps.empty());
    EXPECT_TRUE(rig.threads.back()->runs.empty());
}

// The console's text of a place over the real reader: a source position
// with its module and part, the file's last line and one more, the part of a
// default view, and main's address from readelf; the go-to and run-to echoes
// carry the same text.
class ConsoleContexts : public testing::TestWithParam<const char*> {};

// Writes positions as text and reads them back. The table below also holds places that cannot be
// found, with the exact message and the number of tokens that were used up.
TEST_P(ConsoleContexts, SourcePositionsAndAddressesBothWays) {
    const std::string path = fixturePath(GetParam());
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    DPLX_DU& unit = rig.addThread();
    DPLX_Part* part = rig.part("lines_main");
    ASSERT_NE(part, nullptr);
    part->verifyPart();
    const unsigned number = fileNumber(*part, "lines_main.c");
    ASSERT_NE(number, 0u);
    DPLX_Source_View* view = part->sourceView(static_cast<int>(number));
    ASSERT_NE(view, nullptr);
    const unsigned lines = view->lineCount();
    ASSERT_GT(lines, 17u);
    const std::string module = str(part->module()->uslModule()->reader_module().base_name().text());
    // The tail of a written position: " in usl_lines32:lines_main", module and part joined by a
    // colon.
    const std::string qualifier = " in " + module + ":" + str(part->baseName().text());
    const std::string file = str(view->fileName().text());

    Std_Context wire;
    wire.view = 1;
    wire.partId = part->id();
    wire.fileNumber = number;
    wire.line = 17;
    const std::string text = str(DPLX_Std_Context(wire).flatten(rig.process));
    EXPECT_EQ(file + ":17" + qualifier, text);
    DPLX_Thread_Manager& manager = rig.process->threadManager();
    // The echo of a request is the command's own text, a blank, and the same position text. Code 5
    // gives the go-to command and 0 the run-to.
    EXPECT_EQ(str(DPLX_RemoteCommandLog::commandText(5, "to", nullptr)) + " " + text,
              str(DPLX_Execute_GoTo(manager, &unit.thread(), wire).echoText()));
    EXPECT_EQ(str(DPLX_RemoteCommandLog::commandText(0, "to", nullptr)) + " " + text,
              str(DPLX_Execute_RunTo(manager, &unit.thread(), wire).echoText()));

    // An address: the disassembly line of main's first instruction.
    const Oracle oracle(path);
    unsigned long long mainAt = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") mainAt = kBias + f.address;
    ASSERT_NE(mainAt, 0u);
    char address[32];
    // With 0x in front, as a user would type it; the console takes such a text for an address and
    // not for a line number.
    std::snprintf(address, sizeof address, "0x%llx", mainAt);
    Std_Context code = wire;
    code.view = 2;
    code.fileNumber = 1;
    // The toy process disassembles nothing: its one message line.
    code.line = 1;

    // Read back: the written text, the last line and one more, file and line
    // alone with a default view's part (its module's loaded name filled in),
    // a module the view's part is not in, and the address.
    Std_View here;
    // Only the part is set: the view lends its part to a position that was typed without one.
    here.partId = part->id();
    // One line past the end of the file: the text is well formed, but no such place exists.
    const std::string beyond = file + ":" + std::to_string(lines + 1) + qualifier;
    Std_Context last = wire;
    last.line = lines;
    // result is 1 when the place was found. For a failure error holds the text that was thrown,
    // and next the token at which reading goes on: 3 after place, "in" and qualifier, or 1.
    const struct {
        std::string text;
        const Std_View* view;
        int result;
        unsigned flags;
        Std_Context context;  // when found
        std::string error;    // the console error thrown, if any
        unsigned next;        // after the read
    } cases[] = {
        {text, nullptr, 1, 29, wire, "", 3},
        {file + ":" + std::to_string(lines) + qualifier, nullptr, 1, 29, last, "", 3},
        {beyond, nullptr, 0, 0, {}, "Context " + beyond + " cannot be found.", 1},
        {"lines_main.c:17", &here, 1, 29, wire, "", 1},
        // The module is checked before the part name is filled in.
        {"lines_main.c:17 in other_module", &here, 0, 0, {}, "Context lines_main.c:17 in other_module: cannot be found.",
         1},
        {address, nullptr, 1, 3, code, "", 1},
    };
    const wchar_t delimiters[] = L" \t\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DPLX_RemoteCommandLine line(es(c.text), delimiters, L'#');
        DPLX_Std_Context context;
        std::string error;
        int result = -1;
        try {
            // Either returns a result or throws the console's error; both are brought to one form,
            // so the table needs a single comparison.
            result = context.reconstruct(line, rig.manager(), c.view);
        } catch (const DPLX_RemoteCommandLog::CommandError& e) {
            error = e.text();
            result = 0;
        }
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.flags, context.flags);
        EXPECT_EQ(c.next, line.next) << "tokens read, or put back";
        if (c.result == 1) EXPECT_EQ(c.context, context.context);
        if (c.view != nullptr && c.result == 1)
            EXPECT_EQ(str(part->module()->loadedName().text()), str(context.qualifier.moduleName.text()));
    }
    // A disassembly line without code flattens to the empty text.
    EXPECT_EQ("", str(DPLX_Std_Context(code).flatten(rig.process)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ConsoleContexts, testing::Values("usl_lines32", "usl_lines64"));

}  // namespace

// Entry breakpoints over the real reader: a request by name installs at the
// function's code (readelf, objdump's label for 64 bits) in its part, fills
// the names back, counts hits from/to/every, and goes with its installation.
class EntryBreakpoints : public testing::TestWithParam<const char*> {};

// Takes one breakpoint through its life: made by name, installed, counted hit by hit, and deleted
// when its installation is removed from below.
TEST_P(EntryBreakpoints, InstalledAtTheFunctionCountedAndRemovedWithItsInstallation) {
    const std::string path = fixturePath(GetParam());
    Oracle oracle(path);
    unsigned long long mainCode = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") mainCode = f.address + kBias;
    ASSERT_NE(mainCode, 0u);
    unsigned long long mainSize = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") mainSize = f.size;
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    DSL_Thread& hitting = rig.addThread().thread().dsl_thread();
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    auto* wanted = new DPLX_Breakpoint_Specification();
    wanted->autoSetEntry = 0;
    wanted->type = DPLX_Breakpoint_Specification::kEntryBreakpoint;
    wanted->attributes = DPLX_Breakpoint_Specification::kEnabled;
    wanted->variableText = es("main");
    // Counting starts at hit 2, ends with hit 4 and stops at each second one from the start, so of
    // five hits the second and the fourth stop.
    wanted->from = 2;
    wanted->to = 4;
    wanted->every = 2;
    const unsigned id = breakpoints.allocate();
    // Code bytes for the traps.
    rig.dsl.toy_space().memory.fill(mainCode, mainSize, 0x60);
    auto* made = new DPLX_Entry_Breakpoint(wanted, id, breakpoints);
    ASSERT_EQ(made->returnCode(), 0);
    breakpoints.append(made);
    ASSERT_EQ(made->installations().count(), 1u);
    USL_Location_Breakpoint* low = made->installations()[0].breakpoint->as_location_breakpoint();
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->absolute_location(), nullptr);
    // After the prolog, inside main's code.
    const unsigned long long installed = low->absolute_location()->address().value();
    // Only a range is checked, as the length of a prolog depends on the compiler. At the first
    // instruction the frame of the function would not be set up yet.
    EXPECT_GE(installed, mainCode);
    EXPECT_LT(installed, mainCode + mainSize);
    EXPECT_EQ(made->installations()[0].part, rig.part("lines_main"));
    EXPECT_EQ(made->type(), DPLX_Breakpoint_Specification::kEntryBreakpoint);
    EXPECT_TRUE(made->isEnabled());
    // The request named no part; the installation filled it in, and the user interface can show
    // it.
    EXPECT_EQ(str(made->request().partName.text()), "lines_main");
    EXPECT_EQ(made->installedPart(), rig.part("lines_main"));
    // Hits 2 and 4 stop; past 4 it is expired.
    std::vector<bool> stops;
    for (int hit = 1; hit <= 5; ++hit) {
        // Asked before each hit: the breakpoint must still be live up to the fifth, and is
        // finished only after it.
        EXPECT_FALSE(low->is_finished()) << hit;
        stops.push_back(low->is_true(hitting));
    }
    EXPECT_EQ(stops, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_TRUE(low->is_finished());
    // The installation removed: the breakpoint is deleted with it.
    rig.usl->remove_breakpoint(low);
    // made was deleted together with its installation, so from here on it is looked up by id and
    // the pointer is not used.
    EXPECT_EQ(breakpoints.find(id), nullptr);
    EXPECT_EQ(breakpoints.breakpoints().count(), 0u);
}

// Refusals of the entry and address kinds: an unknown name or id, a deferred
// request without a name; a deferred one naming a module that is not loaded
// waits with no installation; an address text that is no address.
TEST_P(EntryBreakpoints, UnknownNamesIdsAndDeferredRequests) {
    // The refused requests are looked at through their return code, 321. The object exists all the
    // same and has no installations.
    Rig rig;
    ASSERT_NE(rig.load(fixturePath(GetParam()), kBias), nullptr);
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    struct Case {
        const char* name;
        unsigned entryId;
        unsigned short attributes;
        const char* module;
        int returnCode;
        unsigned installations;
    };
    // A deferred request without a name is refused too, since there would be nothing to look for
    // later. With a name it is accepted, 0, and waits for its module.
    const Case cases[] = {
        {"no_such_function", 0, 0, "", 321, 0},
        {"", 999999, 0, "", 321, 0},
        {"", 0, 0, "", 321, 0},
        {"", 0, DPLX_Breakpoint_Specification::kDeferred, "", 321, 0},
        {"plugin_value", 0, DPLX_Breakpoint_Specification::kDeferred, "not_loaded.so", 0, 0},
    };
    for (const Case& c : cases) {
        auto* wanted = new DPLX_Breakpoint_Specification();
        wanted->autoSetEntry = 0;
        wanted->variableText = es(c.name);
        wanted->entryId = c.entryId;
        wanted->attributes = static_cast<unsigned short>(DPLX_Breakpoint_Specification::kEnabled | c.attributes);
        wanted->moduleName = FileName(es(c.module));
        // Made on the stack and not appended to the manager, so it goes at the end of each round
        // and leaves nothing for the next.
        DPLX_Entry_Breakpoint made(wanted, 0, breakpoints);
        EXPECT_EQ(made.returnCode(), c.returnCode) << c.name << " " << c.entryId;
        EXPECT_EQ(made.installations().count(), c.installations) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, EntryBreakpoints, testing::Values("usl_lines32", "usl_lines64"));

// Line breakpoints over the real reader: file and line install once per
// function, at the first address addr2line gives the line, in the part
// built from the file, and
// fill the names back; a line without code and a file no part is built from
// take nothing.
class LineBreakpoints : public testing::TestWithParam<const char*> {};

TEST_P(LineBreakpoints, AtAddr2linesAddressAndRefusals) {
    const std::string path = fixturePath(GetParam());
    Oracle oracle(path);
    // The lowest address addr2line gives a line of lines_main.c, and the
    // number of rows it has.
    auto firstAddress = [&](unsigned wanted, unsigned& rows) {
        // The slash in front and the number at the end fix both sides: "/xlines_main.c:18" and
        // "/lines_main.c:180" do not end in "/lines_main.c:18".
        const std::string suffix = "/lines_main.c:" + std::to_string(wanted);
        unsigned long long first = 0;
        rows = 0;
        std::ifstream in(path + ".addr2line");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string address, place;
            words >> address >> place;
            if (place.size() < suffix.size() || place.compare(place.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const unsigned long long at = std::stoull(address, nullptr, 16);
            ++rows;
            // The rows are not relied on to be in order, so the lowest address is looked for. 0
            // means that none was found yet.
            if (first == 0 || at < first) first = at;
        }
        return first;
    };
    unsigned rows = 0;
    const unsigned long long line18 = firstAddress(18, rows);
    ASSERT_NE(line18, 0u);
    // The loop's line has several rows in one function: one installation.
    const unsigned long long line10 = firstAddress(10, rows);
    ASSERT_NE(line10, 0u);
    // With a single row the check for one installation would say nothing.
    ASSERT_GT(rows, 1u);
    // Without module and part names a line breakpoint needs level 308.
    LevelGuard level(308);
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    for (const Oracle::Function& f : oracle.functions) rig.dsl.toy_space().memory.fill(f.address + kBias, f.size, 0x60);
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    struct Case {
        const char* file;
        unsigned line;
        int returnCode;
        unsigned installations;
        unsigned long long address;
    };
    // A line without code and a file that no part is built from both give 5. An empty file name
    // gives 7, as there is no file to search for at all.
    const Case cases[] = {
        {"lines_main.c", 18, 0, 1, line18},
        {"lines_main.c", 10, 0, 1, line10},
        {"lines_main.c", 1, 5, 0, 0},
        {"no_such_file.c", 18, 5, 0, 0},
        {"", 18, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line));
        auto* wanted = new DPLX_Breakpoint_Specification();
        wanted->autoSetEntry = 0;
        wanted->type = DPLX_Breakpoint_Specification::kLineBreakpoint;
        wanted->attributes = DPLX_Breakpoint_Specification::kEnabled;
        wanted->fileName = FileName(es(c.file));
        wanted->context.line = c.line;
        DPLX_Line_Breakpoint made(wanted, 0, breakpoints);
        EXPECT_EQ(made.returnCode(), c.returnCode);
        ASSERT_EQ(made.installations().count(), c.installations);
        if (c.installations == 0) continue;
        USL_Location_Breakpoint* low = made.installations()[0].breakpoint->as_location_breakpoint();
        ASSERT_NE(low, nullptr);
        ASSERT_NE(low->absolute_location(), nullptr);
        // The lowest address that the oracle has for the line, moved by the bias.
        EXPECT_EQ(low->absolute_location()->address().value(), c.address + kBias);
        EXPECT_NE(low->relocatable_location(), nullptr);
        EXPECT_EQ(made.installations()[0].part, rig.part("lines_main"));
        EXPECT_EQ(made.attributes(), 0);
        // Names not given stay empty; the file keeps its base name.
        EXPECT_EQ(str(made.request().partName.text()), "");
        EXPECT_EQ(str(made.request().fileName.text()), "lines_main.c");
        // The position for the user interface is worked out from the installed address, so it has
        // to come back to the line that was asked for.
        ASSERT_NE(made.viewPositions().count(), 0u);
        EXPECT_EQ(made.viewPositions()[0].sourceLine, c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LineBreakpoints, testing::Values("usl_lines32", "usl_lines64"));

// Conditions through the fake evaluator: built once at the first hit in the
// hit address's context; a false one stops nothing and counts nothing; one
// the evaluator cannot build counts and stops as none, its message kept.
TEST(BreakpointConditions, CountedOnlyWhileTheyHoldAndAnUnbuildableOneIsNone) {
    // Calls is_true by hand, as the engine does at each hit, and looks at when the condition is
    // built, what stops and what is counted.
    const std::string path = fixturePath(kProgram);
    Oracle oracle(path);
    unsigned long long mainCode = 0, mainSize = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") {
            mainCode = f.address + kBias;
            mainSize = f.size;
        }
    ASSERT_NE(mainCode, 0u);
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    rig.dsl.toy_space().memory.fill(mainCode, mainSize, 0x60);
    DPLX_DU& unit = rig.addThread();
    rig.process->threadManager().setCurrentDU(&unit);
    DSL_Thread& hitting = unit.thread().dsl_thread();
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    struct Case {
        const char* condition;
        std::vector<bool> stops;  // hits 1 to 4, from 2
        bool built;
        bool messageKept;
    };
    // All three ask for stops from hit 2 on. A condition that holds gives the same stops as none.
    // One that does not hold is never counted, so hit 2 is never reached. One that cannot be built
    // behaves as if it were not there.
    const Case cases[] = {
        {"true", {false, true, true, true}, true, false},
        {"not so", {false, false, false, false}, true, false},
        {"invalid", {false, true, true, true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        auto* wanted = new DPLX_Breakpoint_Specification();
        wanted->autoSetEntry = 0;
        wanted->attributes = DPLX_Breakpoint_Specification::kEnabled;
        wanted->variableText = es("main");
        wanted->conditionText = es(c.condition);
        wanted->from = 2;
        DPLX_Entry_Breakpoint made(wanted, 0, breakpoints);
        ASSERT_EQ(made.returnCode(), 0);
        ASSERT_EQ(made.installations().count(), 1u);
        USL_Location_Breakpoint* low = made.installations()[0].breakpoint->as_location_breakpoint();
        // Nothing is built when the breakpoint is made, because the names in a condition mean
        // something only at the place of a hit.
        EXPECT_EQ(low->condition(), nullptr);
        std::vector<bool> stops;
        LCC_Expression* first = nullptr;
        for (int hit = 1; hit <= 4; ++hit) {
            stops.push_back(low->is_true(hitting));
            // Kept from the first hit to show that later hits use the same object. For the
            // condition that cannot be built it is null each time.
            if (hit == 1) first = low->condition();
            EXPECT_EQ(low->condition(), first) << "built once";
        }
        EXPECT_EQ(stops, c.stops);
        EXPECT_EQ(first != nullptr, c.built);
        EXPECT_EQ(!made.message().isBlank(), c.messageKept);
        // Only hits where the condition held were counted.
        EXPECT_EQ(made.request().hitCount, c.built && c.stops[1] == false ? 0u : 4u);
    }
}

// The entry auto-set mode over the real reader: on, an engine-made entry
// breakpoint at every function of the parts with debug information, none
// reported; off, all of them gone with their installations.
TEST(EntryAutoSet, OnMakesOnePerFunctionOffRemovesThem) {
    // Compares the installed addresses with the entries of all parts that have debug information,
    // then loads a library while the mode is on, and turns it off.
    const std::string path = fixturePath(kProgram);
    Oracle oracle(path);
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    for (const Oracle::Function& f : oracle.functions) rig.dsl.toy_space().memory.fill(f.address + kBias, f.size, 0x60);
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    ASSERT_EQ(breakpoints.breakpoints().count(), 0u);
    // Built from the entries and not from the oracle, since the mode goes by the parts' entries;
    // those without a location cannot get a breakpoint.
    std::set<unsigned long long> wanted;
    for (DPLX_Part* part : rig.module(0)->parts())
        if (part->hasDebugInformation())
            for (DPLX_Entry* entry : part->entries(1))
                if (entry->location() != nullptr) wanted.insert(entry->location()->address().value());
    ASSERT_FALSE(wanted.empty());
    // The number of low-level breakpoints before the mode is turned on; the last line expects it
    // back.
    const unsigned usl = rig.usl->breakpoints().count();
    rig.session.setEntryAutoSet(1);
    std::set<unsigned long long> installed;
    for (DPLX_Breakpoint* b : breakpoints.breakpoints()) {
        EXPECT_EQ(b->installationType(), DPLX_Breakpoint::kAutoSetEntry);
        EXPECT_NE(b->request().autoSetEntry, 0u);
        for (unsigned i = 0; i < b->installations().count(); ++i) {
            Unsigned_Bits at;
            b->installedAddress(at, i);
            installed.insert(at.value());
        }
    }
    EXPECT_EQ(installed, wanted);
    EXPECT_GT(rig.usl->breakpoints().count(), usl);
    // Engine-made: nothing waits for the user interface.
    EXPECT_EQ(rig.session.commandProcessor().changeFlags() & Command_Processor::kBreakpointChange, 0u);
    // A library loaded while the mode is on gets its own; the program's
    // breakpoints take nothing more from it.
    const unsigned before = breakpoints.breakpoints().count();
    const unsigned long long libBias = 4 * kBias;
    Oracle libOracle(fixturePath("usl_lib32.so"));
    for (const Oracle::Function& f : libOracle.functions)
        rig.dsl.toy_space().memory.fill(f.address + libBias, f.size, 0x60);
    ASSERT_NE(rig.load(fixturePath("usl_lib32.so"), libBias, 0), nullptr);
    unsigned fromLib = 0, installationsOfProgram = 0;
    for (DPLX_Breakpoint* b : breakpoints.breakpoints()) {
        // Sorts by the module of the part a breakpoint is installed in. The program's
        // installations must stay as many as before, although the library may have functions of
        // the same name.
        const DPLX_Part* part = b->installedPart();
        if (part != nullptr && part->module() == rig.module(1)) ++fromLib;
        else installationsOfProgram += b->installations().count();
    }
    EXPECT_GT(breakpoints.breakpoints().count(), before);
    EXPECT_EQ(fromLib, breakpoints.breakpoints().count() - before);
    EXPECT_EQ(installationsOfProgram, static_cast<unsigned>(wanted.size()));
    rig.session.setEntryAutoSet(0);
    EXPECT_EQ(breakpoints.breakpoints().count(), 0u);
    // The count is again that from before, so nothing stays written in the process once the mode
    // is off.
    EXPECT_EQ(rig.usl->breakpoints().count(), usl);
}

// Address breakpoints: a hexadecimal address installs there, in the part
// holding it, and keeps the address as its text; a text that is no address
// answers 315 with nothing installed.
TEST(AddressBreakpoints, AtAHexadecimalAddressAndRefused) {
    const std::string path = fixturePath(kProgram);
    Oracle oracle(path);
    unsigned long long mainCode = 0, mainSize = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") {
            mainCode = f.address + kBias;
            mainSize = f.size;
        }
    ASSERT_NE(mainCode, 0u);
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    rig.dsl.toy_space().memory.fill(mainCode, mainSize, 0x60);
    DPLX_DU& unit = rig.addThread();
    rig.process->threadManager().setCurrentDU(&unit);
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    char hex[32];
    // Hexadecimal digits without 0x in front; the address kind reads its text as an address in any
    // case.
    std::snprintf(hex, sizeof hex, "%llX", mainCode);
    struct Case {
        std::string text;
        int returnCode;
        unsigned installations;
    };
    const Case cases[] = {{hex, 0, 1}, {"invalid", 315, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* wanted = new DPLX_Breakpoint_Specification();
        wanted->autoSetEntry = 0;
        wanted->type = DPLX_Breakpoint_Specification::kAddressBreakpoint;
        wanted->attributes = DPLX_Breakpoint_Specification::kEnabled;
        wanted->variableText = es(c.text);
        DPLX_Address_Breakpoint made(wanted, 0, breakpoints);
        EXPECT_EQ(made.returnCode(), c.returnCode);
        ASSERT_EQ(made.installations().count(), c.installations);
        if (c.installations == 0) continue;
        // installedAddress writes the address of the installation with the given index, here the
        // first and only one.
        Unsigned_Bits at;
        made.installedAddress(at, 0);
        EXPECT_EQ(at.value(), mainCode);
        EXPECT_EQ(made.installations()[0].part, rig.part("lines_main"));
        EXPECT_EQ(str(made.request().partName.text()), "lines_main");
        EXPECT_FALSE(str(made.request().variableText).empty());
    }
}

// Run to main at a program start, over the real reader's modules.
namespace {

// The option line of the engine's command line for the life of the object.
class RunToOption {
public:
    // Replaces the engine's parameters, which are reached through one static pointer, and keeps
    // the old ones for the destructor. Code that reads the option while the object lives sees
    // "-qrunTo=" with the given value.
    explicit RunToOption(const std::string& value) : saved_(DebuggerParameters::_instance) {
        text_ = "-qrunTo=" + value;
        // The array points into text_, a member, so the characters live as long as the parameters
        // that were built from them.
        char* argv[] = {const_cast<char*>("vxrengine"), const_cast<char*>(text_.c_str()), nullptr};
        DebuggerParameters::_instance = new UNIXDebuggerParameters(2, argv);
    }
    // Deletes its own parameters and puts the earlier ones back. Objects that overlap have to go
    // in the reverse order, as local objects do.
    ~RunToOption() {
        delete DebuggerParameters::_instance;
        DebuggerParameters::_instance = saved_;
    }

private:
    DebuggerParameters* saved_;
    std::string text_;
};

// The address in the file, or 0 when the function is not there. Callers add a bias and then
// compare with the bias alone, which is what a missing function would give.
unsigned long long functionAt(const Oracle& oracle, const std::string& name) {
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == name) return f.address;
    return 0;
}

// Only the codes, in their order, since the actions are carried out one after the other.
std::vector<int> actionCodes(const DPLX_Thread_Manager& manager) {
    std::vector<int> codes;
    for (const DPLX_Special_Action& a : manager.specialActions()) codes.push_back(a.code);
    return codes;
}

USL_Location_Breakpoint* asLocation(USL_Breakpoint* b) { return b != nullptr ? b->as_location_breakpoint() : nullptr; }

class RunToMain : public testing::TestWithParam<const char*> {};

// No option (and "1"): the breakpoint at main's first instruction (readelf's
// code address, the 64-bit descriptor's code), then the step into its body;
// neither kept nor reported as a front-end breakpoint.
TEST_P(RunToMain, DefaultTargetIsMainsFirstInstructionThenItsBody) {
    // All three options name main: none given, "1", and the function by name. Each round has a rig
    // of its own, as a started process cannot be started again.
    const std::string path = fixturePath(GetParam());
    Oracle oracle(path);
    const unsigned long long mainCode = functionAt(oracle, "main") + kBias;
    ASSERT_NE(mainCode, kBias);
    for (const char* option : {"", "1", ":main"}) {
        SCOPED_TRACE(option);
        // An empty option makes no object, so the parameters stay as they are.
        std::unique_ptr<RunToOption> given(*option != 0 ? new RunToOption(option) : nullptr);
        Rig rig;
        ASSERT_NE(rig.load(path, kBias), nullptr);
        rig.dsl.toy_space().memory.fill(mainCode, 64, 0x60);
        DPLX_Thread_Manager& threads = rig.process->threadManager();
        const unsigned before = rig.usl->breakpoints().count();
        USL_Location_Breakpoint* low = asLocation(DPLX_Engine::instance()->runToMain(*rig.process));
        ASSERT_NE(low, nullptr);
        ASSERT_NE(low->absolute_location(), nullptr);
        EXPECT_EQ(low->absolute_location()->address().value(), mainCode);
        EXPECT_EQ(rig.usl->breakpoints().count(), before + 1);
        // 0x1800 covers two bits. Here only the pending one is set: the entry was found and the
        // breakpoint planted. Both together mean that the function is still to come.
        EXPECT_EQ(threads.flags & 0x1800, DPLX_Thread_Manager::kStartEntryPending);
        // The action 11 comes before 10; together they take the thread from main's first
        // instruction into its body.
        EXPECT_EQ(actionCodes(threads), (std::vector<int>{11, 10}));
        EXPECT_EQ(threads.startEntryBreakpoint, nullptr);
        EXPECT_EQ(rig.process->breakpointManager().breakpoints().count(), 0u);
        // runToMain leaves the breakpoint to its caller, so the test takes it away before the rig
        // goes.
        rig.usl->remove_breakpoint(low);
    }
}

// A function of a library that comes later: nothing yet (flags 0x1800, the
// start resumes), the breakpoint at its code when the library loads; a
// parameter list must match the entry's when both have one.
TEST_P(RunToMain, NamedFunctionOfALibraryLoadedLater) {
    // Asks for a function of a library that is not there yet, and loads the library afterwards.
    // Whether the breakpoint appears depends on the module name, the function name and the
    // parameter list.
    const std::string path = fixturePath(GetParam());
    // The program and its library have to be of the same width.
    const bool wide = std::string(GetParam()).find("64") != std::string::npos;
    const std::string library = wide ? "usl_lib64.so" : "usl_lib32.so";
    Oracle libOracle(fixturePath(library));
    constexpr unsigned long long kLibBias = 0x40000000;
    // The mangled name of first_user(int). The options use the plain name, which the reader's
    // entries have to be matched with.
    const unsigned long long firstUser = functionAt(libOracle, "_Z10first_useri") + kLibBias;
    ASSERT_NE(firstUser, kLibBias);
    struct Case {
        std::string option;
        bool planted;
    };
    // The module in front of the colon may be missing, and then any module will do. The list (int)
    // fits the function and (char) does not. A name without a list fits as well.
    const Case cases[] = {
        {library + ":first_user", true},
        {library + ":first_user(int)", true},
        {library + ":first_user(char)", false},
        {":first_user", true},
        {"other.so:first_user", false},
        {library + ":no_such_function", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        RunToOption given(c.option);
        Rig rig;
        ASSERT_NE(rig.load(path, kBias), nullptr);
        DPLX_Thread_Manager& threads = rig.process->threadManager();
        EXPECT_EQ(DPLX_Engine::instance()->runToMain(*rig.process), nullptr);
        EXPECT_EQ(threads.flags & 0x1800, 0x1800);
        EXPECT_EQ(threads.startEntryBreakpoint, nullptr);
        // Filled before the library is loaded, because the load itself plants the breakpoint and
        // needs code bytes to replace.
        rig.dsl.toy_space().memory.fill(firstUser, 64, 0x60);
        ASSERT_NE(rig.load(fixturePath(library), kLibBias, 0), nullptr);
        USL_Location_Breakpoint* low = asLocation(threads.startEntryBreakpoint);
        EXPECT_EQ(low != nullptr, c.planted);
        if (low == nullptr) continue;
        ASSERT_NE(low->absolute_location(), nullptr);
        EXPECT_EQ(low->absolute_location()->address().value(), firstUser);
        EXPECT_TRUE(actionCodes(threads).empty()) << "it stops at the entry itself";
    }
}

// Already loaded: the named function of the program itself at once.
TEST_P(RunToMain, NamedFunctionOfTheProgram) {
    // The program is loaded already, so the breakpoint is returned at once and only the pending
    // bit is set, as for main.
    const std::string path = fixturePath(GetParam());
    Oracle oracle(path);
    const unsigned long long sumTo = functionAt(oracle, "sum_to") + kBias;
    RunToOption given(":sum_to");
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    rig.dsl.toy_space().memory.fill(sumTo, 64, 0x60);
    USL_Location_Breakpoint* low = asLocation(DPLX_Engine::instance()->runToMain(*rig.process));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->absolute_location(), nullptr);
    EXPECT_EQ(low->absolute_location()->address().value(), sumTo);
    EXPECT_EQ(rig.process->threadManager().flags & 0x1800, DPLX_Thread_Manager::kStartEntryPending);
    rig.usl->remove_breakpoint(low);
}

// Compares pointers alone and does not look into the object, since the breakpoint asked for may
// have been deleted.
bool listed(USL_Process& process, const USL_Breakpoint* breakpoint) {
    for (USL_Breakpoint* b : process.breakpoints())
        if (b == breakpoint) return true;
    return false;
}

// The stop after a start: the run-to breakpoint goes and the stop is
// processed; a start entry still to come (0x0800) resumes the program; a
// planted start-entry breakpoint goes at its stop.
TEST_P(RunToMain, TheStartEntryStepOfTheFirstStop) {
    // Round 0 has a run-to breakpoint that goes at the next stop, round 1 a function that has not
    // been found yet, round 2 a start-entry breakpoint that was reached.
    const std::string path = fixturePath(GetParam());
    const unsigned long long mainCode = functionAt(Oracle(path), "main") + kBias;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Rig rig(true);
        ASSERT_NE(rig.load(path, kBias), nullptr);
        rig.dsl.toy_space().memory.fill(mainCode, 64, 0x60);
        DPLX_Thread_Manager& manager = rig.process->threadManager();
        USL_Breakpoint* engineBreakpoint = rig.usl->add_absolute_breakpoint(*rig.at(mainCode), nullptr);
        ASSERT_NE(engineBreakpoint, nullptr);
        // State 0 is a running program. Whether it is 1 after the stop shows if the session went
        // on to answer, or let the program run.
        rig.session.setState(0);
        manager.flags |= DPLX_Thread_Manager::kStartEntryPending;
        if (kind == 0) manager.removeAtNextStop(engineBreakpoint);
        if (kind == 1) manager.flags |= DPLX_Thread_Manager::kStartEntryElsewhere;
        if (kind == 2) manager.startEntryBreakpoint = engineBreakpoint;
        rig.process->process_stopped(CUL_Message(), DSL_Process_Event_Handler::kAllThreadsStopped);
        if (kind == 1) {
            EXPECT_EQ(0, rig.session.state()) << "no reply until the function is reached";
            EXPECT_EQ(manager.flags & 0x1800, 0x1800);
            EXPECT_TRUE(listed(*rig.usl, engineBreakpoint));
            // In this round the breakpoint was only a bystander and is still there, so the test
            // removes it itself.
            rig.usl->remove_breakpoint(engineBreakpoint);
            continue;
        }
        EXPECT_FALSE(listed(*rig.usl, engineBreakpoint));
        EXPECT_EQ(manager.startEntryBreakpoint, nullptr);
        EXPECT_EQ(manager.flags & 0x1800, 0);
        EXPECT_EQ(1, rig.session.state());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, RunToMain, testing::Values("usl_lines32", "usl_lines64"));

// Without a main symbol the program's start location, main after its
// prolog, comes from the collection's run-to breakpoint.
TEST(RunToMainStartLocation, TheCollectionsBreakpointAtTheStartLocation) {
    // Goes past runToMain and asks the breakpoint manager directly for the place it would use by
    // itself.
    const std::string path = fixturePath("usl_lines32");
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    USL_Module* main = rig.usl->main_module();
    ASSERT_NE(main, nullptr);
    // Both locations are new objects owned by the test: where a start should stop, and where main
    // begins.
    std::unique_ptr<CUL_Relocatable_Location> start(main->start_location(1));
    std::unique_ptr<CUL_Relocatable_Location> first(main->main_location());
    ASSERT_NE(start, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(start->offset().value(), first->offset().value()) << "after the prolog";
    Oracle oracle(path);
    const unsigned long long mainCode = functionAt(oracle, "main") + kBias;
    rig.dsl.toy_space().memory.fill(mainCode, 64, 0x60);
    USL_Location_Breakpoint* low = asLocation(rig.process->breakpointManager().install_run_to_breakpoint());
    ASSERT_NE(low, nullptr);
    ASSERT_NE(low->absolute_location(), nullptr);
    // The distance between the two offsets is the length of the prolog. Added to main's code
    // address it gives the same place in the process, without any need to know the section's
    // address.
    EXPECT_EQ(low->absolute_location()->address().value(), mainCode + (start->offset().value() - first->offset().value()));
    EXPECT_EQ(rig.process->breakpointManager().breakpoints().count(), 0u) << "not a front-end breakpoint";
    rig.usl->remove_breakpoint(low);
}

}  // namespace

// The breakpoint packet's items of the address, entry and line kinds over
// the real reader: names filled back, the installations' addresses, and a
// line of an inline function expanded twice with its two installations, one
// view record each at 308 and only the first at 307.
namespace {

// Reads hexadecimal numbers with commas between them, "100004A0,10000510" as two. An empty text
// gives an empty list.
std::vector<unsigned long long> addressesOf(const std::string& text) {
    std::vector<unsigned long long> out;
    std::istringstream in(text);
    for (std::string one; std::getline(in, one, ',');) out.push_back(std::stoull(one, nullptr, 16));
    return out;
}

// Makes one breakpoint of each kind, reports all three at two protocol levels, and reads the
// packet with the reader of the breakpoint tests.
TEST(BreakpointItems, AddressEntryAndLineKindsAsTheUserInterfaceReadsThem) {
    const std::string path = fixturePath("usl_lines32");
    const std::string library = fixturePath("usl_lib32.so");
    Oracle oracle(path);
    Oracle libOracle(library);
    // Far above the program's copy at kBias, so the addresses of the two modules cannot be mixed
    // up.
    constexpr unsigned long long kLibBias = 0x40000000;
    const unsigned long long mainCode = functionAt(oracle, "main") + kBias;
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    ASSERT_NE(rig.load(library, kLibBias, 0), nullptr);
    for (const Oracle::Function& f : oracle.functions) rig.dsl.toy_space().memory.fill(f.address + kBias, f.size, 0x60);
    for (const Oracle::Function& f : libOracle.functions)
        rig.dsl.toy_space().memory.fill(f.address + kLibBias, f.size, 0x60);
    DPLX_DU& unit = rig.addThread();
    rig.process->threadManager().setCurrentDU(&unit);
    DPLX_Breakpoint_Manager& breakpoints = rig.process->breakpointManager();
    auto wanted = [](unsigned short type) {
        auto* w = new DPLX_Breakpoint_Specification();
        w->autoSetEntry = 0;
        w->type = type;
        w->attributes = DPLX_Breakpoint_Specification::kEnabled;
        return w;
    };
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX", mainCode);
    DPLX_Breakpoint_Specification* byAddress = wanted(DPLX_Breakpoint_Specification::kAddressBreakpoint);
    byAddress->variableText = es(hex);
    DPLX_Breakpoint_Specification* byEntry = wanted(DPLX_Breakpoint_Specification::kEntryBreakpoint);
    byEntry->variableText = es("sum_to");
    DPLX_Breakpoint_Specification* byLine = wanted(DPLX_Breakpoint_Specification::kLineBreakpoint);
    byLine->fileName = FileName(es("lines_lib.cpp"));
    byLine->context.line = 5;  // the inline function's body
    // The level while the breakpoints are made; a line without module and part names is accepted
    // only from 308 on.
    LevelGuard made(308);
    // allocate gives the ids in the order of the list, 101, 102 and 103 here, and the items are
    // expected in the same order.
    DPLX_Breakpoint* kinds[] = {new DPLX_Address_Breakpoint(byAddress, breakpoints.allocate(), breakpoints),
                                new DPLX_Entry_Breakpoint(byEntry, breakpoints.allocate(), breakpoints),
                                new DPLX_Line_Breakpoint(byLine, breakpoints.allocate(), breakpoints)};
    for (DPLX_Breakpoint* b : kinds) {
        ASSERT_EQ(b->returnCode(), 0);
        breakpoints.append(b);
    }
    // A location per row of the line: at least one in each expanding function.
    const unsigned lineInstallations = kinds[2]->installations().count();
    // The inline function is expanded in two others, so its line has code in at least two places.
    ASSERT_GE(lineInstallations, 2u);
    // Gathers the items of all buffers and frees the buffers, which the processor hands over.
    auto reported = [&] {
        List<DPLX_Command_String*> buffers;
        rig.session.commandProcessor().appendChangePackets(buffers, Command_Processor::kBreakpointChange);
        std::vector<breakpoint_tests::Item> out;
        for (DPLX_Command_String* b : buffers) {
            for (const breakpoint_tests::Item& i : breakpoint_tests::Reader(*b).items()) out.push_back(i);
            delete b;
        }
        return out;
    };
    const unsigned long long sumTo = functionAt(oracle, "sum_to") + kBias;
    const unsigned long long firstUser = functionAt(libOracle, "_Z10first_useri") + kLibBias;
    const unsigned long long secondUser = functionAt(libOracle, "_Z11second_useri") + kLibBias;
    struct Row {
        unsigned level;
        size_t lineViews;
    };
    // For each level the most view records the line kind may have: three views for each
    // installation at 308, the three of the first one at 307.
    for (const Row& row : {Row{308, 3 * lineInstallations}, Row{307, 3}}) {
        SCOPED_TRACE(row.level);
        LevelGuard level(row.level);
        // Reported again in each round, since the packet was emptied by the reading of the round
        // before.
        for (DPLX_Breakpoint* b : kinds) breakpoints.report(b);
        const std::vector<breakpoint_tests::Item> items = reported();
        ASSERT_EQ(items.size(), 3u);
        const breakpoint_tests::Item& a = items[0];
        EXPECT_EQ(a.id, 101u);
        EXPECT_EQ(a.type, 1u);
        EXPECT_EQ(a.part, "lines_main");
        EXPECT_EQ(addressesOf(a.address), std::vector<unsigned long long>{mainCode}) << a.address;
        EXPECT_EQ(a.byteCount, 1u);
        ASSERT_EQ(a.views.size(), 3u);
        EXPECT_EQ(a.views[0].view, 1u);
        const breakpoint_tests::Item& e = items[1];
        EXPECT_EQ(e.id, 102u);
        EXPECT_EQ(e.type, 2u);
        EXPECT_EQ(e.variable, "sum_to");
        EXPECT_EQ(e.part, "lines_main");
        const std::vector<unsigned long long> entryAt = addressesOf(e.address);
        ASSERT_EQ(entryAt.size(), 1u) << e.address;
        EXPECT_GT(entryAt[0], sumTo) << "after the prolog";
        EXPECT_LT(entryAt[0], sumTo + 0x100);
        const breakpoint_tests::Item& l = items[2];
        EXPECT_EQ(l.id, 103u);
        EXPECT_EQ(l.type, 0u);
        EXPECT_EQ(l.file, "lines_lib.cpp");
        // Module and part were not given for the line and are shown as "*", unlike the part of the
        // other two kinds, which was filled in.
        EXPECT_EQ(l.module, "*");
        EXPECT_EQ(l.part, "*");
        // For these kinds the field holds the number of installations: 1 for the address above,
        // and here one for each place of the line.
        EXPECT_EQ(l.byteCount, lineInstallations);
        EXPECT_EQ(l.context.line, 5u);
        const std::vector<unsigned long long> lineAt = addressesOf(l.address);
        ASSERT_EQ(lineAt.size(), lineInstallations) << l.address;
        // Inside both functions that expand the inline one.
        unsigned inFirst = 0, inSecond = 0;
        for (unsigned long long at : lineAt) {
            // Each address is counted to one of the two functions, by the function starts and with
            // room of 0x200 bytes for the second. The sum below has to be all of them, so none
            // lies anywhere else.
            if (at > firstUser && at < secondUser) ++inFirst;
            if (at > secondUser && at < secondUser + 0x200) ++inSecond;
        }
        EXPECT_NE(inFirst, 0u) << l.address;
        EXPECT_NE(inSecond, 0u) << l.address;
        EXPECT_EQ(inFirst + inSecond, lineInstallations) << l.address;
        // At 308 every installation's positions, a context shared by two
        // (the one source line) only once; at 307 the first installation's.
        if (row.level == 307) {
            // Older user interfaces read one record for each of the three views, so at 307 the
            // other installations are left out.
            ASSERT_EQ(l.views.size(), 3u);
        } else {
            EXPECT_GT(l.views.size(), 3u);
            EXPECT_LE(l.views.size(), row.lineViews);
        }
        // All installations have the same source position, which has to appear once. Their
        // disassembly lines may differ.
        unsigned sourceLines = 0;
        for (const Std_Context& v : l.views) {
            if (v.view != 1) continue;
            ++sourceLines;
            EXPECT_EQ(v.line, 5u);
        }
        EXPECT_EQ(sourceLines, 1u);
        for (size_t v = 0; v < l.views.size(); ++v)
            for (size_t w = v + 1; w < l.views.size(); ++w) EXPECT_FALSE(l.views[v] == l.views[w]) << v << " " << w;
    }
}

}  // namespace

// Typed console commands over the real reader: breakpoints at addr2line's
// line address and in a function, their result lines, the echo of the same
// requests sent by the user interface, a program monitor and the
// assignment's clauses.
namespace {

// The address of the first code of lines_main.c's line (addr2line's).
unsigned long long lineAddress(const std::string& path, int line) {
    // The lowest address that addr2line gives for the line, as in the file; the caller adds the
    // bias. 0 stands for a line without rows.
    const std::string tail = "/lines_main.c:" + std::to_string(line);
    unsigned long long found = 0;
    std::ifstream in(path + ".addr2line");
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        std::string address, place;
        words >> address >> place;
        if (place.size() < tail.size() || place.compare(place.size() - tail.size(), tail.size(), tail) != 0) continue;
        const unsigned long long at = std::stoull(address, nullptr, 16);
        if (found == 0 || at < found) found = at;
    }
    return found;
}

struct Typist {
    // Frames that earlier tests left in the queue are dropped, so send returns only what its own
    // request caused.
    explicit Typist(Rig& r) : rig(r) { harness::takeFrames(); }
    // Builds a whole request, with code and length in front of the body, and runs it through the
    // command processor as if it came from the user interface. Of the frames that went out it
    // returns the texts for the console's log.
    std::vector<std::string> send(unsigned code, const std::string& body) {
        const std::string b = console_tests::be32(code) + console_tests::be32(unsigned(8 + body.size())) + body;
        DPLX_Command_String request(DPLX_Command_StringRO::REQUEST, unsigned(b.size()),
                                    reinterpret_cast<const unsigned char*>(b.data()));
        rig.session.commandProcessor().processCommand(request);
        std::vector<std::string> frames;
        for (const harness::Bytes& f : harness::takeFrames()) frames.emplace_back(f.begin(), f.end());
        return console_tests::logTexts(frames);
    }
    // Code 44 is a line typed at the console.
    std::vector<std::string> type(const std::string& line) { return send(44, console_tests::typed(line)); }
    Rig& rig;
};

// The address in a result line "... at 0x...".
unsigned long long resultAddress(const std::string& line) {
    // The last " at 0x" is the one before the address. Four characters are skipped, the blanks and
    // "at", so the number is read from its 0x on and ends at the first character that is no digit.
    // Without an address the result is 0.
    const size_t at = line.rfind(" at 0x");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 4), nullptr, 16);
}

class TypedCommands : public testing::TestWithParam<const char*> {};

// Types commands and sends the same requests the other way, in one session. The ids run on through
// the test, 101 to 105 and further, so a step put in between shifts the numbers in the texts
// below.
TEST_P(TypedCommands, BreakpointsMonitorsAndAssignmentsOverTheReader) {
    const std::string path = fixturePath(GetParam());
    const Oracle oracle(path);
    unsigned long long mainCode = 0, mainSize = 0;
    for (const Oracle::Function& f : oracle.functions)
        if (f.name == "main") {
            mainCode = f.address + kBias;
            mainSize = f.size;
        }
    ASSERT_NE(mainCode, 0u);
    const unsigned long long line18 = lineAddress(path, 18);
    ASSERT_NE(line18, 0u);
    // No level is set here, which is why a line without its module is refused further down.
    LevelGuard level(kProtocolLevelUnset);
    Rig rig;
    ASSERT_NE(rig.load(path, kBias), nullptr);
    for (const Oracle::Function& f : oracle.functions) rig.dsl.toy_space().memory.fill(f.address + kBias, f.size, 0x60);
    DPLX_DU& unit = rig.addThread();
    ScriptedThread& thread = *rig.threads.back();
    thread.pc = mainCode;
    thread.system_read_location();
    rig.process->threadManager().setCurrentDU(&unit);
    // The console's current thread is set to none at the start and again at the end, so neither
    // this test nor the next one works with the thread of another.
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
    DPLX_Part* part = rig.part("lines_main");
    ASSERT_NE(part, nullptr);
    part->verifyPart();
    const std::string module = str(part->module()->uslModule()->reader_module().base_name().text());
    const std::string qualifier = " in " + module + ":lines_main";
    Typist t(rig);

    // A line: the one installation at addr2line's address.
    std::vector<std::string> log = t.type("stop at lines_main.c:18" + qualifier);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].find("Breakpoint ID = 101 Installed; 1 physical breakpoint(s) at 0x")) << log[0];
    EXPECT_EQ(line18 + kBias, resultAddress(log[0])) << log[0];
    // Without module and part the line goes out deferred and is refused
    // at this level.
    EXPECT_EQ(std::vector<std::string>{"The breakpoint is not set."}, t.type("stop at lines_main.c:18"));
    // A function: inside its code, counted as typed.
    log = t.type("stop in main from 2 to 4 every 2");
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].find("Breakpoint ID = 102 Installed; 1 physical breakpoint(s) at 0x")) << log[0];
    // Only the range is fixed, since the breakpoint lies behind the prolog.
    EXPECT_GE(resultAddress(log[0]), mainCode);
    EXPECT_LT(resultAddress(log[0]), mainCode + mainSize);
    DPLX_Breakpoint* entry = rig.process->breakpointManager().find(102);
    ASSERT_NE(entry, nullptr);
    // The three numbers of the typed "from 2 to 4 every 2" have to arrive in the request as they
    // are.
    EXPECT_EQ(entry->request().from, 2u);
    EXPECT_EQ(entry->request().to, 4u);
    EXPECT_EQ(entry->request().every, 2u);
    // An address: installed there, not at the line of that number.
    char address[32];
    // The bias is already in the number, as a typed address is one of the process and not of the
    // file.
    std::snprintf(address, sizeof address, "0x%llx", line18 + kBias);
    log = t.type(std::string("stop at ") + address);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].find("Breakpoint ID = 103 Installed; 1 physical breakpoint(s) at 0x")) << log[0];
    EXPECT_EQ(line18 + kBias, resultAddress(log[0])) << log[0];
    EXPECT_EQ(rig.process->breakpointManager().find(103)->type(), DPLX_Breakpoint_Specification::kAddressBreakpoint);
    // A line the file does not have.
    EXPECT_EQ(std::vector<std::string>{"Context lines_main.c:999 in " + module + ":lines_main cannot be found."},
              t.type("stop at lines_main.c:999" + qualifier));

    // The same breakpoints asked for by the user interface echo as the
    // commands that set them, with their results.
    rig.session.commandProcessor().echoStack = 1;
    // The body that the user interface would send for the same line: view, part and file by
    // number, not by name.
    console_tests::LocationBody line;
    line.attributes = 0x8000;
    line.view = 1;
    line.part = part->id();
    line.file = fileNumber(*part, "lines_main.c");
    line.line = 18;
    log = t.send(1, line.bytes());
    // The first text is the echo with ">> " in front, the second the result, as a typed command
    // would have given it.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(">> stop at lines_main.c:18" + qualifier, log[0]);
    EXPECT_EQ(line18 + kBias, resultAddress(log[1])) << log[1];
    console_tests::LocationBody function;
    function.type = 2;
    function.attributes = 0x8000;
    function.text = "main";
    function.from = 3;
    log = t.send(1, function.bytes());
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(">> stop in main" + qualifier + " from 3", log[0]);
    EXPECT_EQ(0u, log[1].find("Breakpoint ID = 105 Installed; 1 physical breakpoint(s) at 0x")) << log[1];
    // The echo reads back as the same command: the same place.
    rig.session.commandProcessor().echoStack = 0;
    // Three characters are the ">> " of the echo. What is left is typed as it stands, which works
    // only if the echo has the exact form of a command.
    log = t.type(log[0].substr(3));
    ASSERT_EQ(1u, log.size());
    // The place is the same whether part and count are given or not.
    EXPECT_EQ(resultAddress(log[0]), resultAddress(t.type("stop in main")[0]));

    // A program monitor at the unit's place, and at a typed one.
    log = t.type("monitor create \"literal 5\"");
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Monitor ID = 1", log[0]);
    EXPECT_EQ(std::vector<std::string>{"Monitor ID = 2"},
              t.type("monitor create \"literal 6\" thread " + std::to_string(unit.id()) + " at lines_main.c:17" +
                     qualifier));
    DPLX_ExpressionBase* second = rig.process->expressionManager().findExpression(2);
    ASSERT_NE(second, nullptr);
    // The typed place became the monitor's context, in the source view and not in that of the
    // unit.
    EXPECT_EQ(second->context.view, 1u);
    EXPECT_EQ(second->context.line, 17u);
    // An empty log: deleting writes no text when it succeeds.
    EXPECT_TRUE(t.type("monitor delete all").empty());
    EXPECT_EQ(rig.process->expressionManager().findExpression(1), nullptr);

    // The right-hand side must be the last token.
    const std::string trailing = "set expression x to 5 thread 2";
    // The third line of the message points at the token that is wrong: "thread" begins at column
    // 22, so 22 dots and the caret.
    const std::string caret = std::string(trailing.find("thread"), '.') + "^";
    EXPECT_EQ(std::vector<std::string>{"Syntax error.\n" + trailing + "\n" + caret}, t.type(trailing));
    rig.session.commandProcessor().resetChangePackets();
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, TypedCommands, testing::Values("usl_lines32", "usl_lines64"));

}  // namespace

namespace {

// Monitors over the fake evaluator on the real reader's parts: the monitor
// tests' program at the bias, its globals in the toy memory where readelf
// placed them, a thread stopped in bump or main.
struct Globals {
    std::map<std::string, unsigned long long> at;  // readelf's value + the bias
    // Each line of the ".objects" file has a name, a value in hexadecimal and a size. The bias is
    // added here already, unlike in Oracle, so the addresses can be used in the toy memory as they
    // are.
    explicit Globals(const std::string& path) {
        std::ifstream in(path + ".objects");
        std::string name, value, size;
        while (in >> name >> value >> size) at[name] = std::stoull(value, nullptr, 16) + kBias;
    }
};

// The debuggee is big-endian, so the highest byte goes to the lowest address, whatever machine
// runs the test.
void putWord(toy::Memory& memory, unsigned long long address, unsigned value) {
    memory.put(address, {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                         static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

// Upper case and without 0x, the form the engine shows addresses in.
std::string hex(unsigned long long v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", v);
    return text;
}

struct MonitorRig {
    // Loads the program, fills its code and its globals, and stops the one thread in main. A test
    // can then change a global through memory() and stop again with stopAt.
    MonitorRig() : path(fixturePath("monitors_target32")), oracle(path), globals(path) {
        EXPECT_NE(rig.load(path, kBias), nullptr);
        for (const Oracle::Function& f : oracle.functions) {
            rig.dsl.toy_space().memory.fill(f.address + kBias, f.size, 0x60);
            code[f.name] = f.address + kBias;
        }
        memory().fill(globals.at["bytes"], 64, 0);
        // Byte i holds the number i, so the first byte of any piece that was read tells where the
        // piece began.
        for (unsigned i = 0; i < 64; ++i) memory().put(globals.at["bytes"] + i, {static_cast<unsigned char>(i)});
        putWord(memory(), globals.at["counter"], 7);
        // cursor points eight bytes into the array, not to its start: a read of the array itself
        // instead of the pointer's target would show 0 instead of 8.
        putWord(memory(), globals.at["cursor"], static_cast<unsigned>(globals.at["bytes"] + 8));
        unit = &rig.addThread();
        rig.process->threadManager().setCurrentDU(unit);
        // Done last, as it needs the unit and the code map.
        stopAt("main");
    }
    toy::Memory& memory() { return rig.dsl.toy_space().memory; }
    ScriptedThread& thread() { return *rig.threads.back(); }
    // A stop at the first code of a line (readelf's rows): 10 in bump, 17
    // in main.
    void stopAt(const std::string& function) {
        const std::set<unsigned long long> starts =
            lineStarts(path, "monitors_target.c", function == "bump" ? 10 : 17);
        EXPECT_EQ(starts.size(), 1u) << function;
        // A line that starts at one place only is expected. If the rows are missing, the
        // function's first address is taken, so that the test fails at the check above and not by
        // a crash.
        thread().pc = starts.empty() ? code[function] : *starts.begin() + kBias;
        thread().system_read_location();
        // Makes the unit forget the position it worked out for the stop before.
        unit->newStop();
    }
    // The expression items (id and flags at 309) of the pending packet.
    std::vector<std::pair<unsigned, unsigned>> expressionItems() {
        // At level 309 an item begins with the monitor's id as a word, and its flags follow as 16
        // bits.
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const Packet& p : changes(rig.session, Command_Processor::kExpressionChange))
            for (unsigned o : p.items()) out.emplace_back(p.u32(o), p.u16(o + 4));
        return out;
    }
    std::string path;
    Oracle oracle;
    Globals globals;
    Rig rig;
    std::map<std::string, unsigned long long> code;
    DPLX_DU* unit = nullptr;
};

// The fake evaluator gives a node its value as its name, so this is what a test compares with the
// debuggee's memory. A missing monitor or root gives a text that no value has.
std::string nameOf(DPLX_ExpressionBase* monitor) {
    LCC_Expression_Node* root = monitor != nullptr ? monitor->rootNode() : nullptr;
    return root != nullptr ? str(root->name()) : "<no root>";
}

// A monitor of a global int typed "global NAME": its value the debuggee's
// at each stop, reported changed only when it changed; an address-only
// request gives readelf's address; freed twice, 0 then 130.
TEST(MonitorsOverTheFake, AGlobalIntFollowsTheDebuggee) {
    // The item form that expressionItems reads belongs to this level, so it is set before anything
    // is reported.
    LevelGuard level(309);
    MonitorRig m;
    ASSERT_EQ(m.globals.at.count("counter"), 1u);
    DPLX_Expression_Manager& monitors = m.rig.process->expressionManager();
    // Left empty on purpose: the monitor has to take the place where the unit has stopped.
    Std_Context context;
    unsigned entry = 0;
    CUL_Message message;
    DPLX_ExpressionBase* made = nullptr;
    ASSERT_EQ(monitors.createExpression(DPLX_Expression_Manager::kCreateEnabled, 0, context, static_cast<unsigned>(m.unit->id()), es("global counter"),
                                        es(""), es(""), es(""), entry, message, made),
              0)
        << str(message.text());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->state, DPLX_ExpressionBase::kAdded);
    EXPECT_EQ(made->context.view, 1u) << "the unit's context at the stop";
    EXPECT_EQ(made->context.partId, m.rig.part("monitors_target")->id());
    EXPECT_EQ(nameOf(made), "7");
    EXPECT_EQ(str(made->rootNode()->value_text()), "formatted " + std::to_string(made->rootNode()->representation()));
    const std::vector<std::pair<unsigned, unsigned>> added = m.expressionItems();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, made->id);
    EXPECT_EQ(added[0].second, DPLX_ExpressionBase::kAdded);
    // Writing the packet clears the bits that tell news and keeps those of the mask; without that,
    // the next stop would report the monitor as new again.
    EXPECT_EQ(made->state, DPLX_ExpressionBase::kKeptAfterWrite & DPLX_ExpressionBase::kAdded);

    // A stop that leaves it alone reports nothing; one that changes it, the
    // changed name.
    m.stopAt("bump");
    // The unit stands in another function, but the global has the same value, so there is nothing
    // to report.
    monitors.updateAll();
    EXPECT_TRUE(m.expressionItems().empty());
    // The debuggee's memory changes first and is read at the refresh that follows; the monitor
    // does not watch it in between.
    putWord(m.memory(), m.globals.at["counter"], 9);
    monitors.updateAll();
    EXPECT_EQ(nameOf(made), "9");
    const std::vector<std::pair<unsigned, unsigned>> changed = m.expressionItems();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].second & DPLX_ExpressionBase::MonNameChanged, 0u);

    // The address of the same text, in each mode: the variable's place.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        EncodedString text;
        LCC_Expression* lcc = nullptr;
        Std_Context where;
        // Gives the address as text and hands over the expression it was worked out with, which
        // the test deletes.
        EXPECT_EQ(monitors.evaluateAddress(text, es("global counter"), where, lcc, m.unit, message, mode), 0);
        EXPECT_EQ(str(text), hex(m.globals.at["counter"]));
        delete lcc;
    }

    const unsigned id = made->id;
    EXPECT_EQ(monitors.freeExpression(id), 0);
    // The id is free after the first call, so the second finds no monitor.
    EXPECT_EQ(monitors.freeExpression(id), ExecRc_BadExpr);
}

// The locals of the stop's function come with createLocals and go when the
// stop moves to another function or with freeLocals; their ids come from
// the program monitors' list, lowest free first.
TEST(MonitorsOverTheFake, LocalsComeAndGoWithTheStopsFunction) {
    // Turns the locals on in bump, moves the stop to main, and turns them off. At each step both
    // the list of the unit and the reports are checked.
    LevelGuard level(309);
    MonitorRig m;
    DPLX_Expression_Manager& monitors = m.rig.process->expressionManager();
    Std_Context context;
    unsigned entry = 0;
    CUL_Message message;
    DPLX_ExpressionBase* program = nullptr;
    ASSERT_EQ(monitors.createExpression(DPLX_Expression_Manager::kCreateEnabled, 0, context, static_cast<unsigned>(m.unit->id()), es("global counter"),
                                        es(""), es(""), es(""), entry, message, program),
              0);
    // Empties the packet of the program monitor, so only the locals are found below.
    m.expressionItems();
    auto texts = [&] {
        std::set<std::string> out;
        for (DPLX_Expression* local : m.unit->locals()) out.insert(str(local->text()));
        return out;
    };
    m.stopAt("bump");
    ASSERT_EQ(m.rig.session.setLocalVariables(m.unit->id(), 0, true), 0);
    EXPECT_EQ(texts(), (std::set<std::string>{"by", "before"}));
    std::set<unsigned> ids;
    for (DPLX_Expression* local : m.unit->locals()) {
        ids.insert(local->id);
        EXPECT_EQ(local->monitorType, DPLX_ExpressionBase::MonTypeLocal);
    }
    // The program monitor has the id before them. The locals take the next two from the same list,
    // in no fixed order, hence the set.
    EXPECT_EQ(ids, (std::set<unsigned>{program->id + 1, program->id + 2}));
    std::vector<std::pair<unsigned, unsigned>> items = m.expressionItems();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) EXPECT_NE(item.second & DPLX_ExpressionBase::MonNew, 0u);

    // Into main: bump's locals deleted, main's made.
    m.stopAt("main");
    // The stop's work for the locals: it sees that the function is another one and changes the
    // list.
    m.rig.process->threadManager().updateLocals();
    EXPECT_EQ(texts(), (std::set<std::string>{"seen"}));
    unsigned deleted = 0, fresh = 0;
    // The packet holds both sides of the change, two deletions and one new monitor, and they are
    // told apart by their bits.
    for (const auto& item : m.expressionItems()) {
        if ((item.second & DPLX_ExpressionBase::MonDeleted) != 0) ++deleted;
        if ((item.second & DPLX_ExpressionBase::MonNew) != 0) ++fresh;
    }
    EXPECT_EQ(deleted, 2u);
    EXPECT_EQ(fresh, 1u);

    // Freed: reported deleted, the ids given back.
    ASSERT_EQ(m.rig.session.setLocalVariables(m.unit->id(), 0, false), 0);
    EXPECT_EQ(m.unit->locals().count(), 0u);
    items = m.expressionItems();
    ASSERT_EQ(items.size(), 1u);
    // Exactly this bit: a monitor that is gone has no other news to tell.
    EXPECT_EQ(items[0].second, DPLX_ExpressionBase::MonDeleted);
    EXPECT_EQ(m.rig.session.setLocalVariables(99, 0, true), ExecRc_BadThdId);
    // The lowest free id is again the one behind the program monitor, which shows that all ids of
    // the locals came back.
    EXPECT_EQ(monitors.ids().allocate(), program->id + 1);
}

// A storage monitor whose address is an expression ("deref cursor", the
// pointer's target): at each stop it follows the pointer; a pointer of 0
// sets 0x0020 and keeps the memory shown; a change of the bytes waits for
// the stop's refresh.
std::string storageCreate(const std::string& text, unsigned attributes, unsigned unit) {
    Bytes b;
    // The expression's text is at 60, so the length is 60, two bytes for the text's own length,
    // and the text.
    b.word(18).word(static_cast<unsigned>(60 + 2 + text.size()));
    b.word(0).word(1).half(1).half(1).word(16).word(attributes).word(32);
    // This group begins at 32, and its first two words are offsets themselves: 48 for the twelve
    // zero bytes below and 60 for the text. The unit's id is the third word, where 0 names none.
    b.word(48).word(60).word(unit).word(0);
    b.b += std::string(12, '\0');
    b.text(text);
    return b.b;
}

TEST(MonitorsOverTheFake, StorageMonitorsFollowTheirExpression) {
    // Creates a monitor on what cursor points at and then moves the pointer, also to 0 and back. A
    // second monitor on the same text, made without the expression bit, must stay where it was.
    MonitorRig m;
    const unsigned long long bytes = m.globals.at["bytes"], cursor = m.globals.at["cursor"];
    Requests requests;
    DPLX_Command_String& create = requests(storageCreate("deref cursor", 0xC0000000u, 0));
    // createStorageMonitor reads from the body on, so the 8 bytes of code and length are passed
    // over first, as the command processor would do.
    create.skip_header();
    CUL_Message message;
    ASSERT_EQ(m.rig.session.createStorageMonitor(create, message), 0) << str(message.text());
    ASSERT_EQ(m.rig.process->storageManagers().count(), 1u);
    DPLX_Storage_Manager& storage = *m.rig.process->storageManagers()[0];
    ASSERT_NE(storage.expression, nullptr);
    EXPECT_EQ(str(storage.addressText), hex(bytes + 8));
    EXPECT_EQ(storage.flags, 0x6840u) << "new, enabled, contents changed, expression enabled";
    ASSERT_EQ(storage.contents->length(), 32u);
    // The first byte shown is number 8 of the array, the place cursor points to.
    EXPECT_EQ(static_cast<unsigned char>(storage.contents->data()[0]), 8u);
    changes(m.rig.session, Command_Processor::kStorageChange);
    DPLX_Expression_Manager& monitors = m.rig.process->expressionManager();

    // The same pointer at the next stop: nothing to report.
    monitors.updateAll();
    // The pointer and the bytes are as before, so the change bit of the storage packet must not be
    // set at all.
    EXPECT_EQ(m.rig.session.commandProcessor().changeFlags() & Command_Processor::kStorageChange, 0u);

    // A byte changes: the memory monitor tells, the report waits for the stop.
    m.memory().put(bytes + 8 + 17, {0xEE});
    m.rig.dsl.toy_space().refresh_monitors();
    EXPECT_EQ(m.rig.session.commandProcessor().changeFlags() & Command_Processor::kStorageChange, 0u);
    EXPECT_EQ(storage.flags & 0x08C0u, 0x08C0u);
    EXPECT_EQ(storage.firstLine, 1);
    EXPECT_EQ(storage.lineCount, 1);
    monitors.updateAll();
    EXPECT_NE(m.rig.session.commandProcessor().changeFlags() & Command_Processor::kStorageChange, 0u);
    changes(m.rig.session, Command_Processor::kStorageChange);

    struct Case {
        unsigned pointer;
        unsigned short flags;
        std::string address;
        unsigned char first;
    };
    // The cases build on one another: each starts with what the one before left. The third has the
    // same pointer as the second, and there the loss of the address must not be told again.
    const Case cases[] = {
        {static_cast<unsigned>(bytes + 32), 0x2CC0, hex(bytes + 32), 32},
        {0, 0x28E0, hex(bytes + 32), 32},  // not allocated: the last address and bytes kept
        {0, 0x2000, hex(bytes + 32), 32},  // still none: nothing
        {static_cast<unsigned>(bytes + 4), 0x2CC0, hex(bytes + 4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        putWord(m.memory(), cursor, c.pointer);
        monitors.updateAll();
        EXPECT_EQ(storage.flags, c.flags);
        EXPECT_EQ(str(storage.addressText), c.address);
        // The memory goes on being watched at the last address, also while the pointer is 0.
        EXPECT_NE(storage.memoryMonitor, nullptr);
        ASSERT_NE(storage.contents->length(), 0u);
        EXPECT_EQ(static_cast<unsigned char>(storage.contents->data()[0]), c.first);
        EXPECT_EQ((m.rig.session.commandProcessor().changeFlags() & Command_Processor::kStorageChange) != 0,
                  c.flags != 0x2000);
        changes(m.rig.session, Command_Processor::kStorageChange);
        // Clears the news as the writing of a packet would, and keeps 0x2000, so the flags of the
        // next case show only what that case caused.
        storage.flags = static_cast<unsigned short>(storage.flags & 0x2000u);
    }

    // Without the expression bit the address is typed once: no following.
    DPLX_Command_String& fixed = requests(storageCreate("deref cursor", 0x80000000u, 0));
    fixed.skip_header();
    ASSERT_EQ(m.rig.session.createStorageMonitor(fixed, message), 0);
    DPLX_Storage_Manager& typed = *m.rig.process->storageManagers()[1];
    // Moves the pointer after the second monitor was made. It was made when cursor pointed at
    // bytes + 4, and there it has to stay.
    putWord(m.memory(), cursor, static_cast<unsigned>(bytes + 40));
    changes(m.rig.session, Command_Processor::kStorageChange);
    monitors.updateAll();
    EXPECT_EQ(str(typed.addressText), hex(bytes + 4));
    EXPECT_EQ(str(storage.addressText), hex(bytes + 40)) << "the first still follows";
    changes(m.rig.session, Command_Processor::kStorageChange);

    // A unit named by id that is not there: 3.
    DPLX_Command_String& missing = requests(storageCreate("deref cursor", 0xC0000000u, 77));
    missing.skip_header();
    EXPECT_EQ(m.rig.session.createStorageMonitor(missing, message), ExecRc_BadParm);
}

// The node action's end: the dereference done on the dispatcher thread
// reports the monitor, sends the pending reply (0) and makes the session
// ready again.
class Step : public CUL_Event {
public:
    // Takes any function as an event, so a test can run a piece of code on the dispatcher's thread
    // between the events of the engine.
    explicit Step(std::function<void()> work) : work_(std::move(work)) {}
    void handle_it() override { work_(); }

private:
    std::function<void()> work_;
};

TEST(MonitorsOverTheFake, ANodeActionDoneRepliesAndTheSessionIsReady) {
    // Follows one request that answers twice: first that it is pending, and at the end of the
    // action with the result. In between the session counts as running.
    LevelGuard level(309);
    MonitorRig m;
    RecordingDispatcher replies;
    // The test's own dispatcher takes the replies, so they can be looked at in order and none is
    // mixed with those of the set-up.
    m.rig.session.setReplyDispatcher(&replies);
    DPLX_Expression_Manager& monitors = m.rig.process->expressionManager();
    Std_Context context;
    unsigned entry = 0;
    CUL_Message message;
    DPLX_ExpressionBase* made = nullptr;
    ASSERT_EQ(monitors.createExpression(DPLX_Expression_Manager::kCreateEnabled, 0, context, static_cast<unsigned>(m.unit->id()), es("global counter"),
                                        es(""), es(""), es(""), entry, message, made),
              0);
    m.rig.session.commandProcessor().resetChangePackets();
    m.rig.session.setState(1);
    // Events that the set-up caused are thrown away without being carried out, and then the frames
    // that went out already.
    for (CUL_Event* e : replies.take()) delete e;
    harness::takeFrames();
    const unsigned root = made->rootNode()->node_number();
    Requests requests;
    Bytes body;
    // Code 74 and a length of 18: the head of 8, the monitor's id, the number of the node and 16
    // bits for the action.
    body.word(74).word(18).word(made->id).word(root).half(LCC_Expression_Node::kDereference);
    DPLX_Command_String& action = requests(body.b);
    CUL_Dispatcher* dispatcher = CUL_StandardDispatcher::instance();
    int stateWhilePending = -1, stateAfter = -1;
    std::promise<void> finished;
    // The command is processed on the dispatcher's own thread. That thread cannot start the action
    // before this step ends, so the state read in the next lines is the one while the action is
    // pending.
    dispatcher->post(*new Step([&] {
        m.rig.session.commandProcessor().processCommand(action);
        stateWhilePending = m.rig.session.state();
        // Runs after the posted action.
        dispatcher->post(*new Step([&] {
            stateAfter = m.rig.session.state();
            finished.set_value();
        }));
    }));
    // The wait has an end, so a reply that never comes fails the test and does not block it. It
    // also makes sure that both states were written before they are read here.
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(stateWhilePending, 0) << "running until the action ends";
    EXPECT_EQ(stateAfter, 1);
    // The recorded replies are carried out only now, on the test's thread, and that is what puts
    // the frames into the queue.
    for (CUL_Event* e : replies.take()) {
        e->handle_it();
        delete e;
    }
    const std::vector<harness::Bytes> frames = harness::takeFrames();
    unsigned answers = 0, rc = 0xFFFFFFFFu;
    bool reported = false;
    for (const harness::Bytes& f : frames) {
        if (f.size() < 8) continue;
        if (harness::word(f, 0) == 74) {
            ++answers;
            rc = harness::word(f, 4);
        }
        // Code 0 with type 4 is the packet of the expressions. It counts only when both answers
        // went before it, since the user interface takes the changes as belonging to the finished
        // request.
        if (harness::word(f, 0) == 0 && harness::word(f, 4) == 4) reported = answers == 2;
    }
    EXPECT_EQ(answers, 2u) << "the pending reply, then the final one";
    EXPECT_EQ(rc, 0u);
    EXPECT_TRUE(reported) << "the monitor's item follows the final reply";
    EXPECT_EQ(m.rig.session.commandProcessor().pendingCommand(), nullptr);
    // replies is declared after m and is destroyed first. The session must not keep a dispatcher
    // that is gone.
    m.rig.session.setReplyDispatcher(&m.rig.replies);
}

}  // namespace

namespace {

// Without an evaluator's expression a monitor of a global is address-only:
// its text names readelf's address.
TEST(MonitorsOverTheFake, AnAddressOnlyMonitorOfAGlobalShowsReadelfsAddress) {
    MonitorRig m;
    DPLX_Engine* engine = DPLX_Engine::instance();
    ASSERT_NE(engine, nullptr);
    // The engine's session is put in place for the one call that needs it, and put back before the
    // first check that could end the test.
    DPLX_Session* kept = engine->session;
    engine->session = &m.rig.session;
    Std_Context context;
    context.view = 1;
    context.partId = m.rig.part("monitors_target")->id();
    context.fileNumber = 1;
    context.line = 17;
    DPLX_ExpressionSpecial* special = m.rig.process->expressionManager().addSpecialExpression(
        0, context, static_cast<unsigned>(m.unit->id()), es("counter"));
    engine->session = kept;
    ASSERT_NE(special, nullptr);
    const std::string shown = str(special->displayText());
    // Only that the address appears in the text is checked, not how the text is worded around it.
    EXPECT_NE(shown.find(hex(m.globals.at["counter"])), std::string::npos) << shown;
}

}  // namespace

// The kicker breakpoints over the library's own PowerPC copies. The oracle
// is readelf's dump of the unit debug: the anchors' code ranges and the
// words' addresses (DW_OP_addr).
namespace {

struct KickerOracle {
    struct Symbol {
        unsigned long long low = 0, high = 0, address = 0;
        unsigned size = 0;
    };
    std::map<std::string, Symbol> symbols;  // the first unit's, by name

    // Reads readelf's dump of the debug entries line by line. An attribute belongs to the name
    // seen last, so name, address and range of an entry are joined under one key.
    explicit KickerOracle(const std::string& info) {
        std::ifstream in(info);
        std::string line, name;
        int units = 0;
        // The text behind the first colon after the attribute's name, or nothing when the line has
        // no such attribute.
        auto field = [&](const char* key) -> std::string {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) return "";
            return line.substr(line.find(':', at) + 1);
        };
        for (; std::getline(in, line);) {
            if (line.find("DW_TAG_compile_unit") != std::string::npos) ++units;
            // Only the first unit counts; the same names in later units would overwrite its
            // addresses.
            if (units != 1) continue;
            // A new entry begins, so the name of the one before is forgotten. Otherwise the
            // attributes of an entry without a name would be put down to its predecessor.
            if (line.find("): ") != std::string::npos && line.find("DW_TAG") != std::string::npos) name.clear();
            std::string v = field("DW_AT_name");
            // What stands behind the last blank is the name, also where readelf writes a note
            // about the string's place in front of it.
            if (!v.empty()) name = v.substr(v.rfind(' ') + 1);
            if (name.empty()) continue;
            v = field("DW_AT_low_pc");
            if (!v.empty()) symbols[name].low = std::stoull(v, nullptr, 16);
            v = field("DW_AT_high_pc");
            if (!v.empty()) symbols[name].high = std::stoull(v, nullptr, 16);
            // Thirteen characters are the marker itself; the address follows in hexadecimal and
            // ends at the closing bracket.
            const std::size_t op = line.find("(DW_OP_addr: ");
            if (op != std::string::npos) symbols[name].address = std::stoull(line.substr(op + 13), nullptr, 16);
        }
    }
    // The start of a function's code, or 0 when the name is unknown. The tests check the ones they
    // depend on before they add the bias.
    unsigned long long code(const std::string& n) const { return symbols.count(n) ? symbols.at(n).low : 0; }
    unsigned long long word(const std::string& n) const { return symbols.count(n) ? symbols.at(n).address : 0; }
};

struct KickerFixture {
    const char* library;
    unsigned pointerSize;
};

// The lowest n bytes of v, highest first: 0x1234 with n = 4 gives 00 00 12 34.
std::vector<unsigned char> bigEndian(unsigned long long v, unsigned n) {
    std::vector<unsigned char> out(n);
    for (unsigned i = 0; i < n; ++i) out[n - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
    return out;
}

// The toy memory a loaded copy of the library needs: its anchors' code and
// its words, 0 but for the started word.
void mapKicker(toy::Memory& memory, const KickerOracle& oracle, int started) {
    // Done before the library is loaded, since loading it already plants breakpoints and reads and
    // writes the words. Eight bytes for each word are enough for a pointer of either width.
    for (const auto& s : oracle.symbols) {
        if (s.second.low != 0 && s.second.high > s.second.low)
            memory.fill(s.second.low + kBias, s.second.high - s.second.low, 0x60);
        if (s.second.address != 0) memory.fill(s.second.address + kBias, 8, 0);
    }
    memory.put(oracle.word("debug_started") + kBias, bigEndian(static_cast<unsigned>(started), 4));
}

// Finds the breakpoint by its kind, 3, and by the entry it was made for, which the kicker object
// knows for each anchor. Null when the anchor has none.
DPLX_Breakpoint* anchorBreakpoint(DPLX_Breakpoint_Manager& c, DPLX_KickerBreakpoints::Anchor a) {
    for (DPLX_Breakpoint* b : c.breakpoints())
        if (b->installationType() == 3 && b->chosenEntry() == c.kickerBreakpoints().anchor(a)) return b;
    return nullptr;
}

// The first installation's low-level breakpoint, with null passed on, so callers can check the end
// of the chain once.
USL_Location_Breakpoint* lowLevel(DPLX_Breakpoint* b) {
    if (b == nullptr || b->installations().count() == 0) return nullptr;
    return b->installations()[0].breakpoint->as_location_breakpoint();
}

unsigned long long installedAt(DPLX_Breakpoint* b) {
    USL_Location_Breakpoint* low = lowLevel(b);
    return low != nullptr && low->absolute_location() != nullptr ? low->absolute_location()->address().value() : 0;
}

std::vector<std::pair<int, DSL_Absolute_Location*>> actionsOf(const DPLX_Breakpoint* b) {
    std::vector<std::pair<int, DSL_Absolute_Location*>> out;
    for (const DPLX_Special_Action& a : b->specialActions()) out.emplace_back(a.code, a.variable);
    return out;
}

// Type 4 are the breakpoints of the stop-at list and 5 those of the run-to list, in the manager's
// order.
std::vector<unsigned long long> addressesOfType(DPLX_Breakpoint_Manager& c, int type) {
    std::vector<unsigned long long> out;
    for (DPLX_Breakpoint* b : c.breakpoints())
        if (b->installationType() == type) out.push_back(installedAt(b));
    return out;
}

}  // namespace

class KickerBreakpoints : public testing::TestWithParam<KickerFixture> {};

// Recognised at its load: one engine-made breakpoint per anchor at that
// anchor's code with the anchor's script, debug_attached -1 then 0 at the
// end, the started word and the process's kicker flag; nothing reported.
TEST_P(KickerBreakpoints, AnchorsScriptsAndTheSharedWords) {
    // The dump lies beside the library, with ".info.txt" in place of the three characters ".so".
    const std::string library = fixturePath(GetParam().library);
    const KickerOracle oracle(library.substr(0, library.size() - 3) + ".info.txt");
    ASSERT_NE(oracle.code("debug_begin"), 0u);
    ASSERT_NE(oracle.word("debug_attached"), 0u);
    // Both values of the library's started word, which decides the process's kicker flag and
    // whether the word's location is kept.
    for (int started : {0, 1}) {
        SCOPED_TRACE(started);
        Rig rig;
        toy::Memory& memory = rig.dsl.toy_space().memory;
        mapKicker(memory, oracle, started);
        ASSERT_NE(rig.load(library, kBias, 0), nullptr);
        DPLX_Breakpoint_Manager& c = rig.process->breakpointManager();
        DPLX_KickerBreakpoints& kicker = c.kickerBreakpoints();
        ASSERT_EQ(kicker.installed(), 1);
        // One breakpoint for each anchor and no other, as nothing else was asked for in this
        // process.
        EXPECT_EQ(c.breakpoints().count(), 8u);
        for (unsigned a = 0; a < DPLX_KickerBreakpoints::kAnchorCount; ++a) {
            const std::string name = DPLX_KickerBreakpoints::kAnchorNames[a];
            DPLX_Breakpoint* b = anchorBreakpoint(c, static_cast<DPLX_KickerBreakpoints::Anchor>(a));
            ASSERT_NE(b, nullptr) << name;
            const auto& s = oracle.symbols.at(name);
            // Somewhere in the anchor's code is enough, as the breakpoint may lie behind the
            // prolog.
            EXPECT_GE(installedAt(b), s.low + kBias) << name;
            EXPECT_LT(installedAt(b), s.high + kBias) << name;
            EXPECT_TRUE(b->isEnabled()) << name;
            // The ids come from the range set aside for breakpoints of the engine, so they cannot
            // meet one that the user interface knows.
            EXPECT_GE(b->id(), DPLX_Breakpoint_Manager::kReservedIds);
        }
        for (unsigned w = 0; w < DPLX_KickerBreakpoints::kWordCount; ++w) {
            const std::string name = DPLX_KickerBreakpoints::kWordNames[w];
            DSL_Absolute_Location* at = kicker.word(static_cast<DPLX_KickerBreakpoints::Word>(w));
            if (w == DPLX_KickerBreakpoints::kStarted && started == 0) {
                EXPECT_EQ(at, nullptr) << "not kept when 0";
                continue;
            }
            ASSERT_NE(at, nullptr) << name;
            EXPECT_EQ(at->address().value(), oracle.word(name) + kBias) << name;
        }
        using K = DPLX_KickerBreakpoints;
        DSL_Absolute_Location* depth = kicker.word(K::kCallDepth);
        using Script = std::vector<std::pair<int, DSL_Absolute_Location*>>;
        const std::vector<std::pair<K::Anchor, Script>> scripts = {
            {K::kBegin, {{1, nullptr}, {3, depth}, {2, nullptr}, {12, nullptr}, {5, nullptr}, {10, nullptr}, {0, nullptr}}},
            {K::kEnd, {{1, nullptr}, {4, nullptr}}},
            {K::kSuspend, {{1, nullptr}, {4, nullptr}}},
            {K::kResume, {{3, depth}, {2, nullptr}, {12, nullptr}}},
            {K::kBeginMsg,
             {{1, nullptr}, {3, depth}, {2, nullptr}, {12, nullptr}, {13, kicker.word(K::kMsgType)},
              {14, kicker.word(K::kMsgCPLength)}, {15, kicker.word(K::kMsgCP)}, {16, kicker.word(K::kMsgLength)},
              {17, kicker.word(K::kMsg)}}},
            {K::kStopHere, {{12, nullptr}, {12, nullptr}}},
            {K::kStopAt, {}},
            {K::kRunTo, {}},
        };
        for (const auto& script : scripts)
            EXPECT_EQ(actionsOf(anchorBreakpoint(c, script.first)), script.second) << K::kAnchorNames[script.first];
        // The library's sign that the debugger is attached.
        const unsigned long long attached = oracle.word("debug_attached") + kBias;
        // The value -1 as a 4-byte word, written into the debuggee when the library was
        // recognised.
        EXPECT_EQ(memory.get(attached, 4), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(rig.process->kickerFlag(), started);
        // Engine-made: the user interface hears of none.
        List<DPLX_Command_String*> buffers;
        rig.session.commandProcessor().appendChangePackets(buffers, Command_Processor::kBreakpointChange);
        for (DPLX_Command_String* b : buffers) {
            EXPECT_TRUE(breakpoint_tests::Reader(*b).items().empty());
            delete b;
        }
        // Another module of the process is no kicker.
        EXPECT_EQ(kicker.installKickerBreakpoints(rig.module(0)), 0) << "already installed";
        c.process_ending();
        EXPECT_EQ(kicker.installed(), 0);
        EXPECT_EQ(c.breakpoints().count(), 0u);
        // The library is told that the debugger is gone, and the started word is 0 as well, also
        // in the round that began with 1.
        EXPECT_EQ(memory.get(attached, 4), (std::vector<unsigned char>{0, 0, 0, 0}));
        const unsigned long long startedAt = oracle.word("debug_started") + kBias;
        EXPECT_EQ(memory.get(startedAt, 4), (std::vector<unsigned char>{0, 0, 0, 0}));
    }
}

// The conditions: the flow value written for debug_end and debug_suspend,
// debug_resume's script from the value the program returns, and the
// listed stop-at and run-to addresses (pointer-sized entries) installed.
TEST_P(KickerBreakpoints, FlowValuesAndListedAddresses) {
    // Hits the anchors by hand with different states of the threads, and reads what was written
    // into the debuggee's words. Then it gives the library lists of addresses and looks at the
    // breakpoints made for them.
    const std::string library = fixturePath(GetParam().library);
    const unsigned n = GetParam().pointerSize;
    const KickerOracle oracle(library.substr(0, library.size() - 3) + ".info.txt");
    Rig rig;
    toy::Memory& memory = rig.dsl.toy_space().memory;
    mapKicker(memory, oracle, 0);
    ASSERT_NE(rig.load(library, kBias, 0), nullptr);
    DPLX_DU& unit = rig.addThread();
    DPLX_DU& other = rig.addThread();
    DSL_Thread& hitting = unit.thread().dsl_thread();
    DPLX_Breakpoint_Manager& c = rig.process->breakpointManager();
    DPLX_Thread_Manager& threads = rig.process->threadManager();
    using K = DPLX_KickerBreakpoints;
    ASSERT_EQ(c.kickerBreakpoints().installed(), 1);
    const unsigned long long flow = oracle.word("debug_flow_value") + kBias;
    // Read back from the toy memory as a 4-byte number, which is what the library itself would
    // see.
    auto flowValue = [&] {
        const std::vector<unsigned char> b = memory.get(flow, 4);
        return static_cast<int>(target_bytes::readU32(b.data()));
    };
    // The state before a hit, and what debug_end and debug_suspend do with it. steppingOther puts
    // another thread into the stepping place.
    struct Case {
        const char* name;
        bool stepping, steppingOther, action;
        int lastExecuteCode;
        bool endStops;
        int endFlow;
        bool suspendStops;
    };
    // For debug_suspend a stepping thread stops after step codes 1 and 3, but not after 2 or a
    // run. For debug_end it stops in all four, and only the flow value tells a run, 0, from a
    // step, 1.
    const Case cases[] = {
        {"stepping, run", true, false, false, 5, true, 0, false},
        {"stepping, step over", true, false, false, 1, true, 1, true},
        {"stepping, step 2", true, false, false, 2, true, 1, false},
        {"stepping, step 3", true, false, false, 3, true, 1, true},
        {"action thread only", false, false, true, 5, true, 1, true},
        {"another thread stepping, action", false, true, true, 5, true, 1, true},
        {"another thread stepping", false, true, false, 1, false, 0, false},
        {"neither", false, false, false, 1, false, 0, false},
    };
    USL_Location_Breakpoint* end = lowLevel(anchorBreakpoint(c, K::kEnd));
    USL_Location_Breakpoint* suspend = lowLevel(anchorBreakpoint(c, K::kSuspend));
    ASSERT_NE(end, nullptr);
    ASSERT_NE(suspend, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        threads.steppingThread = k.stepping ? &unit.thread() : k.steppingOther ? &other.thread() : nullptr;
        threads.actionThread = k.action ? &unit.thread() : nullptr;
        threads.lastExecuteCode = k.lastExecuteCode;
        // 0x55 is neither of the values expected, so reading 0 afterwards shows that the hit wrote
        // it and not that it was there before.
        memory.put(flow, bigEndian(0x55, 4));
        EXPECT_EQ(end->is_true(hitting) != 0, k.endStops);
        EXPECT_EQ(flowValue(), k.endFlow);
        memory.put(flow, bigEndian(0x55, 4));
        EXPECT_EQ(suspend->is_true(hitting) != 0, k.suspendStops);
        EXPECT_EQ(flowValue(), k.suspendStops ? 1 : 0);
    }
    // The rows above end here; with a thread left in either place, the hits below would take
    // another branch.
    threads.steppingThread = threads.actionThread = nullptr;
    // debug_resume: the program's return value picks the script.
    DPLX_Breakpoint* resume = anchorBreakpoint(c, K::kResume);
    DSL_Absolute_Location* depth = c.kickerBreakpoints().word(K::kCallDepth);
    using Script = std::vector<std::pair<int, DSL_Absolute_Location*>>;
    // 0 and another value give debug_resume two scripts. They share their first action, and the
    // script is chosen anew at each hit.
    memory.put(flow, bigEndian(0, 4));
    EXPECT_TRUE(lowLevel(resume)->is_true(hitting));
    EXPECT_EQ(actionsOf(resume), (Script{{3, depth}, {1, nullptr}, {4, nullptr}}));
    memory.put(flow, bigEndian(7, 4));
    EXPECT_TRUE(lowLevel(resume)->is_true(hitting));
    EXPECT_EQ(actionsOf(resume), (Script{{3, depth}, {2, nullptr}, {12, nullptr}}));
    // The lists: pointer-sized words pointing at null-ended address lists
    // outside the module.
    const unsigned long long detach = oracle.code("debug_detach") + kBias;
    ASSERT_NE(detach, kBias);
    // Addresses behind the library's own memory, so the lists do not lie over its code or its
    // words.
    const unsigned long long stopList = kBias + 0x800000, runList = kBias + 0x800100;
    // Writes the addresses one after the other and a null behind them. With 4-byte pointers two
    // addresses lie at 0 and 4 and the null at 8.
    auto putList = [&](unsigned long long at, const std::vector<unsigned long long>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) memory.put(at + i * n, bigEndian(items[i], n));
        memory.put(at + items.size() * n, bigEndian(0, n));
    };
    putList(stopList, {detach, detach + 4});
    putList(runList, {detach + 8});
    // The words hold the address of a list and not the list itself, so there are two reads to get
    // from a word to the first address.
    memory.put(oracle.word("debug_stop_at_list") + kBias, bigEndian(stopList, n));
    memory.put(oracle.word("debug_run_to_list") + kBias, bigEndian(runList, n));
    USL_Location_Breakpoint* stopAt = lowLevel(anchorBreakpoint(c, K::kStopAt));
    USL_Location_Breakpoint* runTo = lowLevel(anchorBreakpoint(c, K::kRunTo));
    ASSERT_NE(stopAt, nullptr);
    ASSERT_NE(runTo, nullptr);
    // The anchors themselves never stop; each hit replaces its list's
    // breakpoints.
    for (int hit = 0; hit < 2; ++hit) {
        EXPECT_FALSE(stopAt->is_true(hitting));
        EXPECT_EQ(addressesOfType(c, 4), (std::vector<unsigned long long>{detach, detach + 4})) << hit;
    }
    // The anchor itself lets the program go on; its hit is only the moment to read the list.
    EXPECT_FALSE(runTo->is_true(hitting));
    ASSERT_EQ(addressesOfType(c, 5), (std::vector<unsigned long long>{detach + 8}));
    for (DPLX_Breakpoint* b : c.breakpoints())
        if (b->installationType() == 4) EXPECT_TRUE(lowLevel(b)->is_true(hitting)) << "stop-at stops each time";
    // The run-to breakpoints stop once, then are expired until the next list.
    DPLX_Breakpoint* target = nullptr;
    for (DPLX_Breakpoint* b : c.breakpoints())
        if (b->installationType() == 5) target = b;
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(lowLevel(target)->is_true(hitting));
    // After its one stop it counts as finished, and the next hit does not stop. The hit of the
    // anchor further down makes it anew.
    EXPECT_TRUE(lowLevel(target)->is_finished());
    EXPECT_FALSE(lowLevel(target)->is_true(hitting));
    EXPECT_FALSE(runTo->is_true(hitting));
    for (DPLX_Breakpoint* b : c.breakpoints())
        if (b->installationType() == 5) target = b;
    EXPECT_FALSE(lowLevel(target)->is_finished()) << "armed again by the next list";
    // A list whose entries cannot be read, and a null list pointer: nothing.
    memory.put(oracle.word("debug_stop_at_list") + kBias, bigEndian(kBias + 0x900000, n));
    // No memory is mapped where the word points now. The list from before is taken away all the
    // same, so no stops are left from an old list.
    EXPECT_FALSE(stopAt->is_true(hitting));
    EXPECT_TRUE(addressesOfType(c, 4).empty());
    putList(stopList, {detach});
    memory.put(oracle.word("debug_stop_at_list") + kBias, bigEndian(stopList, n));
    EXPECT_FALSE(stopAt->is_true(hitting));
    // A good list works again after one that could not be read.
    EXPECT_EQ(addressesOfType(c, 4).size(), 1u);
    memory.put(oracle.word("debug_stop_at_list") + kBias, bigEndian(0, n));
    EXPECT_FALSE(stopAt->is_true(hitting));
    EXPECT_TRUE(addressesOfType(c, 4).empty());
    // None of them reaches the user interface.
    List<DPLX_Command_String*> buffers;
    rig.session.commandProcessor().appendChangePackets(buffers, Command_Processor::kBreakpointChange);
    for (DPLX_Command_String* b : buffers) {
        EXPECT_TRUE(breakpoint_tests::Reader(*b).items().empty());
        delete b;
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, KickerBreakpoints,
                         testing::Values(KickerFixture{"ppc32/vxrddbg1.so", 4}, KickerFixture{"ppc64/vxrddbg1.so", 8}),
                         [](const testing::TestParamInfo<KickerFixture>& info) {
                             return info.param.pointerSize == 4 ? std::string("ppc32") : std::string("ppc64");
                         });

// Only the library of that name with its unit debug is the kicker: another
// module, and another library renamed to the kicker's name, get nothing.
TEST(KickerRecognition, ANameAloneOrAnotherModuleIsNoKicker) {
    // The name alone does not make a kicker, and neither does being a library. The second file has
    // the right name but lacks the anchors.
    char dir[] = "/tmp/kicker_nameXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string renamed = std::string(dir) + "/vxrddbg1.so";
    {
        // The streams are in a block of their own, so the copy is written out and closed before
        // the reader opens it.
        std::ifstream in(fixturePath("usl_lib32.so"), std::ios::binary);
        std::ofstream out(renamed, std::ios::binary);
        out << in.rdbuf();
    }
    for (const std::string& path : {fixturePath("usl_lib32.so"), renamed}) {
        SCOPED_TRACE(path);
        Rig rig;
        ASSERT_NE(rig.load(path, kBias, 0), nullptr);
        DPLX_Breakpoint_Manager& c = rig.process->breakpointManager();
        EXPECT_EQ(c.kickerBreakpoints().installed(), 0);
        EXPECT_EQ(c.breakpoints().count(), 0u);
        EXPECT_EQ(c.kickerBreakpoints().anchor(DPLX_KickerBreakpoints::kBegin), nullptr);
        // No module at all is answered with 0 as well.
        EXPECT_EQ(c.kickerBreakpoints().installKickerBreakpoints(nullptr), 0);
    }
    unlink(renamed.c_str());
    rmdir(dir);
}
