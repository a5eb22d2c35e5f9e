/*
 * Checks the register and group tables of the PowerPC processor, its lookups by id, name and DWARF
 * number, the shared processor objects and the register context it creates. The tables are
 * compared with a separately written list whose index is the register id, once for each mix of
 * register width and available units. Most tests build their own PowerPCProcessor, so the result
 * does not depend on the host; the shared objects do use the host's availability word. The
 * concurrent first-use test needs a process in which no shared processor exists yet, so it must
 * run before tests that call instance.
 */
#include <cctype>
#include <cstdlib>
#include <thread>
#include <vector>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/cul_exception.h"
#include "ppc/cpu_probe.h"
#include "ppc/hsl_register_context.h"
#include "ppc/processor_powerpc.h"
#include "ppc/register_group.h"
#include "memory_image_context.h"

namespace {

// Copies by length rather than up to a terminator, so a wrong length in the string shows up in the
// comparison.
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

const HSL_Register* byName(const HSL_Processor& p, const char* name) {
    return p.find_register(EncodedString(name, EncodedString::kUTF8));
}

// The registers an independent reading of the ABI gives, in id order.
struct ExpectedRegister {
    // The position of a row in the list is its register id, so rows carry no id of their own.
    std::string name;
    // Width in bits on a 32-bit processor; size64 is the width on a 64-bit one. They differ for
    // the general registers and IAR to XER, while FPR, MQ, FPSCR and the vector rows keep one
    // width.
    unsigned size32;
    unsigned size64;
    // Both the id of the group and its index in the processor's group list.
    unsigned group;
    bool vector;  // present only with the vector unit
};

// The order of the pushes fixes the ids: GPR 0 to 31, FPR 32 to 63, IAR to XER 64 to 69, MQ 70,
// FPSCR 71, VRSAVE 72, VSCR 73 and V0 to V31 74 to 105. The vector rows must stay last, since a
// processor without that unit is expected to end its table at 71.
std::vector<ExpectedRegister> expectedRegisters() {
    std::vector<ExpectedRegister> rows;
    for (int i = 0; i < 32; ++i) rows.push_back({"GPR" + std::to_string(i), 32, 64, 0, false});
    for (int i = 0; i < 32; ++i) rows.push_back({"FPR" + std::to_string(i), 64, 64, 1, false});
    for (const char* name : {"IAR", "MSR", "CR", "LR", "CTR", "XER"}) rows.push_back({name, 32, 64, 2, false});
    rows.push_back({"MQ", 32, 32, 2, false});
    rows.push_back({"FPSCR", 32, 32, 2, false});
    rows.push_back({"VRSAVE", 32, 32, 3, true});
    rows.push_back({"VSCR", 32, 32, 3, true});
    for (int i = 0; i < 32; ++i) rows.push_back({"V" + std::to_string(i), 128, 128, 3, true});
    return rows;
}

struct Machine {
    unsigned bits;
    // Flag word of PowerPCproctype bits; 0 means neither the vector unit nor MQ.
    unsigned available;
};

class ProcessorTables : public ::testing::TestWithParam<Machine> {};

TEST_P(ProcessorTables, RegistersGroupsAndLookups) {
    const Machine m = GetParam();
    PowerPCProcessor processor(m.bits, m.available);
    const bool vector = (m.available & PowerPCproctype::kVector) != 0;
    const bool mq = (m.available & PowerPCproctype::kMQ) != 0;
    const std::vector<ExpectedRegister> rows = expectedRegisters();
    // 32 general, 32 floating point and 8 special registers make 72; VRSAVE, VSCR and 32 vector
    // registers add 34.
    const unsigned count = vector ? 106 : 72;
    ASSERT_EQ(rows.size(), 106u);
    EXPECT_EQ(processor.register_count(), count);
    EXPECT_EQ(text(processor.name()), "PowerPC");

    // The loop covers all 106 ids even without the vector unit, so that the missing ones are shown
    // to be unknown both by id and by name.
    for (unsigned id = 0; id < 106; ++id) {
        SCOPED_TRACE(rows[id].name);
        const HSL_Register* reg = processor.find_register(id);
        if (id >= count) {
            EXPECT_EQ(reg, nullptr);
            EXPECT_EQ(byName(processor, rows[id].name.c_str()), nullptr);
            continue;
        }
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->id(), id);
        EXPECT_EQ(text(reg->name()), rows[id].name);
        EXPECT_EQ(reg->size(), m.bits == 32 ? rows[id].size32 : rows[id].size64);
        EXPECT_EQ(reg->group().id(), rows[id].group);
        // Type follows the id range alone: FPSCR and the vector registers count as fixed point
        // too.
        HSL_Register::Type type = id >= 32 && id < 64 ? HSL_Register::kFloatingPoint : HSL_Register::kFixedPoint;
        // A machine without MQ still lists it under id 70, marked as not present, so the ids after
        // it do not move.
        if (id == PowerPCProcessor::kMQ && !mq) type = HSL_Register::kNotPresent;
        if (rows[id].vector && !vector) type = HSL_Register::kNotPresent;
        EXPECT_EQ(reg->type(), type);
        EXPECT_TRUE(reg->is_readable());
        EXPECT_TRUE(reg->is_writable());
        EXPECT_TRUE(reg->is_common());
        EXPECT_FALSE(reg->is_virtual());
        EXPECT_EQ(reg->is_instruction_pointer(), id == PowerPCProcessor::kIAR);
        EXPECT_EQ(reg->containing_register(), nullptr);
        EXPECT_EQ(reg->sub_registers().count(), 0u);
        // Names are found whatever their case.
        std::string lower = rows[id].name;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(byName(processor, lower.c_str()), reg);
        EXPECT_EQ(byName(processor, rows[id].name.c_str()), reg);
    }
    // The first id past the table and the largest unsigned value must both give null.
    EXPECT_EQ(processor.find_register(count), nullptr);
    EXPECT_EQ(processor.find_register(0xFFFFFFFFu), nullptr);

    // Groups: each holds exactly its registers, in id order.
    const List<HSL_Register_Group*>& groups = processor.register_groups();
    ASSERT_EQ(groups.count(), vector ? 4u : 3u);
    const char* const names[] = {"General", "Floating Point", "Special Purpose", "AltiVec"};
    const int messages[] = {82, 92, 90, 102};
    for (unsigned g = 0; g < groups.count(); ++g) {
        SCOPED_TRACE(names[g]);
        const HSL_Register_Group& group = *groups[g];
        EXPECT_EQ(group.id(), g);
        EXPECT_EQ(group.name().id(), messages[g]);
        EXPECT_EQ(text(group.name().text()), names[g]);
        EXPECT_EQ(group.is_floating_point(), g == 1);
        EXPECT_EQ(group.is_general_purpose(), g == 0);
        // The AltiVec group, index 3, reports itself as special purpose as well.
        EXPECT_EQ(group.is_special_purpose(), g >= 2);
        EXPECT_FALSE(group.is_not_present());
        std::vector<unsigned> ids;
        for (const HSL_Register* reg : group.common_registers()) ids.push_back(reg->id());
        std::vector<unsigned> expected;
        for (unsigned id = 0; id < count; ++id)
            if (rows[id].group == g) expected.push_back(id);
        // Comparing whole vectors catches a missing, repeated or misplaced register, not just a
        // wrong count.
        EXPECT_EQ(ids, expected);
        for (unsigned h = 0; h < groups.count(); ++h) {
            EXPECT_EQ(group == *groups[h], g == h);
            EXPECT_EQ(group != *groups[h], g != h);
        }
    }

    EXPECT_EQ(processor.defaultFrameBaseRegister(), processor.find_register(1u));
    EXPECT_EQ(processor.instruction_pointer(), byName(processor, "IAR"));
}

INSTANTIATE_TEST_SUITE_P(Machines, ProcessorTables,
                         ::testing::Values(Machine{32, 0}, Machine{64, 0},
                                           Machine{32, PowerPCproctype::kVector},
                                           Machine{64, PowerPCproctype::kVector},
                                           Machine{32, PowerPCproctype::kMQ},
                                           Machine{64, PowerPCproctype::kMQ}));

class ProcessorSizes : public ::testing::TestWithParam<unsigned> {};

// Rn and GPRn name the same register, SP is 1 and RTOC is 2. The number must be complete and in
// range: r32, GPR and gpr01 find nothing. FPR31 gives 32 + 31 = 63.
TEST_P(ProcessorSizes, AliasesResolveIgnoringCase) {
    PowerPCProcessor processor(GetParam(), 0);
    struct Case {
        const char* name;
        int id;  // -1: none
    } cases[] = {
        {"SP", 1},    {"sp", 1},      {"Sp", 1},     {"gpr1", 1},  {"RTOC", 2}, {"rtoc", 2},
        {"R0", 0},    {"r17", 17},    {"R31", 31},   {"r32", -1},  {"SPR", -1}, {"", -1},
        {"GPR", -1},  {"gpr01", -1},  {"fpr31", 63}, {"lr", 67},   {"Ctr", 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HSL_Register* reg = byName(processor, c.name);
        if (c.id < 0) {
            EXPECT_EQ(reg, nullptr);
        } else {
            ASSERT_NE(reg, nullptr);
            EXPECT_EQ(reg->id(), static_cast<unsigned>(c.id));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProcessorSizes, ::testing::Values(32u, 64u));

// Threads that ask at the same time for a processor not yet made: exit 0
// when they all got one object per size.
[[noreturn]] void askAllAtOnce() {
    // Holds the threads back until all eight are started; otherwise the first could create both
    // processors before the others ask.
    std::atomic<bool> go{false};
    std::vector<HSL_Processor*> got32(8, nullptr), got64(8, nullptr);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 8; ++i)
        threads.emplace_back([&go, &got32, &got64, i] {
            while (!go.load()) std::this_thread::yield();
            // Each thread writes only its own slot, so the vectors need no lock, and the joins
            // below make the slots visible to this thread.
            got32[i] = &IHSL_Processor::instance(4);
            got64[i] = &IHSL_Processor::instance(8);
        });
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (unsigned i = 1; i < 8; ++i)
        if (got32[i] != got32[0] || got64[i] != got64[0]) std::_Exit(1);
    // _Exit skips static destructors and exit handlers, so the forked child reports just the
    // result of the comparison.
    std::_Exit(0);
}

// The first test of the program, run in a forked child: nothing has made
// the processors yet (a re-executed child would not run under qemu-ppc).
TEST(ProcessorFirstUse, SingletonsMadeOnceUnderConcurrentFirstUse) {
    // The fast style forks without starting the program again, so the child inherits whatever the
    // parent has already created.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(askAllAtOnce(), ::testing::ExitedWithCode(0), "");
}

TEST(Processor, DwarfNumbersFollowTheAbi) {
    for (unsigned bits : {32u, 64u}) {
        PowerPCProcessor processor(bits, PowerPCproctype::kVector);
        // Keys are DWARF numbers, not register ids: CR is 64 here but has id 66. Numbers absent
        // from this map and above 63 must give null, even with the vector unit available.
        const std::map<unsigned, std::string> special = {{64, "CR"},  {65, "FPSCR"}, {66, "MSR"}, {100, "MQ"},
                                                         {101, "XER"}, {108, "LR"},   {109, "CTR"}};
        for (unsigned n = 0; n < 120; ++n) {
            SCOPED_TRACE(n);
            const HSL_Register* reg = processor.findDWARFregister(n);
            if (n < 32) {
                ASSERT_NE(reg, nullptr);
                EXPECT_EQ(text(reg->name()), "GPR" + std::to_string(n));
            } else if (n < 64) {
                ASSERT_NE(reg, nullptr);
                EXPECT_EQ(text(reg->name()), "FPR" + std::to_string(n - 32));
            } else if (special.count(n) != 0) {
                ASSERT_NE(reg, nullptr);
                EXPECT_EQ(text(reg->name()), special.at(n));
            } else {
                EXPECT_EQ(reg, nullptr);
            }
        }
    }
}

TEST(Processor, SingletonsBySize) {
    HSL_Processor& p32 = IHSL_Processor::instance(4);
    EXPECT_EQ(&p32, &IHSL_Processor::instance(4));
    HSL_Processor& p64 = IHSL_Processor::instance(8);
    EXPECT_EQ(&p64, &IHSL_Processor::instance(0));
    EXPECT_NE(&p32, &p64);
    EXPECT_EQ(p32.find_register(5u)->size(), 32u);
    EXPECT_EQ(p64.find_register(5u)->size(), 64u);
    EXPECT_EQ(p64.find_register(PowerPCProcessor::kCR)->size(), 64u);
    // The singletons use the machine's own availability word.
    const unsigned available = PowerPCproctype::getAvailableRegs();
    // Id 72 is VRSAVE, the first register that exists only with the vector unit.
    EXPECT_EQ(p32.find_register(72u) != nullptr, (available & PowerPCproctype::kVector) != 0);
    EXPECT_EQ(p32.register_groups().count(), (available & PowerPCproctype::kVector) != 0 ? 4u : 3u);

    for (unsigned size : {1u, 2u, 3u, 16u}) {
        // A size other than 0, 4 or 8 must throw; the failure line is reached only when instance
        // returns.
        try {
            IHSL_Processor::instance(size);
            ADD_FAILURE() << "size " << size << " accepted";
        } catch (const CUL_Exception& e) {
            EXPECT_STREQ(e.text(), "Incorrect size specificaton");
        }
    }
}

TEST(Processor, ContextStartsWithTheLiveFrameRegisters) {
    PowerPCProcessor processor(64, 0);
    MemoryImageContext live;
    // The values need more than 32 bits and differ by id, so a cut-off value or a mixed-up
    // register would be noticed.
    for (unsigned id = 0; id < 106; ++id) live.setRegister(id, 0x1000000000ull + id);
    std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(live));
    // Runs to 106, one past the last id, which must read as invalid with size and value 0.
    for (unsigned id = 0; id < 107; ++id) {
        SCOPED_TRACE(id);
        // Loaded at the start are the general registers, IAR, CR, LR and CTR. MSR (65), XER (69)
        // and the floating point registers are left out although the live context has values for
        // them.
        const bool loaded = id < 32 || id == 64 || id == 66 || id == 67 || id == 68;
        EXPECT_EQ(context->isRegisterValid(id), loaded);
        EXPECT_EQ(context->registerSize(id), loaded ? 64u : 0u);
        EXPECT_EQ(context->registerValue(id), loaded ? 0x1000000000ull + id : 0u);
    }
    EXPECT_EQ(context->context, &live);
    EXPECT_FALSE(context->returnAddressValid);
    EXPECT_FALSE(context->stackPointerValid);
}

}  // namespace
