// The expression manager and its monitors in a session over the scripted
// operating system (no evaluator): address texts, enablement and deferral
// of the monitor objects, and monitors that go with their process while
// their items are still pending.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/language/lcc_expression.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/tests/session_rig.h"
#include "testing/test_support.h"

namespace {

using session_tests::Rig;
using testing_support::es;
using testing_support::str;

std::unique_ptr<DPLX_Expression> textOnly(unsigned short state) {
    Std_Context context;
    std::unique_ptr<DPLX_Expression> e(new DPLX_Expression(new LCC_Expression(es("x")), nullptr, 1, nullptr,
                                                           context, 1, 0, 0));
    e->state = state;
    return e;
}

TEST(ExpressionManager, AddressTextsTypedAsNumbers) {
    Rig rig;
    rig.start();
    ASSERT_NE(nullptr, rig.session.process());
    DPLX_Expression_Manager& manager = rig.session.process()->expressionManager();
    DPLX_DU* du = rig.manager().currentDU();
    const struct {
        const char* source;
        int rc;
        const char* text;
    } cases[] = {
        {"0x1f", 0, "1f"},  {"0X1F", 0, "1F"}, {" 123 ", 0, "123"}, {"123", 0, "123"},
        {"0x", 315, ""},    {"0x1g", 315, ""}, {"", 315, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EncodedString text = es("stale");
        Std_Context context;
        LCC_Expression* lcc = reinterpret_cast<LCC_Expression*>(&manager);
        CUL_Message message;
        EXPECT_EQ(c.rc, manager.evaluateAddress(text, es(c.source), context, lcc, du, message, 2));
        EXPECT_EQ(c.text, str(text));
        EXPECT_EQ(nullptr, lcc) << "no expression for a number";
    }
    EXPECT_EQ(0u, manager.expressions().count());
}

TEST(ExpressionMonitor, EnablementAndDeferral) {
    // Enabling an enabled monitor changes nothing; disabling twice leaves it
    // disabled with the enablement changed.
    auto on = textOnly(DPLX_ExpressionBase::MonEnabled);
    on->enable();
    EXPECT_EQ(DPLX_ExpressionBase::MonEnabled, on->state);
    on->disable();
    on->disable();
    EXPECT_EQ(DPLX_ExpressionBase::MonEnablementChanged, on->state);
    on->enable();
    EXPECT_EQ(0x1200u, on->state & 0x1200u);

    // Made deferred, a disabled monitor stays disabled (it came back enabled).
    auto off = textOnly(DPLX_ExpressionBase::MonEnablementChanged);
    off->makeDeferred();
    EXPECT_EQ(0x0840u, off->state);
    EXPECT_FALSE(off->enabled());
    auto enabled = textOnly(DPLX_ExpressionBase::kAdded);
    enabled->makeDeferred();
    EXPECT_EQ(0x1840u, enabled->state);
    EXPECT_EQ("x", str(enabled->text())) << "a new expression from the text";

    // A deferred monitor's update reports the bits it has and changes none.
    auto deferred = textOnly(DPLX_ExpressionBase::kAddedDeferred);
    EXPECT_EQ(0x0880u, deferred->update());
    EXPECT_EQ(DPLX_ExpressionBase::kAddedDeferred, deferred->state);
    ASSERT_NE(nullptr, deferred->rootNode());
    EXPECT_EQ(deferred->rootNode(), deferred->findNode(deferred->rootNode()->node_number()));

    // A disabled one is not evaluated.
    auto idle = textOnly(0);
    EXPECT_EQ(0u, idle->update());
    EXPECT_EQ(nullptr, idle->rootNode());
}

TEST(ExpressionManager, MonitorsPendingInThePacketWhenTheProcessEnds) {
    for (unsigned level : {308u, 309u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        Rig rig;
        rig.start();
        ASSERT_NE(nullptr, rig.session.process());
        DPLX_Expression_Manager& manager = rig.session.process()->expressionManager();
        Std_Context context;
        unsigned entry = 0;
        CUL_Message message;
        DPLX_ExpressionBase* made = nullptr;
        for (const char* text : {"global a", "global b"}) {
            EXPECT_EQ(0, manager.createExpression(0xC0, 0, context, 1, es(text), es("libgone.so"), es("g.c"),
                                                  es("g.c"), entry, message, made));
            ASSERT_NE(nullptr, made);
        }
        EXPECT_EQ(0x58C0u, made->state);
        EXPECT_EQ(2u, manager.deferralCount());
        EXPECT_EQ(1, rig.manager().hasMonitors);
        Command_Processor& processor = rig.session.commandProcessor();
        EXPECT_NE(0u, processor.changeFlags() & Command_Processor::kExpressionChange);
        // The process goes before the reply: its monitors leave the packet.
        rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
        EXPECT_EQ(nullptr, rig.session.process());
        EXPECT_EQ(0u, processor.changeFlags() & Command_Processor::kExpressionChange);
        List<DPLX_Command_String*> out;
        processor.appendChangePackets(out, DPLX_Command::kFullChangeMask);
        for (DPLX_Command_String* b : out) delete b;
    }
}

}  // namespace
