// The expression and local-variable requests through the command processor
// of a session over the scripted operating system (no evaluator, no
// parts): every refusal with and without a process, deferred monitors, free
// twice, ids reused lowest first, the monitor id's width at 308 and 309,
// enablement, and the expression items that follow the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/big_endian_reader.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/language/lcc_expression.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/tests/session_rig.h"
#include "foundation/message.h"
#include "testing/test_support.h"

namespace {

using session_tests::be16;
using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;
using testing_support::str;

// A text goes on the wire as a 16-bit length and then its bytes, with no terminator: "3" becomes
// 00 01 33. The length must stay below 65536 to fit the prefix.
std::string string16(const std::string& t) { return be16(unsigned(t.size())) + t; }

// The defaults describe a monitor that can be created: its module is not loaded, but the 0x40 bit
// in flags allows it to be deferred. A test changes one field at a time, so that a refusal has one
// cause. Clearing record or context writes a zero offset for that block.
struct Create {
    unsigned char flags = 0xC0;
    unsigned type = 0;
    std::string text = "global counter";
    std::string module = "libmissing.so";
    std::string part = "m.c";
    std::string file = "m.c";
    bool record = true;
    bool context = true;
    unsigned du = 1;
};

// The create body: fixed words, the record, its context, then the texts.
std::string createBody(const Create& c) {
    // Offsets count from the start of the request, 8 bytes ahead of this body. The fixed words
    // take 20 bytes, so the record is at 28; its 16 bytes put the context at 44, and the context's
    // 12 bytes put the first text at 56.
    const unsigned record = 8 + 20;
    const unsigned contextAt = record + 16;
    unsigned at = contextAt + 12;
    std::string tail;
    // Appends a text and returns the offset where it begins, so the calls must run in the order in
    // which the bytes are to lie. With the defaults the texts start at 56, 72, 87 and 92. An empty
    // text adds no bytes and gives offset 0.
    auto place = [&](const std::string& t) -> unsigned {
        if (t.empty()) return 0;
        const unsigned here = at;
        tail += string16(t);
        at += unsigned(2 + t.size());
        return here;
    };
    const unsigned textAt = place(c.text);
    const unsigned moduleAt = place(c.module);
    const unsigned partAt = place(c.part);
    const unsigned fileAt = place(c.file);
    std::string b;
    b += char(c.flags);
    b += char(0);
    b += be16(c.type);
    // Leaving out the record or the context only zeroes its offset. The bytes of both are still
    // written, so the text offsets worked out above stay right.
    b += be32(c.record ? record : 0) + be32(moduleAt) + be32(partAt) + be32(fileAt);
    b += be32(c.context ? contextAt : 0) + be32(textAt) + be32(c.du) + be32(0);
    b += be16(0) + be16(1) + be32(1) + be32(1);
    return b + tail;
}

// Ids and flags are widened to one type here, so that the same expectations serve both the 308 and
// the 309 layout.
struct Item {
    unsigned id, flags, type;
    std::string text, module;
};
struct Answer {
    // No test expects this value, so a reply that never came cannot pass for a success.
    unsigned rc = 0xFFFFFFFFu;
    std::string message;
    std::vector<Item> items;
};
// Sorts the frames by their first word: the request's code marks a reply, with the return code at
// 4 and the message offset at 12, and zero marks a change packet. A later reply overwrites an
// earlier one, while items add up over all frames.
Answer answer(unsigned code, const std::vector<std::string>& frames) {
    Answer a;
    for (const std::string& f : frames) {
        BigEndianReader r(f);
        // An asynchronous request's final reply comes last.
        if (r.number(0, 4) == code) {
            a.rc = r.number(4, 4);
            a.message = r.text(r.number(12, 4));
        }
        // Packets of kind 4 carry the expression items. Others, such as the log lines of kind 13,
        // have another layout and would be misread below.
        if (r.number(0, 4) != 0 || r.number(4, 4) != 4) continue;
        const unsigned n = r.number(16, 4);
        for (unsigned i = 0; i < n; ++i) {
            // A single item lies directly at 20. With two or more, a table of offsets starts at
            // 20, one word for each item.
            const unsigned at = n == 1 ? 20 : r.number(20 + 4 * i, 4);
            Item item{};
            // The layouts differ in order as well as width. From 309 the flags and type directly
            // follow a 32-bit id; up to 308 the id has 16 bits and the text comes before the
            // flags. The reader moves along as it reads, so each skip must cover exactly the bytes
            // in between.
            if (protocolLevel > 308) {
                BigEndianReader x(f, at);
                item.id = x.u32();
                item.flags = x.u16();
                item.type = x.u16();
                item.text = x.deferredText();
                x.skip(4 * 5 + 2 + 4);
                item.module = x.deferredText();
            } else {
                BigEndianReader x(f, at);
                item.id = x.u16();
                x.skip(12);
                item.text = x.deferredText();
                x.skip(6);
                item.flags = x.u16();
                x.skip(2);
                item.type = x.u16();
                x.skip(4);
                item.module = x.deferredText();
            }
            a.items.push_back(item);
        }
    }
    return a;
}

// Monitor ids in requests follow the level in the same way as in the items: four bytes from 309,
// two before.
std::string id(unsigned monitor) { return protocolLevel > 308 ? be32(monitor) : be16(monitor); }

// The text is taken from the message table, so the tests check which message is sent and not its
// wording.
const std::string invalid() { return str(CUL_Message(39).text()); }

TEST(ExpressionRequests, WithoutAProcessEveryRequestIsRefused) {
    for (unsigned level : {308u, 309u}) {
        SCOPED_TRACE(level);
        // Declared before the rig, so that the session is built and destroyed while the guard is
        // still in force.
        LevelGuard guard(level);
        Rig rig;
        Wire wire(rig);
        const std::string updateFailed = str(CUL_Message(53).text());
        struct Case {
            unsigned code;
            std::string body;
            unsigned rc;
            std::string message;
        };
        // The text offset for request 7 depends on the id's width: 8 + 2 + 8 = 18 at 308 and 20 at
        // 309. Requests 40 and 41 name a unit instead of a monitor, and answer 314 where the
        // others answer 130.
        std::vector<Case> cases = {
            {3, createBody(Create{}), 130, invalid()},
            {4, id(1), 130, ""},
            {5, id(1), 130, ""},
            {6, id(1), 130, ""},
            {7, id(1) + be32(1) + be32(unsigned(8 + id(1).size() + 8)) + string16("3"), 130, updateFailed},
            {9, id(1) + be32(1), 130, ""},
            {37, id(1) + be32(1) + be32(1) + be32(2), 130, ""},
            {38, id(1) + be32(1) + be32(1) + be32(2), 130, ""},
            {39, id(1) + be32(1) + be16(1), 130, ""},
            {40, be32(1) + be16(0), 314, ""},
            {41, be32(1) + be16(0), 314, ""},
        };
        if (level > 308) cases.push_back({74, be32(1) + be32(1) + be16(1), 130, ""});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            std::vector<std::string> frames = wire.send(c.code, c.body);
            // Request 74 is asynchronous: its reply comes out of the dispatch, so those frames
            // replace the ones that send returned.
            if (c.code == 74) frames = wire.dispatch();
            const Answer a = answer(c.code, frames);
            EXPECT_EQ(c.rc, a.rc);
            EXPECT_EQ(c.message, a.message);
            EXPECT_TRUE(a.items.empty());
        }
        EXPECT_EQ(1, rig.session.state()) << "a refused node action leaves the session ready";
    }
}

TEST(ExpressionRequests, CreateRefusals) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    ASSERT_NE(nullptr, rig.session.process());
    Wire wire(rig);
    Create typeFive;
    typeFive.type = 5;
    Create noRecord;
    noRecord.record = false;
    Create noContext;
    noContext.context = false;
    Create noText;
    noText.text.clear();
    Create qualifiedEmpty;
    // A qualified text is module, unit and expression, each after a newline. Here nothing follows
    // the last newline, so the expression is empty.
    qualifiedEmpty.text = "\nlibmissing.so\nm.c\n";
    Create qualifiedUnknown;
    // The default flags allow deferring, yet an unknown module named in the text itself is
    // refused, unlike one named in the module field.
    qualifiedUnknown.text = "\nlibmissing.so\nm.c\ncounter";
    // Not deferrable, in no part: no context (322), nor an address.
    Create noPart;
    noPart.flags = 0x80;
    // The return code differs for the last case, but the message is number 39 for all of them.
    const struct {
        const char* name;
        Create create;
        unsigned rc;
    } cases[] = {
        {"type 5", typeFive, 130},        {"no record", noRecord, 130},
        {"no context", noContext, 130},   {"empty text", noText, 130},
        {"qualified, no expression", qualifiedEmpty, 130},
        {"qualified, unknown module", qualifiedUnknown, 130},
        {"no part", noPart, 322},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = answer(3, wire.send(3, createBody(c.create)));
        EXPECT_EQ(c.rc, a.rc);
        EXPECT_EQ(invalid(), a.message);
        EXPECT_TRUE(a.items.empty());
    }
    // A refused create must leave nothing behind in the manager, or later ids would shift.
    EXPECT_TRUE(rig.session.process()->expressionManager().expressions().count() == 0);
}

// The steps build on one another: monitors 1 and 2 are created, 1 is disabled, enabled and freed,
// and its id is then given out again. Reordering them changes the ids and flags expected further
// down.
TEST(ExpressionRequests, DeferredMonitorsFreedTwiceAndIdsReusedLowestFirst) {
    for (unsigned level : {308u, 309u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        Rig rig;
        rig.start();
        ASSERT_NE(nullptr, rig.session.process());
        Wire wire(rig);
        const Answer first = answer(3, wire.send(3, createBody(Create{})));
        EXPECT_EQ(0u, first.rc);
        ASSERT_EQ(1u, first.items.size());
        EXPECT_EQ(1u, first.items[0].id);
        EXPECT_EQ(0x5CC0u, first.items[0].flags) << "new, enabled, changed, deferred; the request made its tree";
        EXPECT_EQ("global counter", first.items[0].text);
        EXPECT_EQ("libmissing.so", first.items[0].module);
        Create other;
        other.type = 4;
        const Answer second = answer(3, wire.send(3, createBody(other)));
        ASSERT_EQ(1u, second.items.size());
        EXPECT_EQ(2u, second.items[0].id);
        EXPECT_EQ(4u, second.items[0].type);

        // Disabled, enabled: the enablement bits; the monitor id's width.
        const Answer off = answer(4, wire.send(4, id(1)));
        EXPECT_EQ(0u, off.rc);
        ASSERT_EQ(1u, off.items.size());
        EXPECT_EQ(0x0240u, off.items[0].flags) << "written once: deferred stays, enablement changed";
        const Answer on = answer(5, wire.send(5, id(1)));
        ASSERT_EQ(1u, on.items.size());
        // The mask picks out enabled (0x1000), enablement changed (0x0200) and deferred (0x0040).
        // Other bits are left open here, whereas the disabled item above is compared whole.
        EXPECT_EQ(0x1240u, on.items[0].flags & 0x1240u);

        const Answer freed = answer(6, wire.send(6, id(1)));
        EXPECT_EQ(0u, freed.rc);
        ASSERT_EQ(1u, freed.items.size());
        EXPECT_EQ(1u, freed.items[0].id);
        // The item for a freed monitor still names its id, but 0x8000 is its only flag.
        EXPECT_EQ(0x8000u, freed.items[0].flags);
        const Answer again = answer(6, wire.send(6, id(1)));
        EXPECT_EQ(130u, again.rc);
        EXPECT_EQ("", again.message);
        EXPECT_TRUE(again.items.empty());

        // Monitor 2 is still alive, so getting 1 and not 3 shows that the gap is filled first.
        const Answer reused = answer(3, wire.send(3, createBody(Create{})));
        ASSERT_EQ(1u, reused.items.size());
        EXPECT_EQ(1u, reused.items[0].id) << "the lowest free id";
        const DPLX_Expression_Manager& manager = rig.session.process()->expressionManager();
        EXPECT_EQ(2u, manager.expressions().count());
        EXPECT_EQ(1, rig.manager().hasMonitors);
    }
}

TEST(ExpressionRequests, NodeRequestsOnADeferredMonitor) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    Wire wire(rig);
    ASSERT_EQ(0u, answer(3, wire.send(3, createBody(Create{}))).rc);
    DPLX_ExpressionBase* monitor = rig.session.process()->expressionManager().findExpression(1);
    ASSERT_NE(nullptr, monitor);
    LCC_Expression_Node* root = monitor->rootNode();
    ASSERT_NE(nullptr, root) << "a text alone evaluates to one error node";
    // The node number is asked of the tree and not assumed. Adding 100 gives a number that no node
    // of this one-node tree has.
    const unsigned rootId = root->node_number();
    EXPECT_EQ(root, monitor->findNode(rootId));
    EXPECT_EQ(nullptr, monitor->findNode(rootId + 100));
    const std::string value = be32(1) + be32(rootId) + be32(8 + 12) + string16("5");
    const std::string updateFailed = str(CUL_Message(53).text());
    // These run while the monitor is enabled, since a disabled one answers 255 as shown below. An
    // unknown node is treated differently by each request: 39 answers 130, 7 answers 313 with its
    // own message, and 37 answers 0. Request 7 with a zero text offset gives 131 even for a real
    // node.
    const struct {
        unsigned code;
        std::string body;
        unsigned rc;
        std::string message;
    } cases[] = {
        {39, be32(1) + be32(rootId) + be16(0), 130, ""},
        {39, be32(1) + be32(rootId + 100) + be16(1), 130, ""},
        {7, be32(1) + be32(rootId) + be32(0), 131, updateFailed},
        {7, be32(1) + be32(rootId + 100) + be32(8 + 12) + string16("5"), 313, str(CUL_Message(47).text())},
        {37, be32(1) + be32(rootId + 100) + be32(1) + be32(2), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.rc));
        const Answer a = answer(c.code, wire.send(c.code, c.body));
        EXPECT_EQ(c.rc, a.rc);
        EXPECT_EQ(c.message, a.message);
    }
    // Disabled: the subtree, representation and value requests are refused.
    ASSERT_EQ(0u, answer(4, wire.send(4, be32(1))).rc);
    EXPECT_EQ(255u, answer(37, wire.send(37, be32(1) + be32(rootId) + be32(1) + be32(2))).rc);
    EXPECT_EQ(255u, answer(39, wire.send(39, be32(1) + be32(rootId) + be16(1))).rc);
    const Answer modify = answer(7, wire.send(7, value));
    EXPECT_EQ(255u, modify.rc);
    EXPECT_EQ(updateFailed, modify.message);
    std::vector<std::string> frames = wire.send(74, be32(1) + be32(rootId) + be16(1));
    // The reply to 74 may lie in either batch, so both are joined in order and the last matching
    // reply counts.
    for (const std::string& f : wire.dispatch()) frames.push_back(f);
    EXPECT_EQ(255u, answer(74, frames).rc);
    EXPECT_EQ(1, rig.session.state());
}

TEST(LocalVariableRequests, AUnitWithoutAPartHasNoLocals) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    Wire wire(rig);
    // Unit 9 does not exist and gives 314; unit 1 below exists and gives 0 with no items.
    const Answer unknown = answer(40, wire.send(40, be32(9) + be16(0)));
    EXPECT_EQ(314u, unknown.rc);
    EXPECT_EQ("", unknown.message);
    // Request 41 goes out twice: the second one also succeeds, and the count checked at the end
    // must still be 0, not below it.
    for (unsigned code : {40u, 41u, 41u}) {
        SCOPED_TRACE(code);
        const Answer a = answer(code, wire.send(code, be32(1) + be16(0)));
        EXPECT_EQ(0u, a.rc);
        EXPECT_TRUE(a.items.empty());
    }
    EXPECT_EQ(0, rig.manager().duById(1)->monitorCount());
}

}  // namespace

namespace {

// The echo lines of the console, as log items behind the replies.
bool logged(const std::vector<std::string>& frames, const std::string& line) {
    for (const std::string& f : frames) {
        BigEndianReader r(f);
        // The size check keeps the two header reads inside the frame. The line is looked for
        // anywhere in the frame, so the bare word "monitor" matches every echo line this test
        // expects, which makes the negative checks below strict.
        if (f.size() >= 8 && r.number(0, 4) == 0 && r.number(4, 4) == 13 && f.find(line) != std::string::npos)
            return true;
    }
    return false;
}

TEST(ExpressionRequests, EchoLinesOfProgramMonitors) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    Wire wire(rig);
    rig.session.commandProcessor().echoStack = 1;
    EXPECT_TRUE(logged(wire.send(3, createBody(Create{})), "monitor create global counter thread 1"));
    EXPECT_TRUE(logged(wire.send(4, be32(1)), "monitor disable 1"));
    EXPECT_TRUE(logged(wire.send(5, be32(1)), "monitor enable 1"));
    EXPECT_TRUE(logged(wire.send(6, be32(1)), "monitor delete 1"));
    // An unknown monitor, and one of another type, echo nothing.
    EXPECT_FALSE(logged(wire.send(6, be32(1)), "monitor"));
    // Id 1 is free again by now, so the popup takes it and the delete that follows is aimed at a
    // live monitor of type 2, not at an unknown id.
    Create popup;
    popup.type = 2;
    EXPECT_FALSE(logged(wire.send(3, createBody(popup)), "monitor"));
    EXPECT_FALSE(logged(wire.send(6, be32(1)), "monitor"));
}

}  // namespace
