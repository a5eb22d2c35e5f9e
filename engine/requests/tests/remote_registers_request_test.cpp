// The register requests through the command processor of a session over
// the scripted operating system and the PowerPC register model: every
// reply with its failures, the group table, and the register packet's
// bytes read back field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/big_endian_reader.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/tests/register_rig.h"
#include "foundation/message.h"
#include "tools/pktview/tests/change_items.h"

namespace {

using session_tests::be16;
using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

// The value-set request: unit, group, register, then the text.
std::string valueBody(unsigned unit, unsigned reg, const std::string& t) {
    return be32(unit) + be32(0) + be32(reg) + be32(24) + be16(unsigned(t.size())) + t;
}

TEST(RegisterRequests, RepliesAndFailures) {
    LevelGuard level(308);
    Rig rig;
    Wire wire(rig);
    // Without a process every unit is unknown.
    for (unsigned code : {11u, 12u, 54u, 55u, 56u}) {
        SCOPED_TRACE(code);
        const BigEndianReader r(replyFrame(code, wire.send(code, be32(1) + be32(0) + be32(0))));
        EXPECT_EQ(314u, r.number(4, 4));
        EXPECT_EQ("Invalid thread ID.", r.text(r.number(12, 4)));
    }
    const BigEndianReader none(replyFrame(57, wire.send(57, valueBody(1, 1, "1"))));
    EXPECT_EQ(314u, none.number(4, 4));
    EXPECT_EQ(0u, none.number(12, 4));

    register_rig::Thread& thread = register_rig::start(rig);
    thread.values["GPR3"] = "5";
    struct Case {
        unsigned code;
        std::string body;
        unsigned returnCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {54, be32(7) + be32(1) + be32(0), 314, "Invalid thread ID."},
        {12, be32(7) + be32(1), 314, "Invalid thread ID."},
        {55, be32(7) + be32(0x80000000u), 314, "Invalid thread ID."},
        {57, valueBody(7, 1, "1"), 314, ""},
        {54, be32(1) + be32(1) + be32(0x80000000u), 0, ""},
        {54, be32(1) + be32(2) + be32(0), 0, ""},
        {57, valueBody(1, 999, "1"), 130, ""},
        // GPR3 (id 4) from an address text, as hexadecimal digits.
        {57, valueBody(1, 4, "0x2A"), 0, ""},
        {57, valueBody(1, 4, "not a number"), 1,
         "Invalid hex address or unable to evaluate the expression as a hex value."},
        // FPR1 (id 34): the text as typed.
        {57, valueBody(1, 34, "1.5"), 0, ""},
        {57, valueBody(1, 34, "1.5x"), 305, "Update of value failed."},
        {55, be32(1) + be32(0), 0, ""},
        {56, be32(1) + be32(0), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(BigEndianReader(c.body).number(0, 4)));
        const BigEndianReader r(replyFrame(c.code, wire.send(c.code, c.body)));
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(c.returnCode, r.number(4, 4));
        EXPECT_EQ(c.message, r.text(r.number(12, 4)));
    }
    EXPECT_EQ((std::vector<std::string>{"GPR3=0000002A", "FPR1=3FF8000000000000"}), thread.writes);
    EXPECT_EQ(0u, rig.manager().duById(1)->registerManager().count());
}

TEST(RegisterRequests, GroupTable) {
    LevelGuard level(308);
    Rig rig;
    Wire wire(rig);
    const BigEndianReader r(replyFrame(216, wire.send(216)));
    ASSERT_FALSE(r.bytes.empty());
    EXPECT_EQ(0u, r.number(4, 4));
    const BigEndianReader body(r.bytes.substr(24));
    // The model's groups (AltiVec only where the processor has it); the
    // general-purpose one and the instruction pointer's are the defaults.
    const unsigned groups = IHSL_Processor::instance(0).register_groups().count();
    ASSERT_GE(groups, 3u);
    EXPECT_EQ(groups, body.number(0, 4));
    EXPECT_EQ(2u, body.number(8, 4));
    EXPECT_EQ(1u, body.number(12, 4));
    EXPECT_EQ(3u, body.number(16, 4));
    const unsigned table = body.number(4, 4);
    EXPECT_EQ(24u + 20u, table);
    const char* names[] = {"General", "Floating Point", "Special Purpose", "AltiVec"};
    for (unsigned g = 0; g < groups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(g + 1, r.number(table + 8 * g, 4));
        EXPECT_EQ(names[g], r.text(r.number(table + 8 * g + 4, 4)));
    }
}

// The packet's bytes exactly: a changed register and a removed one.
TEST(RegisterRequests, PacketBytes) {
    LevelGuard level(308);
    Rig rig;
    register_rig::Processor processor;
    register_rig::Group& g = processor.group(2, true);
    processor.add(g, "BIT", 1, 0).writable = false;
    register_rig::scripted() = &processor;
    register_rig::Thread& thread = register_rig::start(rig);
    thread.values["BIT"] = "1";
    Wire wire(rig);
    std::string p = changeFrame(14, wire.send(54, be32(1) + be32(3) + be32(1)));
    // Header: 0, type 14, then the item count and the item.
    ASSERT_EQ(1u, BigEndianReader(p).number(16, 4));
    const std::string changed = be32(1) + be32(3) + be32(1) + be32(48) + be32(53) + be32(0x70000000u) +
                                be32(0xC0000000u) + be16(3) + "BIT" + be16(1) + "1";
    EXPECT_EQ(changed, p.substr(20));
    EXPECT_EQ(p.size(), BigEndianReader(p).number(8, 4));
    // The packet-log reader reads the same item.
    change_items::setSession(308, 0);
    EXPECT_NE(std::string::npos,
              change_items::printed(p).find("  Register ID: 1  RegGroup ID: 3  Register DU: 1\n"
                                            "  Name: BIT  Flags: RegisterNew RegisterNameChanged RegisterValueChanged"
                                            "  Type: SingleBitRegister ConstantRegister\n  Value: 1\n"))
        << change_items::printed(p);
    p = changeFrame(14, wire.send(56, be32(1) + be32(3)));
    ASSERT_EQ(1u, BigEndianReader(p).number(16, 4));
    EXPECT_EQ(be32(1) + be32(3) + be32(1) + be32(0) + be32(0) + be32(0x80000000u) + be32(0xC0000000u),
              p.substr(20));
    EXPECT_NE(std::string::npos,
              change_items::printed(p).find("  Name:   Flags: RegisterDeleted  Type: SingleBitRegister ConstantRegister"))
        << change_items::printed(p);
    register_rig::scripted() = nullptr;
}

}  // namespace
