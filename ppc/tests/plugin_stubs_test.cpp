// Runs from <root>/bin beside a copy of the built vxrppc.so, so that the
// foundation's binding stubs load it as they load the installed module.
#include <gtest/gtest.h>

#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_group.h"

namespace {

EncodedString es(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// The argument of instance is a size in bytes: 4 gives the processor with 32-bit registers, 8 the
// one with 64-bit registers, and 0 the same object as 8.
TEST(PluginStubs, ProcessorsThroughTheStub) {
    HSL_Processor& p32 = HSL_Processor::instance(4);
    HSL_Processor& p64 = HSL_Processor::instance(8);
    EXPECT_EQ(&p32, &HSL_Processor::instance(4));
    EXPECT_EQ(&p64, &HSL_Processor::instance(0));
    EXPECT_NE(&p32, &p64);

    EXPECT_EQ(p32.find_register(es("RTOC"))->id(), 2u);
    EXPECT_EQ(p32.find_register(es("gpr31"))->size(), 32u);
    EXPECT_EQ(p64.find_register(es("gpr31"))->size(), 64u);
    // DWARF number 109 is CTR, whose register id is 68: 32 general and 32 floating point registers
    // come first, then IAR, MSR, CR and LR as 64 to 67. Number 110 has no register.
    EXPECT_EQ(p64.findDWARFregister(109)->id(), 68u);
    EXPECT_EQ(p64.findDWARFregister(110), nullptr);
    const List<HSL_Register_Group*>& groups = p32.register_groups();
    // The count is a lower bound because a machine with the vector unit has a fourth group.
    ASSERT_GE(groups.count(), 3u);
    EXPECT_EQ(groups[1]->id(), 1u);
    EXPECT_EQ(groups[1]->name().id(), 92);
    EXPECT_EQ(p32.find_register(33u)->type(), HSL_Register::kFloatingPoint);
    EXPECT_EQ(p32.find_register(3u)->type(), HSL_Register::kFixedPoint);
}

TEST(PluginStubs, DisassemblerThroughTheStub) {
    HSL_Disassembler& disassembler = HSL_Disassembler::instance();
    EXPECT_EQ(&disassembler, &HSL_Disassembler::instance());
    EncodedString name;
    EXPECT_STREQ(static_cast<const char*>(disassembler.name(name)), "PowerPC");
    EXPECT_TRUE(disassembler.is_fixed_instruction());
}

}  // namespace
