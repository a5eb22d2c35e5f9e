/*
 * Loads the built module at run time and uses it only through the entry points it hands out. The
 * module's main takes an entry name and a place for a pointer, and answers 1 when it has stored
 * one. The tests cast that pointer to the matching function type and call it to reach the
 * processor and disassembler objects. The cast is unchecked, so the function types declared here
 * must agree with the module's.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "foundation/cul_exception.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_group.h"

#ifndef VXRPPC_MODULE
#error "VXRPPC_MODULE names the built plug-in module"
#endif

namespace {

using MainEntry = int (*)(const char*, void**);
using ProcessorEntry = HSL_Processor& (*)(unsigned);
using DisassemblerEntry = HSL_Disassembler& (*)();

class PluginLoad : public ::testing::Test {
protected:
    // Loads once for the whole suite. A failed ASSERT only leaves this function, with main_ still
    // null, so every test checks main_ before calling it. RTLD_NOW resolves undefined functions at
    // load, so a missing one fails here and not in the middle of a test.
    static void SetUpTestSuite() {
        handle_ = dlopen(VXRPPC_MODULE, RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        main_ = reinterpret_cast<MainEntry>(dlsym(handle_, "main"));
    }

    static void* handle_;
    static MainEntry main_;
};

void* PluginLoad::handle_ = nullptr;
MainEntry PluginLoad::main_ = nullptr;

TEST_F(PluginLoad, MainHandsOutTheProcessorEntry) {
    ASSERT_NE(main_, nullptr);
    void* entry = nullptr;
    ASSERT_EQ(main_("HSL_Processor", &entry), 1);
    ASSERT_NE(entry, nullptr);
    const ProcessorEntry processor = reinterpret_cast<ProcessorEntry>(entry);

    HSL_Processor& p32 = processor(4);
    HSL_Processor& p64 = processor(8);
    // Repeated calls return the same object for a size, and size 0 gives the 64-bit processor.
    EXPECT_EQ(&p32, &processor(4));
    EXPECT_EQ(&p64, &processor(0));
    EXPECT_NE(&p32, &p64);

    const HSL_Register* sp = p32.find_register(EncodedString("sp", EncodedString::kUTF8));
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->id(), 1u);
    EXPECT_EQ(sp->size(), 32u);
    EXPECT_EQ(p64.find_register(1u)->size(), 64u);
    // DWARF numbers are not register ids: 108 finds the register with id 67.
    EXPECT_EQ(p32.findDWARFregister(108)->id(), 67u);
    EXPECT_EQ(p32.defaultFrameBaseRegister(), sp);
    EXPECT_TRUE(p32.instruction_pointer()->is_instruction_pointer());
    ASSERT_GE(p32.register_groups().count(), 3u);
    EXPECT_EQ(p32.register_groups()[0]->name().id(), 82);

    bool thrown = false;
    // Caught by hand so that the text can be checked too, to the letter. The exception crosses
    // from the module into the test, so both must agree on the type CUL_Exception.
    try {
        processor(2);
    } catch (const CUL_Exception& e) {
        thrown = true;
        EXPECT_STREQ(e.text(), "Incorrect size specificaton");
    }
    EXPECT_TRUE(thrown);
}

TEST_F(PluginLoad, UnknownEntriesAnswerZeroAndStoreNothing) {
    ASSERT_NE(main_, nullptr);
    // Its address is a value that main could not store by itself, so an unchanged entry shows that
    // nothing was written. Names must match exactly: wrong case, a trailing space and a missing
    // letter are all refused.
    int sentinel = 0;
    for (const char* name : {"hsl_processor", "HSL_Processor ", "HSL_Processo", "", "RDR_Module1",
                             "HSL_Register"}) {
        void* entry = &sentinel;
        EXPECT_EQ(main_(name, &entry), 0) << name;
        EXPECT_EQ(entry, &sentinel) << name;
    }
}

TEST_F(PluginLoad, MainHandsOutTheDisassemblerEntry) {
    ASSERT_NE(main_, nullptr);
    void* entry = nullptr;
    ASSERT_EQ(main_("HSL_Disassembler", &entry), 1);
    ASSERT_NE(entry, nullptr);
    const DisassemblerEntry factory = reinterpret_cast<DisassemblerEntry>(entry);
    HSL_Disassembler& disassembler = factory();
    EXPECT_EQ(&disassembler, &factory());
    EncodedString name;
    EXPECT_STREQ(static_cast<const char*>(disassembler.name(name)), "PowerPC");
    EXPECT_EQ(disassembler.maximum_instruction_length(), 4u);

    // blr, as big-endian code bytes.
    char code[] = {0x4E, static_cast<char>(0x80), 0x00, 0x20};
    Byte_String bytes(code, sizeof code, 1);
    List<HSL_Instruction*> out;
    disassembler.disassemble(out, bytes, Unsigned_Bits(0x10000000ull), 0, 0, HSL_Disassembler::Mode(),
                             HSL_Disassembler::Optimization(), nullptr, 4);
    ASSERT_EQ(out.count(), 1u);
    EncodedString mnemonic;
    EXPECT_STREQ(static_cast<const char*>(out[0]->mnemonic(mnemonic)), "blr");
    EXPECT_FALSE(out[0]->can_fall_thru());
    // The caller owns the instructions in the list and deletes them after their last use.
    for (HSL_Instruction* instruction : out) delete instruction;
}

}  // namespace
