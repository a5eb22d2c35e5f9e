// Evaluation contexts and the call-stack cache over a thread whose stack is
// scripted, in a process whose module is a cross-compiled fixture read by
// the real symbol reader, with the scopes of its debug information.
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "ppc/hsl_register.h"

namespace {

using usl_double::Space;

// A code location that knows its place in the fixture module.
class Code_Location : public usl_double::Location {
public:
    // The space and module are kept as bare pointers, so both must outlive this location and its
    // clones.
    Code_Location(Space& space, unsigned long long address, const line_fixture::Module* module)
        : Location(space, address), space_(&space), module_(module) {}
    // A copy has to be a Code_Location again: a plain usl_double::Location would lose the module,
    // and with it the answer of relocatable_location.
    DSL_Absolute_Location* clone() const override {
        return new Code_Location(*space_, address().value(), module_);
    }
    CUL_Relocatable_Location* relocatable_location() const override {
        // A thread with no module, or an address outside the module's sections, has no relocatable
        // form. Null is an ordinary answer here, not an error.
        if (module_ == nullptr || module_->sectionAt(address().value()) == nullptr) return nullptr;
        return new CUL_Relocatable_Location(module_->at(address().value()));
    }

private:
    Space* space_;
    const line_fixture::Module* module_;
};

// One frame as the stack walk gives it: the frame-base register's value
// (the stack pointer), the code address, the return address, the stack
// pointer and the frame size.
struct Walked {
    unsigned long long frameBase, code, returnAddress, stack;
    int size;
};

// A thread whose stack is the frames vector. Tests edit frames directly, which tells nobody, and
// read asked to learn which frames a cache really fetched.
class Stack_Thread : public usl_double::Thread {
public:
    Stack_Thread(usl_double::Process& process, int id) : Thread(process, id) {}
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override {
        // Counted before the range check, so a request past the last frame leaves an entry in
        // asked as well.
        ++asked[index];
        // Any non-zero status ends the walk. With three frames, index 3 answers 13 and leaves out
        // as it was.
        if (index >= frames.size()) return 13;
        const Walked& w = frames[index];
        // The cast is unchecked: the thread's process must have a Space as its address space.
        Space& space = static_cast<Space&>(process().address_space());
        // The code address alone carries the module, because scopes are looked up from it. Frame
        // base, return address and stack pointer stay plain addresses.
        out = Stack_Frame(usl_double::Location(space, w.frameBase), Code_Location(space, w.code, module),
                          usl_double::Location(space, w.returnAddress), usl_double::Location(space, w.stack),
                          w.size, 0, nullptr);
        return 0;
    }

    std::vector<Walked> frames;
    const line_fixture::Module* module = nullptr;
    std::map<unsigned, int> asked;
};

// A register only passed along.
class Register : public HSL_Register {
public:
    const HSL_Register* containing_register() const override { return nullptr; }
    const HSL_Register_Group& group() const override { usl_double::unused(); }
    unsigned id() const override { return 3; }
    bool is_common() const override { return true; }
    bool is_instruction_pointer() const override { return false; }
    bool is_readable() const override { return true; }
    bool is_virtual() const override { return false; }
    bool is_writable() const override { return true; }
    const EncodedString& name() const override { return name_; }
    const EncodedString& physical_name(const HSL_Machine_Expression_Context&) const override { return name_; }
    unsigned size() const override { return 32; }
    const List<HSL_Register*>& sub_registers() const override { return none_; }
    Type type() const override { return kFixedPoint; }

private:
    EncodedString name_;
    List<HSL_Register*> none_;
};

class Call_Stacks : public testing::Test {
protected:
    // Builds from the module outwards: fixture, process, USL_Process, thread, and then the scopes
    // that tests compare by pointer. The thread comes after USL_Process because addThread
    // announces it to the process's handlers, and uslThread later looks for it in usl's list.
    void SetUp() override {
        fixture.reset(new line_fixture::Module(line_fixture::path("usl_lines32")));
        ASSERT_TRUE(fixture->valid());
        for (const line_fixture::Function& f : line_fixture::functions(line_fixture::path("usl_lines32"))) {
            // A name that is not in the function list leaves its address at 0, which the two
            // checks below turn into a failure.
            if (f.name == "main") mainCode = f.address;
            if (f.name == "sum_to") sumCode = f.address;
        }
        ASSERT_NE(mainCode, 0u);
        ASSERT_NE(sumCode, 0u);
        dsl.load(&fixture->module(), 0, true);
        usl = new USL_Process(dsl, nullptr);
        thread = addThread(1);
        // sum_to and main inside the unit.
        USL_Module* module = usl->find_module_named(fixture->name());
        ASSERT_NE(module, nullptr);
        // The offsets 12 here and 0x14 for main are the ones used for the code addresses of frames
        // 0 and 1 below. They must change together, or the scopes found here are no longer those
        // of the frames.
        const CUL_Relocatable_Location inSum = fixture->at(sumCode + 12);
        const CUL_Relocatable_Location inMain = fixture->at(mainCode + 0x14);
        USL_Compiled_Unit* unit = module->compiled_unit_at(inSum);
        ASSERT_NE(unit, nullptr);
        sumScope = LCC_Scope::find_innermost(*module, *unit, inSum);
        mainScope = LCC_Scope::find_innermost(*module, *unit, inMain);
        ASSERT_NE(sumScope, nullptr);
        ASSERT_NE(mainScope, nullptr);
        EXPECT_STREQ(sumScope->name(), "sum_to");
        EXPECT_STREQ(mainScope->name(), "main");
        // Taken as the parent of sum_to's scope; being outermost is what makes it the unit's own
        // scope.
        unitScope = sumScope->enclosing_scope();
        ASSERT_NE(unitScope, nullptr);
        ASSERT_EQ(unitScope->outermost(), 1);
        // Stopped in sum_to, called from main, called from code in
        // no unit. Each caller's stack pointer is the callee's back chain.
        thread->frames = {{0x7fff0100, sumCode + 12, 0, 0x7fff0100, 0},
                          {0x7fff0120, mainCode + 0x14, mainCode + 0x18, 0x7fff0120, 0x30},
                          {0x7fff0150, 0x100, 0x104, 0x7fff0150, 0x20}};
    }
    void TearDown() override { dsl.removed(DSL_Process_Event_Handler::kEnded); }

    // The module is set and the thread is in the process's list before thread_created is told, so
    // a handler that looks at the thread during the event finds it complete.
    Stack_Thread* addThread(int id) {
        auto* t = new Stack_Thread(dsl, id);
        t->module = fixture.get();
        dsl.threads().append(t);
        dsl.handlers.tell([t](DSL_Process_Event_Handler& h) { h.thread_created(*t); });
        return t;
    }
    // Matches by the address of the scripted thread. A thread that is not found records a failure
    // and falls back to the first one, as a reference must be returned, so the list must not be
    // empty.
    USL_Thread& uslThread(Stack_Thread* t) const {
        for (USL_Thread* u : usl->threads())
            if (&u->dsl_thread() == t) return *u;
        ADD_FAILURE();
        return *usl->threads()[0];
    }
    LCCI_Call_Stack& stack() { return LCCI_Call_Stack::for_thread(uslThread(thread)); }
    // An entry's first address is the frame base and its second the stack pointer; these two
    // helpers keep the tests from mixing them up.
    static unsigned long long base(const LCCI_Call_Stack_Entry* e) { return e->first_address().value(); }
    static unsigned long long sp(const LCCI_Call_Stack_Entry* e) { return e->second_address().value(); }
    // Needs a context with a frame: frame_base() is null without one.
    static unsigned long long frameBase(const LCC_Eval_Context_Info& c) {
        return c.frame().frame_base()->address().value();
    }

    usl_double::Process dsl{"/fixture/program"};
    std::unique_ptr<line_fixture::Module> fixture;
    USL_Process* usl = nullptr;
    Stack_Thread* thread = nullptr;
    LCC_Scope* sumScope = nullptr;
    LCC_Scope* mainScope = nullptr;
    LCC_Scope* unitScope = nullptr;
    unsigned long long mainCode = 0, sumCode = 0;
};

// Asks for the whole stack with a null context, then repeats the questions with the contexts the
// entries hand out, which shifts where counting starts.
TEST_F(Call_Stacks, EntriesGiveEveryFrameWithItsScopeAndTheCallerStackPointerAsFrameBase) {
    LCCI_Call_Stack& s = stack();
    EXPECT_EQ(&LCCI_Call_Stack::for_thread(uslThread(thread)), &s);
    ASSERT_EQ(s.count(nullptr), 3u);
    // The frame base is the caller's stack pointer; the outermost frame's is
    // its stack pointer plus its measured size.
    const unsigned long long bases[] = {0x7fff0120, 0x7fff0150, 0x7fff0170};
    // For frames 0 and 1, bases[k] equals sps[k + 1]. Frame 2 has no caller to ask, so its base is
    // 0x7fff0150 + 0x20 = 0x7fff0170.
    const unsigned long long sps[] = {0x7fff0100, 0x7fff0120, 0x7fff0150};
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        LCCI_Call_Stack_Entry* e = s.entry(k, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(base(e), bases[k]);
        EXPECT_EQ(sp(e), sps[k]);
    }
    // One index past the end answers null, so a caller can walk outward until it gets null.
    EXPECT_EQ(s.entry(3, nullptr), nullptr);

    // Frame 0's innermost scope is sum_to, frame 1's main; frame 2's code
    // lies in no unit.
    LCC_Eval_Context_Info* c0 = s.entry(0, nullptr)->context();
    LCC_Eval_Context_Info* c1 = s.entry(1, nullptr)->context();
    ASSERT_NE(c0, nullptr);
    ASSERT_NE(c1, nullptr);
    // The entry itself exists, with both addresses, but without a unit it has no context. Users of
    // an entry must check for that.
    EXPECT_EQ(s.entry(2, nullptr)->context(), nullptr);
    EXPECT_EQ(c0->scope(), sumScope);
    EXPECT_EQ(c1->scope(), mainScope);
    EXPECT_NE(c0->unit(), nullptr);
    EXPECT_EQ(c0->unit(), c1->unit());
    EXPECT_EQ(&c0->thread(), &uslThread(thread));
    EXPECT_EQ(&c0->process(), usl);
    EXPECT_EQ(c0->top_level(), 1);

    // Each entry's context holds that entry's own frame, so that asking with
    // it finds the entry again and counts outward from there.
    EXPECT_EQ(c0->frame().code_location()->address().value(), sumCode + 12);
    EXPECT_EQ(frameBase(*c0), 0x7fff0120u);
    EXPECT_EQ(c1->frame().code_location()->address().value(), mainCode + 0x14);
    EXPECT_EQ(frameBase(*c1), 0x7fff0150u);
    // count with a context is the position of its frame plus one, not the number of frames left: 1
    // for frame 0, 2 for frame 1, and 3 for the whole stack.
    EXPECT_EQ(s.count(c0), 1u);
    EXPECT_EQ(s.count(c1), 2u);
    EXPECT_EQ(s.entry(0, c1), s.entry(1, nullptr));
    // entry counts outward from the context's frame: c1 is frame 1, so index 1 is frame 2, and
    // index 2 would be frame 3, which does not exist.
    EXPECT_EQ(s.entry(1, c1), s.entry(2, nullptr));
    EXPECT_EQ(s.entry(2, c1), nullptr);
    EXPECT_EQ(s.entry(1, c0), s.entry(1, nullptr));
}

TEST_F(Call_Stacks, ContextsWithAndWithoutAFrame) {
    LCCI_Call_Stack& s = stack();
    USL_Thread& t = uslThread(thread);
    LCC_Eval_Context_Info none(sumScope, nullptr, t, -1);
    EXPECT_EQ(none.has_frame(), 0);
    EXPECT_EQ(none.frame().frame_base(), nullptr);
    // Neither obtaining the cache nor making a context with index -1 reads a frame from the
    // thread.
    EXPECT_EQ(thread->asked.size(), 0u);
    // A context without a frame is treated as a null one: the whole stack, counted from frame 0.
    EXPECT_EQ(s.count(&none), 3u);
    EXPECT_EQ(s.entry(2, &none), s.entry(2, nullptr));

    LCC_Eval_Context_Info top(sumScope, nullptr, t, 0);
    EXPECT_EQ(top.has_frame(), 1);
    EXPECT_EQ(frameBase(top), 0x7fff0120u);
    EXPECT_EQ(s.count(&top), 1u);
    LCC_Eval_Context_Info outer(sumScope, nullptr, t, 2);
    // Frame 2 is the outermost, so its count is the full 3, and one step outward from it already
    // leaves the stack.
    EXPECT_EQ(s.count(&outer), 3u);
    EXPECT_EQ(s.entry(1, &outer), nullptr);

    // A frame that is not on the stack.
    LCC_Eval_Context_Info gone(sumScope, nullptr, t, 7);
    // has_frame says that a frame index was given, not that the thread could supply that frame.
    // Index 7 gets status 13 from the thread, so the cache finds no entry to match and counts 0.
    EXPECT_EQ(gone.has_frame(), 1);
    EXPECT_EQ(s.count(&gone), 0u);
    EXPECT_EQ(s.entry(0, &gone), nullptr);
}

// Frames are read on demand: entry 0 needs frame 0 and, for its base, the stack pointer of frame
// 1. The counts in asked show that nothing beyond that was fetched.
TEST_F(Call_Stacks, TheTopFrameAloneThenTheRestWithoutReadingItAgain) {
    LCCI_Call_Stack& s = stack();
    ASSERT_NE(s.entry(0, nullptr), nullptr);
    EXPECT_EQ(thread->asked[0], 1);
    // count is used instead of the index operator, which would insert frame 2 into the map it is
    // checking.
    EXPECT_EQ(thread->asked.count(2), 0u);  // frame 1 only gave frame 0's base
    LCCI_Call_Stack_Entry* first = s.entry(0, nullptr);
    ASSERT_NE(s.entry(1, nullptr), nullptr);
    // Reading the rest of the stack must not rebuild or move the entry already given out, since
    // callers may still hold its pointer.
    EXPECT_EQ(s.entry(0, nullptr), first);
    EXPECT_EQ(thread->asked[0], 1);
    EXPECT_EQ(s.count(nullptr), 3u);
}

// Each event in the table must make the cache drop what it read. Changing frames is silent, so new
// values can show up only if the event led to a new read.
TEST_F(Call_Stacks, TheStackIsReadAgainAfterTheDebuggeeMoved) {
    LCCI_Call_Stack& s = stack();
    const Register reg;
    struct Move {
        const char* what;
        std::function<void()> happen;
    };
    const std::vector<Move> moves = {
        {"thread stopped",
         [&] { thread->handlers.tell_backward([](DSL_Thread_Event_Handler& h) { h.thread_stopped(DSL_Thread_Event_Handler::kPlainStop); }); }},
        {"register written",
         [&] { thread->registerHandlers.tell([&](DSL_Register_Change_Handler& h) { h.register_changed(*thread, reg); }); }},
        {"process stopped", [&] { dsl.stopped(); }},
        {"process notice",
         [&] { dsl.noticeHandlers.tell([&](DSL_Process_Notice_Handler& h) { h.process_notice(dsl, 1, 0); }); }},
        {"process completed", [&] { dsl.completed(); }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        // Fills the cache with the old stack first; with an empty cache the checks below would
        // pass whatever the event did.
        ASSERT_EQ(s.count(nullptr), 3u);
        // Frame 0 moves from sum_to into main and its stack pointer from 0x7fff0100 to 0x7fff0108,
        // so a stale entry would show in both its address and its scope.
        thread->frames[0].code = mainCode + 0x20;
        thread->frames[0].stack = thread->frames[0].frameBase = 0x7fff0108;
        m.happen();
        EXPECT_EQ(s.count(nullptr), 3u);
        EXPECT_EQ(sp(s.entry(0, nullptr)), 0x7fff0108u);
        EXPECT_EQ(s.entry(0, nullptr)->context()->scope(), mainScope);
        thread->frames[0] = {0x7fff0100, sumCode + 12, 0, 0x7fff0100, 0};
        // Sent again after the old frame is restored, so that the cache drops the changed stack
        // and the next event starts from the same state.
        m.happen();
    }
}

// Compares handler counts before, during and after the life of a cache, once for an explicit
// discard and once for a thread that ends.
TEST_F(Call_Stacks, ACacheRegistersItsListenersAndTakesThemAwayWhenItGoes) {
    const unsigned handlers = dsl.handlers.count();
    const unsigned notices = dsl.noticeHandlers.count();
    EXPECT_EQ(thread->registerHandlers.count(), 0u);
    LCCI_Call_Stack::for_thread(uslThread(thread)).count(nullptr);
    EXPECT_EQ(thread->registerHandlers.count(), 1u);
    EXPECT_EQ(dsl.noticeHandlers.count(), notices + 1);  // the process's notice part
    // The cache adds no process handler of its own; the count is still the one taken before it was
    // made.
    EXPECT_EQ(dsl.handlers.count(), handlers);
    LCCI_Call_Stack::discard(&uslThread(thread));
    EXPECT_EQ(thread->registerHandlers.count(), 0u);
    EXPECT_EQ(dsl.noticeHandlers.count(), notices);
    LCCI_Call_Stack::discard(&uslThread(thread));  // none: nothing happens

    // A second thread's cache is its own; it goes with its thread (ASan sees
    // a cache left behind or freed twice).
    Stack_Thread* other = addThread(2);
    other->frames = {{0x100, sumCode, 0, 0x100, 0}};
    LCCI_Call_Stack& first = stack();
    LCCI_Call_Stack& second = LCCI_Call_Stack::for_thread(uslThread(other));
    EXPECT_NE(&first, &second);
    EXPECT_EQ(second.count(nullptr), 1u);
    // From here on the reference second must not be used, as that cache goes with its thread. The
    // scripted thread itself can still be asked for its handler counts.
    other->removed(DSL_Thread_Event_Handler::kEnded);
    EXPECT_EQ(other->registerHandlers.count(), 0u);
    EXPECT_EQ(other->handlers.count(), 0u);
    EXPECT_EQ(first.count(nullptr), 3u);
}

// Builds a chain from one top-level context (function, its parent, that one's child and the
// child's parent), then re-aims the first and checks that the others follow.
TEST_F(Call_Stacks, ParentsAndChildrenShareTheFrameAndFollowTheTopLevelContext) {
    USL_Thread& t = uslThread(thread);
    LCC_Eval_Context_Info function(sumScope, nullptr, t, 0);
    LCC_Eval_Context_Info* unit = function.parent();
    ASSERT_NE(unit, nullptr);
    // The parent is made once and kept, so asking again gives the same object; child does the same
    // for a given scope.
    EXPECT_EQ(function.parent(), unit);
    EXPECT_EQ(unit->scope(), unitScope);
    EXPECT_EQ(unit->top_level(), 0);
    EXPECT_EQ(frameBase(*unit), 0x7fff0120u);
    EXPECT_EQ(unit->parent(), nullptr);  // outermost
    // child takes whatever scope it is given: main's scope is accepted here although the chain
    // began in sum_to.
    LCC_Eval_Context_Info* inner = unit->child(mainScope);
    EXPECT_EQ(unit->child(mainScope), inner);
    EXPECT_EQ(inner->scope(), mainScope);
    EXPECT_EQ(inner->top_level(), 0);
    LCC_Eval_Context_Info* again = inner->parent();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->scope(), unitScope);
    LCC_Eval_Context_Info noScope(nullptr, nullptr, t, -1);
    EXPECT_EQ(noScope.parent(), nullptr);

    // Re-aimed at another thread's frame, and then at none: everything that
    // hangs from the context follows; a context made as a parent or child
    // does not move.
    Stack_Thread* other = addThread(2);
    other->frames = {{0x200, sumCode, 0, 0x200, 0}, {0x240, mainCode + 0x14, mainCode + 0x18, 0x240, 0x10}};
    USL_Thread& u = uslThread(other);
    // inner is not top-level, so this call has no effect and its thread stays t. Only the
    // top-level context can move the chain.
    inner->set_thread_frame(u, 0);
    EXPECT_EQ(&inner->thread(), &t);
    function.set_thread_frame(u, 1);
    for (LCC_Eval_Context_Info* c : {&function, unit, inner, again}) {
        EXPECT_EQ(&c->thread(), &u);
        EXPECT_EQ(c->has_frame(), 1);
        // Frame 1 of the second thread: stack pointer 0x240, size 0x10, and no caller, hence the
        // base 0x250.
        EXPECT_EQ(c->frame().stack_location()->address().value(), 0x240u);
        EXPECT_EQ(frameBase(*c), 0x250u);  // the outermost frame: stack pointer plus size
        EXPECT_EQ(&c->process(), usl);
    }
    function.set_thread_frame(t, -1);
    for (LCC_Eval_Context_Info* c : {&function, unit, inner, again}) {
        EXPECT_EQ(c->has_frame(), 0);
        EXPECT_EQ(c->frame().frame_base(), nullptr);
    }

    // A copy is top-level with the frame and nothing hanging from it.
    function.set_thread_frame(t, 1);
    // Copied from a context that is not top-level. The copy keeps scope and frame but becomes
    // top-level, and it makes a parent of its own instead of sharing unit.
    LCC_Eval_Context_Info copy(*inner);
    EXPECT_EQ(copy.top_level(), 1);
    EXPECT_EQ(copy.scope(), mainScope);
    EXPECT_EQ(copy.frame(), inner->frame());
    ASSERT_NE(copy.parent(), nullptr);
    EXPECT_NE(copy.parent(), unit);
    EXPECT_EQ(copy.parent()->scope(), unitScope);
    // Ended last, when function and all that hangs from it are aimed at t again, so no context
    // still refers to the thread that goes.
    other->removed(DSL_Thread_Event_Handler::kEnded);
}

}  // namespace
