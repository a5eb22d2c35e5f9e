// The register requests through the command processor of a session over
// the scripted operating system and the PowerPC register model: every
// reply with its failures, the group table, and the register packet's
// bytes read back field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

unsigned word(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0xFFFFFFFFu;
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}
std::string text(const std::string& b, unsigned at) {
    if (at == 0 || at + 2 > b.size()) return "";
    return b.substr(at + 2, unsigned((unsigned char)b[at]) << 8 | (unsigned char)b[at + 1]);
}
std::string reply(unsigned code, const std::vector<std::string>& frames) {
    for (const std::string& f : frames)
        if (word(f, 0) == code) return f;
    return "";
}
std::string packet(unsigned type, const std::vector<std::string>& frames) {
    for (const std::string& f : frames)
        if (word(f, 0) == 0 && word(f, 4) == type) return f;
    return "";
}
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
        const std::string r = reply(code, wire.send(code, be32(1) + be32(0) + be32(0)));
        EXPECT_EQ(314u, word(r, 4));
        EXPECT_EQ("Invalid thread ID.", text(r, word(r, 12)));
    }
    std::string r = reply(57, wire.send(57, valueBody(1, 1, "1")));
    EXPECT_EQ(314u, word(r, 4));
    EXPECT_EQ(0u, word(r, 12));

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
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(word(c.body, 0)));
        r = reply(c.code, wire.send(c.code, c.body));
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(c.returnCode, word(r, 4));
        EXPECT_EQ(c.message, text(r, word(r, 12)));
    }
    EXPECT_EQ((std::vector<std::string>{"GPR3=0000002A", "FPR1=3FF8000000000000"}), thread.writes);
    EXPECT_EQ(0u, rig.manager().duById(1)->registerManager().count());
}

TEST(RegisterRequests, GroupTable) {
    LevelGuard level(308);
    Rig rig;
    Wire wire(rig);
    const std::string r = reply(216, wire.send(216));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0u, word(r, 4));
    const std::string body = r.substr(24);
    // The model's groups (AltiVec only where the processor has it); the
    // general-purpose one and the instruction pointer's are the defaults.
    const unsigned groups = IHSL_Processor::instance(0).register_groups().count();
    ASSERT_GE(groups, 3u);
    EXPECT_EQ(groups, word(body, 0));
    EXPECT_EQ(2u, word(body, 8));
    EXPECT_EQ(1u, word(body, 12));
    EXPECT_EQ(3u, word(body, 16));
    const unsigned table = word(body, 4);
    EXPECT_EQ(24u + 20u, table);
    const char* names[] = {"General", "Floating Point", "Special Purpose", "AltiVec"};
    for (unsigned g = 0; g < groups; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(g + 1, word(r, table + 8 * g));
        EXPECT_EQ(names[g], text(r, word(r, table + 8 * g + 4)));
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
    std::string p = packet(14, wire.send(54, be32(1) + be32(3) + be32(1)));
    // Header: 0, type 14, then the item count and the item.
    ASSERT_EQ(1u, word(p, 16));
    const std::string changed = be32(1) + be32(3) + be32(1) + be32(48) + be32(53) + be32(0x70000000u) +
                                be32(0xC0000000u) + be16(3) + "BIT" + be16(1) + "1";
    EXPECT_EQ(changed, p.substr(20));
    EXPECT_EQ(p.size(), word(p, 8));
    // The packet-log reader reads the same item.
    change_items::setSession(308, 0);
    EXPECT_NE(std::string::npos,
              change_items::printed(p).find("  Register ID: 1  RegGroup ID: 3  Register DU: 1\n"
                                            "  Name: BIT  Flags: RegisterNew RegisterNameChanged RegisterValueChanged"
                                            "  Type: SingleBitRegister ConstantRegister\n  Value: 1\n"))
        << change_items::printed(p);
    p = packet(14, wire.send(56, be32(1) + be32(3)));
    ASSERT_EQ(1u, word(p, 16));
    EXPECT_EQ(be32(1) + be32(3) + be32(1) + be32(0) + be32(0) + be32(0x80000000u) + be32(0xC0000000u),
              p.substr(20));
    EXPECT_NE(std::string::npos,
              change_items::printed(p).find("  Name:   Flags: RegisterDeleted  Type: SingleBitRegister ConstantRegister"))
        << change_items::printed(p);
    register_rig::scripted() = nullptr;
}

}  // namespace
