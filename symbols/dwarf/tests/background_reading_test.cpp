// Reading DWARF modules ahead on the background thread: a module made from a
// compiled fixture gets one link-symbols event per unit and one symbol-info
// event per unit with debug information, all run on the dispatcher's thread;
// a purge discards the module's queued events.
#include <gtest/gtest.h>

#include <string>

#include "foundation/critical_section.h"
#include "symbols/dwarf/tests/dwarf_test_image.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_module.h"
#include "symbols/module_reader.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/tests/background_events.h"
#include "testing/test_trace.h"

using namespace background_events;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-background-trace", "RDR");
    return file;
}

RDR_Module_Reference makeModule(const std::string& fixture) {
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    CUL_Section_Hold lock(modules->listLock());
    const std::string path = dwarf_test::fixture(fixture);
    return RDR_Module_Reference(modules->module(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), -1));
}

struct UnitCounts {
    int units = 0;
    int debug = 0;  // with an object-module reader
};

UnitCounts countUnits(RDR_Module& module) {
    UnitCounts c;
    const RDR_Executable_Module_Reader* reader = module.executable_module_reader();
    if (reader == nullptr) return c;
    for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
        ++c.units;
        if (unit->object_module_reader() != nullptr) ++c.debug;
    }
    return c;
}

}  // namespace

TEST(DwarfBackgroundReading, TheThreadBuildsEachUnitsLinkSymbolsAndTree) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    for (const char* fixture : {"dwarf_tree_cxx32", "dwarf_tree_c64"}) {
        SCOPED_TRACE(fixture);
        testing_support::TraceMark mark(trace());
        // Made with background reading on: its module-info event is posted.
        RDR_Module_Reference module = makeModule(fixture);
        ASSERT_FALSE(module.isNull());
        drain(d, 60);
        const std::string text = mark.since();
        const UnitCounts c = countUnits(*module.get());
        ASSERT_GT(c.debug, 0);
        EXPECT_EQ(countOf(text, std::string("handling IRDR_Build_Module_Info_Event for ") + fixture), 1) << text;
        EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: handling IRDR_Build_Link_Symbols_Event"), c.units) << text;
        EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: handling IRDR_Build_Symbol_Info_Event"), c.debug) << text;
    }
}

TEST(DwarfBackgroundReading, APurgeDiscardsTheModulesQueuedEvents) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    testing_support::TraceMark mark(trace());
    // The module's events queue up behind the held thread.
    HeldThread held(d);
    RDR_Module_Reference module = makeModule("dwarf_tree_c32");
    ASSERT_FALSE(module.isNull());
    IRDR_Build_Module_Info_Event(module.get()).handle_it();
    d->purge_module_events(module.get());
    held.release(60);
    const std::string text = mark.since();
    ASSERT_GT(countUnits(*module.get()).debug, 0);
    // Only the module-info event run here; none of the queued ones.
    EXPECT_EQ(countOf(text, "handling IRDR_Build_Module_Info_Event for dwarf_tree_c32"), 1) << text;
    EXPECT_EQ(countOf(text, "handling IRDR_Build_Link_Symbols_Event"), 0) << text;
    EXPECT_EQ(countOf(text, "handling IRDR_Build_Symbol_Info_Event"), 0) << text;
    EXPECT_EQ(countOf(text, "Purging all reader events with tag"), 1) << text;
}
