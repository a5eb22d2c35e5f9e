// The registers of a unit over the scripted operating system: built from
// the PowerPC model and from a scripted processor, read again at stops,
// written, freed; their items read back from the register packet of the
// next reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/big_endian_reader.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_register.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/tests/register_rig.h"
#include "foundation/cul_exception.h"

namespace {

using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

// One register item as the packet carries it.
struct Item {
    // The fields stand in the order of the packet, which the brace lists in registerItems and in
    // the tests depend on.
    unsigned unit, group, id;
    std::string name, value;
    unsigned flags, type;
    // Needed by EXPECT_EQ for single items and for whole vectors; a field left out here would no
    // longer be checked by any test.
    bool operator==(const Item& o) const {
        return unit == o.unit && group == o.group && id == o.id && name == o.name && value == o.value &&
               flags == o.flags && type == o.type;
    }
};
// gtest finds this in the namespace of Item and uses it for failure messages. The stream goes back
// to decimal at the end, because the next item is written to the same one.
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.unit << "," << i.group << "," << i.id << ",'" << i.name << "','" << i.value << "',0x"
              << std::hex << i.flags << ",0x" << i.type << std::dec << "}";
}

// The register items of the frames of one reply.
std::vector<Item> registerItems(const std::vector<std::string>& frames) {
    std::vector<Item> items;
    for (const std::string& frame : frames) {
        const BigEndianReader f(frame);
        // The length test comes first so that the two header words are not read from a frame too
        // short to hold them. Only frames starting with 0 and 14 carry register items.
        if (frame.size() < 8 || f.number(0, 4) != 0 || f.number(4, 4) != 14) continue;
        const unsigned n = f.number(16, 4);
        for (unsigned i = 0; i < n; ++i) {
            // A single item starts right at offset 20. Several are reached through a table of
            // 4-byte offsets there, so with three items the last offset is read at 28. Name and
            // value are offsets in turn, and all count from the start of the frame.
            const unsigned at = n == 1 ? 20 : f.number(20 + 4 * i, 4);
            items.push_back({f.number(at, 4), f.number(at + 4, 4), f.number(at + 8, 4), f.text(f.number(at + 12, 4)),
                             f.text(f.number(at + 16, 4)), f.number(at + 20, 4), f.number(at + 24, 4)});
        }
    }
    return items;
}

// A reply that only carries what is pending.
std::vector<Item> flush(Wire& wire) { return registerItems(wire.send(55, be32(99) + be32(0))); }

struct RegisterTest : ::testing::Test {
    void SetUp() override {
        // The rig has to be started before unit 1 can be looked up. The failing assertion there
        // keeps the test body from running with a null unit.
        thread = &register_rig::start(rig);
        unit = rig.manager().duById(1);
        ASSERT_NE(unit, nullptr);
    }
    // A scripted processor is a local of its test, while the pointer to it is shared. Left set, it
    // would make the next test use a processor that is gone in place of the PowerPC model.
    void TearDown() override { register_rig::scripted() = nullptr; }
    DPLX_Register_Manager& registers() { return unit->registerManager(); }

    // Declared before the rig, so the level is in force when the rig is built and still when it is
    // destroyed.
    LevelGuard level{308};
    Rig rig;
    register_rig::Thread* thread = nullptr;
    DPLX_DU* unit = nullptr;
};

TEST_F(RegisterTest, PowerPCGroupsBuiltTwiceAndFreed) {
    // Scripted before the build, since the first reply already carries the values; "1F" comes back
    // filled up to eight digits.
    thread->values["GPR14"] = "1F";
    Wire wire(rig);
    std::vector<Item> items = registerItems(wire.send(54, be32(1) + be32(1) + be32(0x80000000u)));
    ASSERT_EQ(32u, items.size());
    EXPECT_EQ((Item{1, 1, 1, "GPR0", "00000000", 0x70000000u, 0}), items[0]);
    EXPECT_EQ((Item{1, 1, 15, "GPR14", "0000001F", 0x70000000u, 0}), items[14]);
    EXPECT_EQ(1, unit->monitorCount());
    // The same group again: a second set with new ids.
    items = registerItems(wire.send(11, be32(1) + be32(1) + be32(0)));
    ASSERT_EQ(32u, items.size());
    // Ids go on where the first set ended and are not reused, although the registers are the same.
    // The monitor count stays 1: it does not grow with the sets.
    EXPECT_EQ(33u, items[0].id);
    EXPECT_EQ(1, unit->monitorCount());
    EXPECT_EQ(64u, registers().count());
    // The floating-point group: doubles.
    thread->values["FPR14"] = "3FF8000000000000";
    // The ids 1 to 64 are taken, so FPR14, the fifteenth of its group, gets 79. 3FF8000000000000
    // is the double 1.5.
    items = registerItems(wire.send(54, be32(1) + be32(2) + be32(0)));
    ASSERT_EQ(32u, items.size());
    EXPECT_EQ((Item{1, 2, 79, "FPR14", "+1.5000000000000000E+00 ", 0x70000000u, 0}), items[14]);
    // Freeing group 1 reports both sets deleted, last first.
    items = registerItems(wire.send(56, be32(1) + be32(1)));
    ASSERT_EQ(64u, items.size());
    // A deleted register is reported with empty texts and 0x80000000 alone. The ids run down from
    // 64 to 1, and the count of monitors holds at 1 because group 2 is still there.
    EXPECT_EQ((Item{1, 1, 64, "", "", 0x80000000u, 0}), items[0]);
    EXPECT_EQ(1u, items[63].id);
    EXPECT_EQ(32u, registers().count());
    EXPECT_EQ(1, unit->monitorCount());
    // Group 0 stands for all groups, so the remaining 32 go and with them the monitor.
    items = registerItems(wire.send(12, be32(1) + be32(0)));
    EXPECT_EQ(32u, items.size());
    EXPECT_EQ(0u, registers().count());
    EXPECT_EQ(0, unit->monitorCount());
}

TEST_F(RegisterTest, StopsReportChangedTextsOnly) {
    Wire wire(rig);
    wire.send(54, be32(1) + be32(1) + be32(0x80000000u));
    // The reply to the build has already carried all items, so later replies hold only what a stop
    // adds.
    EXPECT_TRUE(flush(wire).empty());
    // No change: nothing at the stop.
    unit->refresh();
    EXPECT_TRUE(flush(wire).empty());
    thread->values["GPR3"] = "ABCDEF01";
    unit->refresh();
    // Ids start at 1 while the registers start at GPR0, hence id 4 for GPR3.
    EXPECT_EQ((std::vector<Item>{{1, 1, 4, "GPR3", "ABCDEF01", 0x70000000u, 0}}), flush(wire));
    unit->refresh();
    EXPECT_TRUE(flush(wire).empty());
    // Statuses and failed reads.
    thread->answers["GPR4"] = {0, 5};
    // A pair holds the result of the read and the status. Result 0 with status 5 or 3 is a good
    // read without a value, and 7 is a failed read. Both status 3 and the failure show as "Not
    // available.", but they differ at the next stop.
    thread->answers["GPR5"] = {0, 3};
    thread->answers["GPR6"] = {7, 0};
    unit->refresh();
    EXPECT_EQ((std::vector<Item>{{1, 1, 7, "GPR6", "Not available.", 0x70000000u, 0},
                                 {1, 1, 6, "GPR5", "Not available.", 0x70000000u, 0},
                                 {1, 1, 5, "GPR4", "Not used.", 0x70000000u, 0}}),
              flush(wire));
    // A register that cannot be read keeps its change bit: reported at
    // every stop.
    unit->refresh();
    // GPR4 and GPR5 are silent now because their texts are the same as before; only the failed
    // read is repeated.
    EXPECT_EQ((std::vector<Item>{{1, 1, 7, "GPR6", "Not available.", 0x70000000u, 0}}), flush(wire));
    thread->answers.erase("GPR6");
    thread->values["GPR6"] = "6";
    unit->refresh();
    EXPECT_EQ((std::vector<Item>{{1, 1, 7, "GPR6", "00000006", 0x70000000u, 0}}), flush(wire));
    // Not allocated any more: reported deleted once, then gone.
    thread->answers["GPR7"] = {5, 0};
    // Result 5 means the register is no longer allocated, so it leaves the manager once its
    // deletion is reported and the count drops to 31.
    unit->refresh();
    EXPECT_EQ((std::vector<Item>{{1, 1, 8, "", "", 0x80000000u, 0}}), flush(wire));
    EXPECT_EQ(nullptr, registers().registerById(8));
    EXPECT_EQ(31u, registers().count());
    unit->refresh();
    EXPECT_TRUE(flush(wire).empty());
    // Without a register monitor the stop reads nothing.
    wire.send(55, be32(1) + be32(0));
    // The new value would show in the reply if the register were read, and the count of reads
    // catches one that goes unreported.
    thread->values["GPR9"] = "9";
    const int reads = thread->reads["GPR9"];
    unit->refresh();
    EXPECT_EQ(reads, thread->reads["GPR9"]);
    EXPECT_TRUE(flush(wire).empty());
}

TEST_F(RegisterTest, ScriptedKinds) {
    register_rig::Processor processor;
    register_rig::Group& general = processor.group(0, true);
    register_rig::Group& special = processor.group(5);
    processor.add(general, "WIDE", 64, 0);
    register_rig::Register& cr = processor.add(general, "CR", 32, 2);
    processor.part(cr, "CR0", 4);
    processor.part(cr, "CR1", 4);
    processor.add(general, "GONE", 32, 4);
    processor.add(general, "UNALLOCATED", 32, 0);
    processor.add(special, "BIT", 1, 0).writable = false;
    // The registers hold the addresses of these names, so both must live as long as the processor
    // is in use.
    const EncodedString p1("P1", EncodedString::kUTF8), p2("P2", EncodedString::kUTF8);
    processor.add(special, "VIRT", 32, 0).physical = &p1;
    processor.add(special, "EXT", 128, 1);
    register_rig::scripted() = &processor;
    thread->values["WIDE"] = "1F";
    thread->values["CR"] = "24000000";
    thread->values["BIT"] = "1";
    // The first eight bytes are the double -2.5, C004000000000000; the other eight are zero.
    thread->values["EXT"] = "C0040000000000000000000000000000";
    thread->answers["UNALLOCATED"] = {5, 0};

    Wire wire(rig);
    // Group 0 asks for all groups, and the items carry the processor's group number plus one: 0
    // becomes 1 and 5 becomes 6. GONE, of type 4, gives no item and takes no id.
    const std::vector<Item> items = registerItems(wire.send(54, be32(1) + be32(0) + be32(1)));
    const std::vector<Item> expected = {
        {1, 1, 1, "WIDE", "000000000000001F", 0x70000000u, 0},
        {1, 1, 2, "CR", "24000000", 0x70000000u, 0},
        {1, 1, 3, "CR0", "0", 0x70000000u, 0},
        {1, 1, 4, "CR1", "0", 0x70000000u, 0},
        // UNALLOCATED took no id.
        {1, 6, 5, "BIT", "1", 0x70000000u, 0xC0000000u},
        {1, 6, 6, "VIRT (P1)", "00000000", 0x70000000u, 0},
        {1, 6, 7, "EXT", "-2.5000000000000000000E+00  ", 0x70000000u, 0},
    };
    EXPECT_EQ(expected, items);
    EXPECT_EQ(8, rig.manager().nextRegisterId);
    // Positions start at 0 and ids at 1, so the register with id 6 is at position 5. The lookup
    // goes by the full shown name, with the physical one in parentheses.
    EXPECT_EQ(registers().at(5), registers().registerByName(EncodedString("VIRT (P1)", EncodedString::kUTF8)));

    // The virtual register stands for another one now: its name changed.
    processor.registers[7]->physical = &p2;
    // Index 7 of the processor is VIRT because that list counts the parts of CR and the two
    // registers without an item, which the manager's positions do not.
    unit->refresh();
    EXPECT_EQ((std::vector<Item>{{1, 6, 6, "VIRT (P2)", "00000000", 0x70000000u, 0}}), flush(wire));
    // A name change found outside a read sets the flags to exactly
    // name and value changed.
    processor.registers[7]->physical = &p1;
    // Returns 1 only when the name differs from the one last seen, so the second call gives 0 and
    // leaves the matter settled.
    EXPECT_EQ(1, registers().at(5)->refreshPhysicalName());
    EXPECT_EQ(0x30000000u, registers().at(5)->flags);
    EXPECT_EQ(0, registers().at(5)->refreshPhysicalName());

    // Only group 6 (id 5 + 1) again.
    const std::vector<Item> again = registerItems(wire.send(54, be32(1) + be32(6) + be32(0)));
    ASSERT_EQ(3u, again.size());
    EXPECT_EQ(8u, again[0].id);

    // An unknown register type stops the build.
    processor.add(general, "ODD", 32, 9);
    EXPECT_THROW(registers().build(1, 1), CUL_Exception);
}

TEST_F(RegisterTest, TextsParsedAndFormatted) {
    register_rig::Processor processor;
    register_rig::Group& g = processor.group(0, true);
    processor.add(g, "R8", 8, 0);
    processor.add(g, "R64", 64, 0);
    processor.add(g, "F64", 64, 1);
    processor.add(g, "F128", 128, 3);
    register_rig::scripted() = &processor;
    registers().build(0, 1);
    ASSERT_EQ(4u, registers().count());
    struct Case {
        // The position in the manager, which follows the order of the calls to add: 0 is R8 and 3
        // is F128.
        unsigned reg;
        const char* text;
        bool ok;
        const char* bytes;  // the parsed value, hexadecimal
    };
    // Width is judged without leading zeros: "001F" fits eight bits and "1FF" does not. Blanks may
    // stand inside an integer but not inside a floating-point number. F128 takes its value as a
    // double in the first eight bytes with zeros behind, so 1e4000 overflows to infinity, 7FF0 and
    // zeros.
    const Case cases[] = {
        {0, "0x1F", true, "1F"},
        {0, "  0x1F  ", true, "1F"},
        {0, "0X7f", true, "7F"},
        {0, "001F", true, "1F"},
        {0, "1FF", false, ""},
        {0, "G1", false, ""},
        {1, "0x 1234 5678", true, "0000000012345678"},
        {1, "FFFFFFFFFFFFFFFF", true, "FFFFFFFFFFFFFFFF"},
        {1, "1FFFFFFFFFFFFFFFF", false, ""},
        {2, "1.5", true, "3FF8000000000000"},
        {2, "  -2.5E+00  ", true, "C004000000000000"},
        {2, "1.5x", false, ""},
        {2, "1.5 2", false, ""},
        {2, "abc", false, ""},
        {3, "1.5", true, "3FF80000000000000000000000000000"},
        {3, "1e4000", true, "7FF00000000000000000000000000000"},
        {3, "2.5 z", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bit_Pattern value;
        EXPECT_EQ(c.ok, registers().at(c.reg)->parse(value, EncodedString(c.text, EncodedString::kUTF8)));
        if (!c.ok) continue;
        EncodedString hex;
        value.format(hex);
        EXPECT_EQ(c.bytes, std::string(static_cast<const char*>(hex), hex.length()));
    }
    // An integer whose value does not fit its register's digits fails.
    Bit_Pattern wide(16, "100");
    EncodedString out;
    // 100 needs three hexadecimal digits and an 8-bit register shows two, so formatting fails and
    // does not cut the value.
    EXPECT_FALSE(registers().at(0)->format(wide, out));
}

TEST_F(RegisterTest, WritesOnlyWhatDiffers) {
    register_rig::Processor processor;
    register_rig::Group& g = processor.group(0, true);
    processor.add(g, "R", 32, 0);
    processor.add(g, "RO", 32, 0).writable = false;
    register_rig::scripted() = &processor;
    thread->values["R"] = "2A";
    registers().build(0, 1);
    DPLX_Register& r = *registers().at(0);
    CUL_Message message;
    // The message is cleared before each call, so an id checked afterwards must come from that
    // call.
    const auto set = [&](DPLX_Register& reg, const char* t) {
        message = CUL_Message();
        return registers().setValue(reg, EncodedString(t, EncodedString::kUTF8), message);
    };
    // The build read 2A, so setting the same value succeeds without a write to the thread.
    EXPECT_EQ(0, set(r, "2A"));
    EXPECT_TRUE(thread->writes.empty());
    EXPECT_EQ(0, set(r, "0x2B"));
    EXPECT_EQ(std::vector<std::string>{"R=0000002B"}, thread->writes);
    // The shown text follows the write at once, without a refresh.
    EXPECT_EQ("0000002B", std::string(static_cast<const char*>(r.valueText()), r.valueText().length()));
    // Every refusal returns 305 and the message tells them apart: 189 for a register that is not
    // writable, 53 for a text that cannot be parsed. A write that fails in the thread, as with
    // result 9 below, also gives 53.
    EXPECT_EQ(305, set(*registers().at(1), "1"));
    EXPECT_EQ(189, message.id());
    EXPECT_EQ(305, set(r, "zz"));
    EXPECT_EQ(53, message.id());
    EXPECT_EQ(305, set(r, ""));
    thread->writeResult = 9;
    EXPECT_EQ(305, set(r, "5"));
    EXPECT_EQ(53, message.id());
}

// A register that goes before the reply leaves no entry behind.
TEST_F(RegisterTest, ReleasedBeforeTheReply) {
    Wire wire(rig);
    registers().build(1, 1);
    // The build has left its items pending and no reply has been sent, so release must take them
    // back as well as free the registers.
    registers().release();
    EXPECT_EQ(0, unit->monitorCount());
    EXPECT_TRUE(flush(wire).empty());
}

}  // namespace
