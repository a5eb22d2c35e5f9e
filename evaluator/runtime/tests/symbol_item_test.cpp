// Symbols over a scripted tree of contexts and frames: variables before
// registers, register names and the imaginary unit in a file scope only,
// enumeration constants, frame variables found again on every request in
// the frame that owns them, register variables in the top frame only,
// statics computed once, incomplete entries, static members by their
// storage name.
#include <gtest/gtest.h>

#include <deque>

#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/tests/scripted_fixture.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/tests/scope_engine.h"
#include "evaluator/types/tests/type_records.h"

namespace {

using scripted::script;
using scripted::SymbolRecord;

// Builds a small scripted program for each test: nested contexts, two live frames and two named
// registers. Tests declare symbols in it, look them up through a ScopeItem, and ask the resulting
// SymbolItem for its address.
class SymbolsTest : public ScriptedServicesTest {
protected:
    void SetUp() override {
        ScriptedServicesTest::SetUp();
        // The tables filled in below belong to one shared Contexts object, so it is installed
        // before they are set.
        Contexts::install();
        // The unit U holds the functions F and G; F holds the block B.
        Contexts& c = Contexts::the();
        c.type = {{U, 1}, {F, 2}, {G, 2}, {B, 2}};
        // Maps each context to the one around it: B lies in F, and F and G lie in U. U has no
        // entry, which ends the chain.
        c.up = {{F, {U, 1}}, {G, {U, 1}}, {B, {F, 0}}};
        // The first entry is the top frame, so B is where execution stands and G is below it. F
        // has no frame of its own.
        c.frames = {Contexts::frame(B, 0x1000), Contexts::frame(G, 0x2000)};
        c.registers = {{"r4", 4}, {"r5", 5}};
        state_._context = B;
    }
    // Asks for the location anew on each call, so two calls on one symbol show whether it follows
    // the frames or is fixed.
    static unsigned long long addressOf(const SymbolItem& s) { return s.debuggeeAddress().address().addr(); }

    // These are initialized when the fixture is constructed, before SetUp() runs, so at() has to
    // work before install().
    CONTEXT_INFO* const U = Contexts::at(0);
    CONTEXT_INFO* const F = Contexts::at(1);
    CONTEXT_INFO* const G = Contexts::at(2);
    CONTEXT_INFO* const B = Contexts::at(3);
};

TEST_F(SymbolsTest, NamesInAFileScope) {
    Contexts::declare("r4", SE_STATIC, U, nullptr);  // a variable hides the register
    ScopeItem* file = new ScopeItem(U, 1);
    SymbolItem* variable = file->findVariable("r4", 1);
    ASSERT_NE(nullptr, variable);
    // Both a variable and a register are called r4; a location not yet fixed shows that the
    // variable was the one found, since a register's is fixed from the start.
    EXPECT_FALSE(variable->locationFixed());
    // The engine is searched with a mask that depends on the scope: this one for a file scope,
    // 0x400058 for the block at the end of the test.
    EXPECT_EQ(0x400210u, Contexts::the().searches.back().second);

    // The width must be one the evaluator supports, or the register name would not be found at
    // all, as the 12-bit case below shows.
    script().registerBits = 32;
    SymbolItem* reg = file->findVariable("r5", 1);
    ASSERT_NE(nullptr, reg);
    EXPECT_TRUE(reg->locationFixed());
    EXPECT_TRUE(reg->type().index() == 134u);
    // Taken after the lookup, so that only searches made by debuggeeAddress() could change the
    // count.
    const unsigned searches = static_cast<unsigned>(Contexts::the().searches.size());
    EXPECT_EQ(DebuggeeLocation::kRegister, reg->debuggeeAddress().kind());
    EXPECT_EQ(5u, reg->debuggeeAddress().registerItem().id());
    EXPECT_EQ(searches, Contexts::the().searches.size());  // fixed: the engine is not asked again

    for (const char* name : {"I", "_Complex_I"}) {
        SCOPED_TRACE(name);
        SymbolItem* unit = file->findVariable(name, 1);
        ASSERT_NE(nullptr, unit);
        EXPECT_TRUE(unit->isImaginaryUnit());
        EXPECT_TRUE(unit->type().index() == 140u);
        // The unit has a type but no storage, so asking for its address is a type error.
        EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { unit->debuggeeAddress(); }));
    }
    EXPECT_EQ(nullptr, file->findVariable("nothing", 1));
    // A register of an unsupported width is no symbol.
    Contexts::the().registers["odd"] = 9;
    script().registerBits = 12;
    EXPECT_EQ(nullptr, file->findVariable("odd", 1));

    // Register names and the imaginary unit belong to the file scope only.
    ScopeItem* block = new ScopeItem(B, 0);
    EXPECT_EQ(nullptr, block->findVariable("r5", 1));
    EXPECT_EQ(nullptr, block->findVariable("I", 1));
    EXPECT_EQ(0x400058u, Contexts::the().searches.back().second);
}

TEST_F(SymbolsTest, EnumerationConstants) {
    TypeRecords u(1);
    TYPE_ENTRY en(TE_ENUM);
    en.enumType.type = TypeRecords::pre(155);
    // The value is split in two: 2 is the low half and the final 1 the high half, which makes
    // 4294967298. Reading the low half alone would give 2.
    TN_INDEXLIST big{"big", {2, 0}, nullptr, 0, 1};
    SYMBOL_ENTRY& e = Contexts::declare("big", SE_ENUM_CONST, U, nullptr);
    e.body.enumConst.type = u.add(1, en);
    e.body.enumConst.enumerator = &big;
    Contexts::declare("plain", SE_STATIC, U, nullptr);
    ScopeItem* file = new ScopeItem(U, 1);
    SymbolItem* c = file->findVariable("big", 1);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->isConstant());
    EXPECT_EQ((1ll << 32) + 2, c->constantValue());
    // The constant takes the type underlying the enumeration, 155, and not the enumeration record
    // itself.
    EXPECT_TRUE(c->type().index() == 155u);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { file->findVariable("plain", 1)->constantValue(); }));
}

TEST_F(SymbolsTest, AutomaticVariablesFollowTheFrames) {
    // The last argument names the context whose frame holds the variable; null, as for "gone",
    // means no frame does.
    SYMBOL_ENTRY& e = Contexts::declare("local", SE_AUTO, B, B);
    e.body.autoVariable.frameOffsetLow = -8;
    e.body.autoVariable.type = _TYPE_INDEX(nullptr, 130);
    Contexts::declare("caller", SE_AUTO, G, G).body.autoVariable.frameOffsetLow = 16;
    Contexts::declare("gone", SE_AUTO, B, nullptr);
    ScopeItem* block = new ScopeItem(B, 0);
    SymbolItem* local = block->findVariable("local", 1);
    ASSERT_NE(nullptr, local);
    // The frame base plus the signed offset: 0x1000 - 8 is 0xFF8.
    EXPECT_EQ(0x1000u - 8, addressOf(*local));
    // The last search is the one debuggeeAddress() made to find the variable again, with a mask
    // other than findVariable()'s.
    EXPECT_EQ(0x258u, Contexts::the().searches.back().second);
    EXPECT_TRUE(local->type().index() == 130u);
    Contexts::the().frames[0].first.value32 = 0x3000;  // the frame moved
    // The same SymbolItem now gives 0x2FF8. Had it kept the first address, it would read a dead
    // frame after a step.
    EXPECT_EQ(0x3000u - 8, addressOf(*local));

    // Found in the caller's frame; an automatic of no frame is not allocated.
    SymbolItem* caller = (new ScopeItem(G, 0))->findVariable("caller", 1);
    ASSERT_NE(nullptr, caller);
    EXPECT_EQ(0x2000u + 16, addressOf(*caller));
    SymbolItem* gone = block->findVariable("gone", 1);
    // The lookup itself succeeds; only the request for an address fails, so a name can be resolved
    // while its variable isn't live.
    ASSERT_NE(nullptr, gone);
    EXPECT_EQ(InvalidOp::RTRC_NotAllocated, raised([&] { gone->debuggeeAddress(); }));

    // In a 64-bit context the offset counts downward in 64 bits.
    Contexts::the().frames[0].first.bits = 64;
    Contexts::the().frames[0].first.value64 = 0x100000000ull;
    // The offset must be sign-extended: the answer is 0xFFFFFFF8, whereas adding -8 as an unsigned
    // 32-bit number would give 0x1FFFFFFF8.
    EXPECT_EQ(0x100000000ull - 8, addressOf(*local));
}

TEST_F(SymbolsTest, RegisterVariablesInTheTopFrameOnly) {
    SYMBOL_ENTRY& top = Contexts::declare("counter", SE_REGISTER, B, B);
    // The location comes from looking this name up in the register table, where r4 has number 4.
    // "strange" below names xx, which is not there, and fails although its frame is the top one.
    top.body.registerVariable.registerName = "r4";
    SYMBOL_ENTRY& below = Contexts::declare("saved", SE_REGISTER, G, G);
    below.body.registerVariable.registerName = "r5";
    Contexts::declare("strange", SE_REGISTER, B, B).body.registerVariable.registerName = "xx";
    ScopeItem* block = new ScopeItem(B, 0);
    SymbolItem* counter = block->findVariable("counter", 1);
    ASSERT_NE(nullptr, counter);
    EXPECT_TRUE(counter->isRegisterVariable());
    EXPECT_EQ(DebuggeeLocation::kRegister, counter->debuggeeAddress().kind());
    EXPECT_EQ(4u, counter->debuggeeAddress().registerItem().id());
    SymbolItem* saved = (new ScopeItem(G, 0))->findVariable("saved", 1);
    // G's frame is not the top one, so the register may by now hold another function's value, and
    // the request is refused.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { saved->debuggeeAddress(); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { block->findVariable("strange", 1)->debuggeeAddress(); }));
    Contexts::the().realTop = 0;
    // counter gave an address a moment ago, so this failure shows that the top frame is checked on
    // every request and the register isn't remembered.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { counter->debuggeeAddress(); }));
}

TEST_F(SymbolsTest, StaticsOnceIncompleteEntriesNever) {
    SYMBOL_ENTRY& s = Contexts::declare("total", SE_STATIC, U, nullptr);
    s.body.staticVariable.section = 3;
    s.body.staticVariable.addressLow = 0x10;
    s.body.staticVariable.type = _TYPE_INDEX(nullptr, 137);
    script().address.bits = 32;
    script().address.value32 = 0x10000000;
    ScopeItem* file = new ScopeItem(U, 1);
    SymbolItem* total = file->findVariable("total", 1);
    // The scripted base 0x10000000 plus the variable's offset 0x10.
    EXPECT_EQ(0x10000010u, addressOf(*total));
    EXPECT_TRUE(total->locationFixed());
    // Counts the service call that supplies the base; it must stay at 1 when the address is asked
    // for again.
    EXPECT_EQ(1u, script().calls[6]);
    EXPECT_EQ(0x10000010u, addressOf(*total));
    EXPECT_EQ(1u, script().calls[6]);  // computed once

    Contexts::declare("partial", SE_STATIC, U, nullptr).flags = SYMBOL_ENTRY::kNoLocation;
    EXPECT_EQ(InvalidOp::RTRC_IncompleteSymbol, raised([&] { file->findVariable("partial", 1)->debuggeeAddress(); }));
    // Still 1: an entry flagged as having no location is rejected before the base is asked for.
    EXPECT_EQ(1u, script().calls[6]);
    // No thread-static base from the engine: its failure passes through.
    Contexts::declare("perThread", SE_THREAD_STATIC, U, nullptr);
    script().rc[30] = 2;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed,
              raised([&] { file->findVariable("perThread", 1)->debuggeeAddress(); }));
    Contexts::declare("label", SE_LABEL, U, nullptr);
    // A label can be found by name but isn't a kind of symbol that yields a data address.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { file->findVariable("label", 1)->debuggeeAddress(); }));
}

TEST_F(SymbolsTest, StaticMembersByTheirStorageName) {
    TypeRecords u(1);
    TYPE_ENTRY member(TE_CLASSMEMBER);
    member.classmember.name = "count";
    // The member is looked up by its short name, while its storage is a separate symbol under this
    // one. The flag below marks the member as static.
    member.classmember.staticName = "_ZN1S5countE";
    member.classmember.type = TypeRecords::pre(130);
    member.classmember.flags = TNclassmember::kStatic;
    // The class holds one static and one ordinary member, so both paths are tried in the same
    // scope.
    const _TYPE_INDEX cls =
        u.classType(1, "S", 4, u.typeList(2, {u.add(3, member), u.member(4, "v", TypeRecords::pre(130), 0)}), false, 2);
    SYMBOL_ENTRY& storage = Contexts::declare("_ZN1S5countE", SE_STATIC, U, nullptr);
    storage.body.staticVariable.addressLow = 0x40;
    script().address.bits = 32;
    ScopeItem* scope = ScopeItem::getClassScope(TypeItem(cls), nullptr);
    SymbolItem* count = scope->findVariable("count", 1);
    ASSERT_NE(nullptr, count);
    // The script leaves the base at its default, so the result is the storage symbol's own offset
    // of 0x40.
    EXPECT_EQ(0x40u, addressOf(*count));
    // The member was found by "count", yet the last search used the storage name, so the address
    // comes from a second lookup made on request.
    EXPECT_EQ("_ZN1S5countE", Contexts::the().searches.back().first);
    EXPECT_EQ(0x210u, Contexts::the().searches.back().second);
    // A data member has no storage of its own.
    EXPECT_EQ(InvalidOp::RTRC_InvalidSymbol, raised([&] { scope->findVariable("v", 1)->debuggeeAddress(); }));
}

}  // namespace
