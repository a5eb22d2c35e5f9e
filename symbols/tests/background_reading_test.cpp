// Reading a module ahead on the background thread: the module-info event
// posts one link-symbols and one symbol-info event per unit, tagged with
// the module; the symbol-info event builds every node of the unit's tree
// under the module mutex.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "symbols/irdr_event_dispatcher.h"
#include "symbols/tests/background_events.h"
#include "symbols/tests/object_reader_fixtures.h"
#include "testing/test_trace.h"

using namespace background_events;
using namespace reader_fixtures;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("background-reading-trace", "RDR");
    return file;
}

class ThrowingEvent : public CUL_Event {
public:
    explicit ThrowingEvent(bool standard) : standard_(standard) {}
    void handle_it() override {
        if (standard_) throw std::runtime_error("unreadable unit");
        throw 7;
    }

private:
    bool standard_;
};

// A unit whose tree has `functions` functions, each with children built on
// first use; and a gap unit after its code.
struct ReadUnit {
    explicit ReadUnit(unsigned functions) {
        const RDR_Section* text = u.holder.reader->addSection(1, ".text", 0x10000, RDR_Section::kCode);
        u.unit->addSubsection(text, 0, 0x100 * functions);
        for (unsigned i = 0; i < functions; ++i) {
            auto* f = u.omr->function<IRDR_Symbol_Procedure>("f", i + 1);
            u.omr->addTopLevel(*f);
            auto* block = u.omr->make<IRDR_Symbol_Block>(*u.omr, 1000 + i);
            u.omr->setChildren(i + 1, block);
            u.omr->setChildren(1000 + i, u.omr->named<IRDR_Symbol_Auto>("x"));
        }
    }
    RDR_Module* module() { return &*u.holder.module; }
    UnitHolder u;
};

}  // namespace

TEST(BackgroundReading, ModuleInfoPostsPerUnitEventsThatAPurgeDiscards) {
    ReadUnit r(3);
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    testing_support::TraceMark mark(trace());

    // Queued behind the held thread, then purged: none of them runs.
    HeldThread held(d);
    IRDR_Build_Module_Info_Event(r.module()).handle_it();
    d->purge_module_events(r.module());
    held.release(30);
    EXPECT_EQ(countOf(mark.since(), "handling IRDR_Build_Link_Symbols_Event"), 0) << mark.since();
    EXPECT_EQ(r.u.omr->childBuilds.load(), 0);

    // Run: one link-symbols event per unit (the debug unit and its gap
    // unit), one symbol-info event for the unit with a reader, which builds
    // every node once under the module mutex.
    testing_support::TraceMark run(trace());
    r.u.omr->checkHeld = true;
    IRDR_Build_Module_Info_Event(r.module()).handle_it();
    drain(d, 30);
    const std::string text = run.since();
    EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: handling IRDR_Build_Module_Info_Event for libtest.so"), 1) << text;
    EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: handling IRDR_Build_Link_Symbols_Event"), 2) << text;
    EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: handling IRDR_Build_Symbol_Info_Event"), 1) << text;
    EXPECT_EQ(r.u.omr->childBuilds.load(), 6);
    EXPECT_EQ(r.u.omr->heldDuringBuild.load(), 6);
}

TEST(BackgroundReading, AHostThreadReadsTheModuleWhileTheBackgroundBuildsIt) {
    ReadUnit r(40);
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    IRDR_Build_Module_Info_Event(r.module()).handle_it();
    // The host walks the same tree meanwhile.
    unsigned seen = 0;
    for (const RDR_Symbol* s = r.u.omr->first_symbol_entry(); s != nullptr; s = s->get_next_symbol()) ++seen;
    drain(d, 30);
    EXPECT_EQ(seen, 40u * 3);
    EXPECT_EQ(r.u.omr->childBuilds.load(), 80);
}

TEST(BackgroundReading, AFailingEventIsTracedAndTheThreadGoesOn) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    testing_support::TraceMark mark(trace());
    d->post(*new ThrowingEvent(true), 2);
    d->post(*new ThrowingEvent(false), 3);
    drain(d, 30);
    const std::string text = mark.since();
    EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: an event failed and was ended: unreadable unit"), 1) << text;
    EXPECT_EQ(countOf(text, "IRDR_Event_Dispatcher: an event failed and was ended"), 2) << text;
    // Later work still runs.
    ReadUnit r(2);
    IRDR_Build_Module_Info_Event(r.module()).handle_it();
    drain(d, 30);
    EXPECT_EQ(r.u.omr->childBuilds.load(), 4);
}
