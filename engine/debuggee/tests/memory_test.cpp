// Reading and writing debuggee memory through planted traps, memory
// monitors, typed locations and the section lookup, on the toy memory.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/memory_monitor.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

using testing_support::es;
using testing_support::TraceMark;

namespace {

// One file serves the tests here; the fixture's constructor makes sure that it exists before a
// test sets a TraceMark in it.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("debuggee-memory", "DSL,ERROR");
    return file;
}

// Turns a Byte_String into a vector by its length, so zero bytes inside count and gtest can print
// the contents when a comparison fails.
std::vector<unsigned char> bytesOf(const Byte_String& b) {
    return std::vector<unsigned char>(b.data(), b.data() + b.length());
}

// The length is passed along with the data, so a zero byte does not end the string.
Byte_String bytes(const std::vector<unsigned char>& v) {
    return Byte_String(reinterpret_cast<const char*>(v.data()), static_cast<unsigned>(v.size()));
}

// Counts notices instead of keeping the monitor, which is on its way out when monitor_removed is
// called.
class Recorder : public Memory_Monitor_Listener {
public:
    void monitor_changed(Memory_Monitor&) override { ++changed; }
    void monitor_removed(Memory_Monitor&) override { ++removed; }
    int changed = 0;
    int removed = 0;
};

struct MemoryTest : ::testing::Test {
    MemoryTest() {
        trace();
        // The byte at 0x1000 + n is 0x10 + n, for the twelve addresses up to 0x100b. An expected
        // value thus shows which address it came from, and a read past 0x100b meets a gap.
        space.memory.put(0x1000, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b});
    }
    // Declared before the process, so that the modules are destroyed after the process that uses
    // them.
    std::deque<toy::Fake_Module> modules;
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
};

TEST_F(MemoryTest, ReadsShowTheOriginalBytesUnderPlantedTraps) {
    User_Trap* trap = space.set_trap(0x1003, nullptr);
    ASSERT_NE(nullptr, trap);
    // Memory is looked at directly here and shows the trap byte; space.read() must put the saved
    // 0x13 in its place.
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1003));
    Byte_String out;
    EXPECT_EQ(8u, space.read(out, 0x1000, 8));
    EXPECT_EQ((std::vector<unsigned char>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}), bytesOf(out));
    // A read that begins on the trap, and one that ends just before it.
    EXPECT_EQ(2u, space.read(out, 0x1003, 2));
    EXPECT_EQ((std::vector<unsigned char>{0x13, 0x14}), bytesOf(out));
    EXPECT_EQ(3u, space.read(out, 0x1000, 3));
    EXPECT_EQ((std::vector<unsigned char>{0x10, 0x11, 0x12}), bytesOf(out));
    // A short read at a gap keeps its count.
    EXPECT_EQ(12u, space.read(out, 0x1000, 20));
    EXPECT_EQ(0x13, bytesOf(out)[3]);
    space.remove_trap(trap);
    EXPECT_EQ(0x13, space.memory.at(0x1003));
}

TEST_F(MemoryTest, LargeReadsAreTracedAsAWarning) {
    // The size is one byte over the limit, so that both sides of it can be tried: a read of
    // 1000000 bytes stays quiet and one more byte brings the warning. The warning does not shorten
    // the read.
    space.memory.constant(0x100000, 1000001, 0xab);
    Byte_String out;
    TraceMark quiet(trace());
    EXPECT_EQ(1000000u, space.read(out, 0x100000, 1000000));
    EXPECT_EQ(std::string::npos, quiet.since().find("WARNING: Reading"));
    TraceMark loud(trace());
    EXPECT_EQ(1000001u, space.read(out, 0x100000, 1000001));
    EXPECT_NE(std::string::npos, loud.since().find("WARNING: Reading 1000001 bytes from debuggee"));
}

TEST_F(MemoryTest, WritesFillToTheLength) {
    // Two bytes are given for a length of four; the last argument fills the other two. The fifth
    // byte read back, 0x18, shows that the write ended at the length.
    EXPECT_EQ(4u, space.write(bytes({0xaa, 0xbb}), 0x1004, 4, 0));
    EXPECT_EQ((std::vector<unsigned char>{0xaa, 0xbb, 0x00, 0x00, 0x18}), space.memory.get(0x1004, 5));
    EXPECT_EQ(3u, space.write(bytes({0xcc}), 0x1000, 3, '\x5a'));
    EXPECT_EQ((std::vector<unsigned char>{0xcc, 0x5a, 0x5a, 0x13}), space.memory.get(0x1000, 4));
}

TEST_F(MemoryTest, WritesOverATrapChangeTheSavedBytesAndKeepItPlanted) {
    User_Trap* trap = space.set_trap(0x1005, nullptr);
    ASSERT_NE(nullptr, trap);
    // The second byte of the data falls on the trap. It must go into the saved bytes: written to
    // memory it would take the trap out, and dropped it would be lost when the trap is removed and
    // the old byte comes back.
    EXPECT_EQ(4u, space.write(bytes({0xa0, 0xa1, 0xa2, 0xa3}), 0x1004, 4, 0));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1005));
    EXPECT_EQ(0xa0, space.memory.at(0x1004));
    EXPECT_EQ(0xa2, space.memory.at(0x1006));
    EXPECT_EQ((std::vector<unsigned char>{0xa1}), bytesOf(trap->machine_trap().saved_bytes()));
    Byte_String out;
    space.read(out, 0x1004, 4);
    EXPECT_EQ((std::vector<unsigned char>{0xa0, 0xa1, 0xa2, 0xa3}), bytesOf(out));
    space.remove_trap(trap);
    EXPECT_EQ(0xa1, space.memory.at(0x1005));
}

TEST_F(MemoryTest, AShortWriteIsTracedAndTrapsTakeOnlyWhatWasWritten) {
    space.memory.unmap(0x1008, 4);  // 0x1000..0x1007 stay
    User_Trap* inside = space.set_trap(0x1006, nullptr);
    ASSERT_NE(nullptr, inside);
    TraceMark mark(trace());
    // From 0x1005 there is room for three bytes, up to 0x1007. The trap at 0x1006 is within them
    // and takes the second byte, 0xb1.
    EXPECT_EQ(3u, space.write(bytes({0xb0, 0xb1, 0xb2, 0xb3, 0xb4}), 0x1005, 5, 0));
    EXPECT_NE(std::string::npos,
              mark.since().find("Unable to write 0x5 bytes at location 0x1005.  Only 0x3 bytes written."));
    EXPECT_EQ((std::vector<unsigned char>{0xb1}), bytesOf(inside->machine_trap().saved_bytes()));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1006));

    TraceMark none(trace());
    space.memory.unmap(0x1000, 8);
    // With nothing mapped the count is zero, which is traced in the same way as a partial write.
    EXPECT_EQ(0u, space.write(bytes({1}), 0x1000, 1, 0));
    EXPECT_NE(std::string::npos, none.since().find("Only 0x0 bytes written."));
}

TEST_F(MemoryTest, ACountAboveTheLengthCountsAsNothingWritten) {
    User_Trap* trap = space.set_trap(0x1002, nullptr);
    ASSERT_NE(nullptr, trap);
    Recorder recorder;
    space.add_monitor(*std::unique_ptr<DSL_Absolute_Location>(space.make_location(0x1000)), 4)->add_listener(&recorder);
    space.forceWriteCount = true;
    // As an unsigned number this is far above the four bytes asked for. Taken literally it would
    // let the trap accept 0xe2 as its saved byte and refresh the monitor, so it has to be treated
    // as zero.
    space.forcedCount = ~0u;  // the platform's -1
    TraceMark mark(trace());
    EXPECT_EQ(0u, space.write(bytes({0xe0, 0xe1, 0xe2, 0xe3}), 0x1000, 4, 0));
    EXPECT_NE(std::string::npos, mark.since().find("Unable to write 0x4 bytes at location 0x1000.  Only 0x0 bytes written."));
    EXPECT_EQ((std::vector<unsigned char>{0x12}), bytesOf(trap->machine_trap().saved_bytes()));
    EXPECT_EQ(0, recorder.changed);
    space.forceWriteCount = false;
}

TEST_F(MemoryTest, WritesRefreshTheMonitorsTheyMeet) {
    space.memory.fill(0x2000, 0x100, 0);
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x2040));
    Recorder recorder;
    // Its contents are the sixteen bytes 0x2040 to 0x204f. The address 0x2050 belongs to the range
    // that decides about a refresh, but not to the contents.
    Memory_Monitor* monitor = space.add_monitor(*at, 0x10);  // closed range 0x2040..0x2050
    monitor->add_listener(&recorder);
    struct Row {
        unsigned long long address;
        unsigned count;
        bool refreshed;
    };
    const Row rows[] = {
        {0x2050, 1, true},    // begins at the monitor's end
        {0x2030, 0x10, true}, // address + count is the monitor's address
        {0x2030, 0xf, false}, // just below
        {0x2045, 1, true},
        {0x2051, 4, false},
    };
    // Each row writes a new value, so a write that reaches the contents does change them.
    unsigned char value = 1;
    for (const Row& row : rows) {
        recorder.changed = 0;
        const std::vector<unsigned char> data(row.count, value++);
        space.write(bytes(data), row.address, row.count, 0);
        // The bytes changed only where the monitor looks when it is inside.
        const bool inside = row.address < 0x2050 && row.address + row.count > 0x2040;
        EXPECT_EQ(row.refreshed && inside ? 1 : 0, recorder.changed) << std::hex << row.address;
    }
    // A monitor that was refreshed but whose bytes did not change tells nobody.
    recorder.changed = 0;
    space.write(bytes({0}), 0x2050, 1, 0);
    EXPECT_EQ(0, recorder.changed);
}

TEST_F(MemoryTest, MonitorsReadPageByPageOnlyAfterAShortRead) {
    space.pageSize = 0x100;
    space.memory.fill(0x3000, 0x100, 0x77);  // the next page is a gap
    // Halfway into a page, so the first block of a split monitor is shorter than a page.
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x3080));
    space.reads = 0;
    // 0x3080 to 0x30bf is readable throughout, so one read is enough and no pages are tried.
    Memory_Monitor* whole = space.add_monitor(*at, 0x40);
    EXPECT_EQ(1, space.reads);
    ASSERT_EQ(1u, whole->blocks().count());
    EXPECT_EQ(1, whole->blocks()[0]->readable());

    Recorder recorder;
    // This one reaches up to 0x317f and crosses into the gap at 0x3100. The short read makes it go
    // page by page: 0x80 readable bytes up to the page boundary, then 0x80 that cannot be read.
    Memory_Monitor* split = space.add_monitor(*at, 0x100);
    split->add_listener(&recorder);
    ASSERT_EQ(2u, split->blocks().count());
    EXPECT_EQ(1, split->blocks()[0]->readable());
    EXPECT_EQ(0x80u, split->blocks()[0]->length());
    EXPECT_EQ(0, split->blocks()[1]->readable());
    EXPECT_EQ(Unsigned_Bits(0x3100), split->blocks()[1]->range().begin().address());
    EXPECT_EQ(0x80u, split->blocks()[1]->length());
    // An unreadable block still has contents of its full length, all zero, so the offsets within
    // the monitor stay right.
    EXPECT_EQ(std::vector<unsigned char>(0x80, 0), bytesOf(split->blocks()[1]->contents()));

    space.refresh_monitors();
    EXPECT_EQ(0, recorder.changed);
    space.memory.fill(0x3100, 0x100, 0x66);
    // The page is there now, so the whole range reads at once and the two blocks become one. That
    // counts as a single change for the listener.
    space.refresh_monitors();
    EXPECT_EQ(1, recorder.changed);
    ASSERT_EQ(1u, split->blocks().count());
    EXPECT_EQ(1, split->blocks()[0]->readable());

    // A gap in the middle: readable, unreadable, readable.
    space.memory.unmap(0x3100, 0x100);
    space.memory.fill(0x3200, 0x100, 0x55);
    // The range 0x3080 to 0x327f covers half a page, the whole missing page and another half: 0x80
    // + 0x100 + 0x80 = 0x200.
    Memory_Monitor* holed = space.add_monitor(*at, 0x200);
    ASSERT_EQ(3u, holed->blocks().count());
    EXPECT_EQ(0x80u, holed->blocks()[0]->length());
    EXPECT_EQ(0, holed->blocks()[1]->readable());
    EXPECT_EQ(0x100u, holed->blocks()[1]->length());
    EXPECT_EQ(1, holed->blocks()[2]->readable());
    EXPECT_EQ(0x80u, holed->blocks()[2]->length());
}

TEST_F(MemoryTest, AGapThatIsNotOnAPageBoundaryNeverGivesOverlappingBlocks) {
    space.pageSize = 0x100;
    // The second page is readable up to 0x417f and then breaks off, so a block that ends where
    // reading stopped does not end on a page boundary.
    space.memory.fill(0x4000, 0x180, 0x11);  // readable past a page, gap from 0x4180
    space.memory.fill(0x4200, 0x100, 0x22);
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x4000));
    Memory_Monitor* monitor = space.add_monitor(*at, 0x300);
    // Each block has to begin where the last one ended, and the lengths must add up to the
    // monitor's own. How many blocks there are is left open.
    unsigned long long next = 0x4000;
    unsigned total = 0;
    for (const Memory_Block* block : monitor->blocks()) {
        EXPECT_EQ(next, block->range().begin().address().value());
        next += block->length();
        total += block->length();
    }
    EXPECT_EQ(0x300u, total);
}

TEST_F(MemoryTest, MonitorEndsWrapInThirtyTwoBits) {
    space.pageSize = 0x100;
    space.memory.fill(0xffffff00ull, 0x100, 0x44);
    // From here 0x80 bytes remain below 2^32. The second half of the range continues at address 0,
    // where nothing is mapped.
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0xffffff80ull));
    Memory_Monitor* monitor = space.add_monitor(*at, 0x100);
    ASSERT_EQ(2u, monitor->blocks().count());
    EXPECT_EQ(0x80u, monitor->blocks()[0]->length());
    EXPECT_EQ(Unsigned_Bits(0), monitor->blocks()[1]->range().begin().address());
    EXPECT_EQ(0x80u, monitor->blocks()[1]->length());
    EXPECT_EQ(0, monitor->blocks()[1]->readable());
}

TEST_F(MemoryTest, RemovingAMonitorTellsItsListenersOnce) {
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x1000));
    Recorder first;
    Recorder second;
    Memory_Monitor* monitor = space.add_monitor(*at, 4);
    Memory_Monitor* other = space.add_monitor(*at, 4);
    // Two monitors of the same place and length are still different, so that removing one leaves
    // the other.
    EXPECT_FALSE(*monitor == *other);
    monitor->add_listener(&first);
    monitor->add_listener(&second);
    space.remove_monitor(monitor);
    EXPECT_EQ(1, first.removed);
    EXPECT_EQ(1, second.removed);
    EXPECT_EQ(1u, space.monitors().count());
    // A null monitor is accepted and removes nothing.
    space.remove_monitor(nullptr);
    EXPECT_EQ(1u, space.monitors().count());
}

TEST_F(MemoryTest, LocationsTypedAsText) {
    struct Row {
        const char* text;
        int radix;
        bool made;
        unsigned long long address;
    };
    // A 0x prefix is taken with radix 16, in either case and with spaces around it, and refused
    // with radix 10. An empty text and "zz" both give a location at address 0, so a location that
    // was made does not prove that the text held a number.
    const Row rows[] = {
        {" 0x1f ", 16, true, 31}, {" 0x1f ", 10, false, 0}, {"1f", 16, true, 31}, {"0X20", 16, true, 32},
        {"42", 10, true, 42},     {"", 10, true, 0},        {"zz", 16, true, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<DSL_Absolute_Location> at(space.location_of(es(row.text), row.radix));
        EXPECT_EQ(row.made, at != nullptr) << row.text;
        if (at) {
            EXPECT_EQ(Unsigned_Bits(row.address), at->address()) << row.text;
        }
    }
}

TEST_F(MemoryTest, SectionLookupTriesTheRememberedSectionFirst) {
    modules.emplace_back("prog");
    toy::Fake_Module& module = modules.back();
    module.section(1, ".text", 0x1000, 0x100);
    module.section(2, ".data", 0x2000, 0x100, RDR_Section::kData);
    Loaded_Module* loaded = toy::load_module(process, module, 0);
    DSL_Loaded_Section* text = space.section_at(0x1010);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(".text", std::string(text->name()));
    // The same object is expected for a second address in .text, and 0x3000, which is outside both
    // sections, must give null even though a section is remembered.
    EXPECT_EQ(text, space.section_at(0x1020));
    EXPECT_EQ(nullptr, space.section_at(0x3000));
    space.remove_module(loaded);
    // The remembered section goes with its module; if the lookup kept it, this would return a
    // section that is no longer loaded.
    EXPECT_EQ(nullptr, space.section_at(0x1010));
    EXPECT_EQ(0u, space.sections().count());
}

}  // namespace
