// The Linux process, thread, registers, address space, machine trap and
// loaded module over a debug API that touches no kernel (linux_fake_api.h):
// user-area and vector-area layouts of 32- and 64-bit tasks, the trap word
// planted and taken out, memory through the process's threads, function
// descriptors of 64-bit modules and the set-up of a function call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_step_into_stop_finder.h"
#include "engine/linux/linux_thread_ppc.h"
#include "engine/linux/tests/linux_fake_api.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/bit_pattern.h"
#include "foundation/target_byte_string.h"
#include "testing/test_support.h"

namespace {

using linux_fake::Api;
using Regs = LINUX_RegisterManagerPPC;

constexpr int kPid = 4242;

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

// An attached process of the fake API; a 64-bit one gets a main program
// whose reader is 64-bit.
struct Debuggee {
    explicit Debuggee(bool wide = false) : module("/fake/program", wide) {
        process = new LINUX_ProcessPPC(kPid, 1, CUL_File_Name(utf8("program")), 1, api, handler);
        if (wide) process->linux_space().add_module(new LINUX_Loaded_Module(process->linux_space(),
                                                                            RDR_Module_Reference(&module), 0));
    }
    ~Debuggee() { delete process; }
    // The dispatcher has run everything posted before.
    void settle() { linux_guest::onDispatcher([] {}); }
    LINUX_ThreadPPC& thread() { return *static_cast<LINUX_ThreadPPC*>(process->firstThread()); }
    Regs& regs() { return thread().registers(); }

    Api api;
    linux_fake::LoadHandler handler;
    toy::Fake_Module module;
    LINUX_ProcessPPC* process;
};

unsigned long long readValue(Regs& regs, unsigned id, int* status = nullptr) {
    Bit_Pattern value;
    int s = -1;
    regs.read(linux_fake::Register(id, 0), value, s);
    if (status != nullptr) *status = s;
    return target_bytes::readUnsigned(value.bytes(), value.byte_count() > 8 ? 8 : value.byte_count());
}

TEST(LinuxRegisterLayout, UserAreaOffsetsOf32And64BitTasks) {
    struct Row {
        unsigned id;
        unsigned offset32, offset64, size32, size64;
    } rows[] = {
        {0, 0, 0, 4, 8},         {3, 12, 24, 4, 8},       {31, 124, 248, 4, 8},   {32, 192, 384, 8, 8},
        {33, 200, 392, 8, 8},    {63, 440, 632, 8, 8},    {64, 128, 256, 4, 8},   {65, 132, 264, 4, 8},
        {66, 152, 304, 4, 8},    {67, 144, 288, 4, 8},    {68, 140, 280, 4, 8},   {69, 148, 296, 4, 8},
        {70, 156, 312, 4, 8},    {71, 452, 644, 4, 4},
    };
    for (const Row& row : rows) {
        unsigned offset = 0, size = 0;
        ASSERT_TRUE(Regs::userAreaOffset(row.id, 4, offset, size)) << row.id;
        EXPECT_EQ(offset, row.offset32) << row.id;
        EXPECT_EQ(size, row.size32) << row.id;
        ASSERT_TRUE(Regs::userAreaOffset(row.id, 8, offset, size)) << row.id;
        EXPECT_EQ(offset, row.offset64) << row.id;
        EXPECT_EQ(size, row.size64) << row.id;
    }
    unsigned offset = 0, size = 0;
    EXPECT_FALSE(Regs::userAreaOffset(72, 4, offset, size));
    EXPECT_EQ(Regs::registerOf(36), 67u);
    EXPECT_EQ(Regs::registerOf(113), 71u);
    EXPECT_EQ(Regs::registerOf(40), 106u);
}

TEST(LinuxRegisterLayout, FloatingPointStatusOfADouble) {
    struct Row {
        unsigned long long bits;
        int status;
    } rows[] = {{0x0000000000000000ull, 4}, {0x8000000000000000ull, 4}, {0x7FF0000000000000ull, 1},
                {0xFFF0000000000000ull, 1}, {0x7FF8000000000000ull, 2}, {0x3FF0000000000000ull, 0},
                {0x0000000000000001ull, 0}};
    for (const Row& row : rows) {
        unsigned char bytes[8];
        target_bytes::writeU64(bytes, row.bits);
        EXPECT_EQ(Regs::classifyDouble(bytes), row.status) << std::hex << row.bits;
    }
}

// Registers read from the user area of a 32-bit and of a 64-bit task; the
// 64-bit task's manager was made before the program's width was known.
TEST(LinuxRegisters, ReadFromTheUserAreaAtTheTasksWidth) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        const unsigned w = wide ? 8 : 4;
        d.api.putWord(kPid, 3 * w, w, wide ? 0x1122334455667788ull : 0x11223344ull);
        d.api.putWord(kPid, 32 * w, w, 0x10000abcull);
        d.api.putWord(kPid, wide ? 640 : 448, 4, 0xDEADBEEF);  // not the FPSCR
        d.api.putWord(kPid, wide ? 644 : 452, 4, 0x82004000);
        d.api.putWord(kPid, wide ? 392 : 200, 8, 0x8000000000000000ull);
        EXPECT_EQ(d.process->addr_size(), w);
        EXPECT_EQ(readValue(d.regs(), 3), wide ? 0x1122334455667788ull : 0x11223344ull) << wide;
        EXPECT_EQ(readValue(d.regs(), 64), 0x10000abcull) << wide;
        EXPECT_EQ(readValue(d.regs(), 71), 0x82004000ull) << wide;
        int status = -1;
        EXPECT_EQ(readValue(d.regs(), 33, &status), 0x8000000000000000ull) << wide;
        EXPECT_EQ(status, 4) << "negative zero";
        // Cached until invalidated.
        d.api.putWord(kPid, 3 * w, w, 7);
        EXPECT_NE(readValue(d.regs(), 3), 7u);
        d.regs().invalidateCache();
        EXPECT_EQ(readValue(d.regs(), 3), 7u);
    }
}

TEST(LinuxRegisters, WritesGoToTheUserAreaAndAreRefusedInASystemCall) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        const unsigned w = wide ? 8 : 4;
        Bit_Pattern value(64, "3FF0000000000000");
        EXPECT_EQ(d.regs().write(linux_fake::Register(33, 64), value), 0);
        EXPECT_EQ(d.api.word(kPid, wide ? 392 : 200, 8), 0x3FF0000000000000ull);
        EXPECT_EQ(d.regs().setInstructionAddress(0x10000500), 0);
        EXPECT_EQ(d.api.word(kPid, 32 * w, w), 0x10000500ull);

        d.regs().setInSyscall(true);
        Bit_Pattern gpr(w * 8, wide ? "0000000000000063" : "00000063");
        EXPECT_EQ(d.thread().write_register(gpr, linux_fake::Register(3, w * 8)), 15);
        EXPECT_EQ(d.api.word(kPid, 3 * w, w), 0u);
        // The system-call tracking's setters still reach the task.
        EXPECT_EQ(d.regs().setReturnValue(0x63), 0);
        EXPECT_EQ(d.api.word(kPid, 3 * w, w), 0x63u);
    }
}

// VRSAVE at 528 and VSCR at 524 of the vector area; the vector registers
// come from the area although the MSR's vector bit is clear.
TEST(LinuxRegisters, VectorAreaLayout) {
    Debuggee d;
    target_bytes::writeU32(d.api.vectorArea + 524, 0x00010000);
    target_bytes::writeU32(d.api.vectorArea + 528, 0xFFFF0000);
    for (unsigned i = 0; i < 16; ++i) d.api.vectorArea[32 + i] = static_cast<unsigned char>(i + 1);
    int status = -1;
    EXPECT_EQ(readValue(d.regs(), 72, &status), 0xFFFF0000u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readValue(d.regs(), 73, &status), 0x00010000u);
    EXPECT_EQ(status, 0);
    Bit_Pattern v2;
    d.regs().read(linux_fake::Register(76, 128), v2, status);
    ASSERT_EQ(v2.byte_count(), 16u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v2.bytes()[0], 1);
    EXPECT_EQ(v2.bytes()[15], 16);

    EXPECT_EQ(d.regs().setRegister(Regs::RegisterId(72), Bit_Pattern(32, "12345678")), 0);
    EXPECT_EQ(target_bytes::readU32(d.api.vectorArea + 528), 0x12345678u);
    EXPECT_EQ(d.api.vectorWrites, 1);
    EXPECT_EQ(d.regs().setRegister(Regs::RegisterId(106), Bit_Pattern(32, "0")), 5);
}

TEST(LinuxRegisters, UnreadableVectorAreaReadsAsZeros) {
    Debuggee d;
    d.api.vectorReadable = false;
    target_bytes::writeU32(d.api.vectorArea + 528, 0xFFFF0000);
    int status = -1;
    EXPECT_EQ(readValue(d.regs(), 72, &status), 0u);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readValue(d.regs(), 80, &status), 0u);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(d.regs().setRegister(Regs::RegisterId(72), Bit_Pattern(32, "1")), 1);
}

// The trap word goes in, raw memory shows it, the address space's read
// shows the original, and removing the trap puts the original back.
TEST(LinuxMachineTrap, PlantedAndTakenOut) {
    Debuggee d;
    d.api.map(0x10000400, {0x38, 0x60, 0x00, 0x01, 0x4E, 0x80, 0x00, 0x20});
    Trap_Manager& traps = d.process->trap_manager();
    User_Trap* trap = traps.add_trap(Unsigned_Bits(0x10000400), nullptr);
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(d.api.bytes(0x10000400, 4), (std::vector<unsigned char>{0x7C, 0x91, 0x88, 0x08}));
    Byte_String seen;
    ASSERT_EQ(d.process->address_space().read(seen, Unsigned_Bits(0x10000400), 8), 8u);
    EXPECT_EQ(target_bytes::readU32(seen.data()), 0x38600001u);
    Byte_String raw;
    ASSERT_EQ(d.process->linux_space().system_read(raw, Unsigned_Bits(0x10000400), 4), 4u);
    EXPECT_EQ(target_bytes::readU32(raw.data()), 0x7C918808u);
    traps.remove_trap(trap);
    EXPECT_EQ(d.api.bytes(0x10000400, 4), (std::vector<unsigned char>{0x38, 0x60, 0x00, 0x01}));
    // Nothing can be planted where nothing is mapped.
    EXPECT_EQ(traps.add_trap(Unsigned_Bits(0x20000000), nullptr), nullptr);
}

TEST(LinuxMachineTrap, ForcedReinstallKeepsTheSavedBytes) {
    Debuggee d;
    d.api.map(0x10000400, {0x38, 0x60, 0x00, 0x01});
    Machine_Trap* trap = d.process->linux_space().make_machine_trap(Unsigned_Bits(0x10000400));
    trap->install(0);
    ASSERT_TRUE(trap->installed());
    EXPECT_EQ(trap->end_address(), Unsigned_Bits(0x10000404));
    trap->install(1);
    EXPECT_EQ(target_bytes::readU32(trap->saved_bytes().data()), 0x38600001u);
    trap->uninstall(nullptr);
    EXPECT_FALSE(trap->installed());
    EXPECT_EQ(d.api.bytes(0x10000400, 4), (std::vector<unsigned char>{0x38, 0x60, 0x00, 0x01}));
    delete trap;
}

TEST(LinuxAddressSpace, WritesAreCutToTheDeclaredLengthAndPagesAre4096) {
    Debuggee d;
    d.api.map(0x1000, std::vector<unsigned char>(16, 0));
    const char twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(d.process->linux_space().system_write(Byte_String(twelve, 12), Unsigned_Bits(0x1000), 8), 8u);
    EXPECT_EQ(d.api.memory[0x1007], 8);
    EXPECT_EQ(d.api.memory[0x1008], 0);
    EXPECT_EQ(d.process->linux_space().system_page_size(), Unsigned_Bits(4096));
    DSL_Absolute_Location* at = d.process->address_space().make_location(Unsigned_Bits(0x1004));
    DSL_Address_Range* range = d.process->address_space().readable_range(*at);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->size(), Unsigned_Bits(12));
    delete range;
    delete at;
    at = d.process->address_space().make_location(Unsigned_Bits(0x9000));
    EXPECT_EQ(d.process->address_space().readable_range(*at), nullptr);
    delete at;
}

// Memory goes through the memory handle, then each thread; with no thread
// left a failed write answers 0 bytes.
TEST(LinuxProcessMemory, FailedAccessAnswersNothing) {
    Debuggee d;
    d.api.map(0x2000, {1, 2, 3, 4});
    Byte_String buffer(4, '\0');
    EXPECT_EQ(d.process->read(buffer, Unsigned_Bits(0x2000)), 4u);
    d.api.failingPids.insert(kPid);
    buffer = Byte_String(4, '\0');
    EXPECT_EQ(d.process->read(buffer, Unsigned_Bits(0x2000)), 0u);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(d.process->write(Byte_String("\1\2\3\4", 4), Unsigned_Bits(0x2000)), 0u);
    delete d.process->firstThread();
    ASSERT_EQ(d.process->threads().count(), 0u);
    EXPECT_EQ(d.process->write(Byte_String("\1\2\3\4", 4), Unsigned_Bits(0x2000)), 0u);
    EXPECT_EQ(d.process->read(buffer, Unsigned_Bits(0x2000)), 0u);
}

// Sections of code, data and the linkage table are placed; a 64-bit
// module's exported function is found at the code address of its
// descriptor: the file's link-time word plus the load bias, whether the
// copy in memory is relocated yet or not (a library opened at run time is
// announced before the run-time linker relocates it).
TEST(LinuxLoadedModule, SectionsAndFunctionDescriptors) {
    testing_support::TempDir dir;
    // The file's .opd (at file offset 0): fn's descriptor at 0x18 names
    // the code at link-time 0x440 with the TOC at 0x18000.
    std::string opd(0x18, '\0');
    opd += std::string("\0\0\0\0\0\0\x04\x40\0\0\0\0\0\x01\x80\0", 16);
    dir.file("libfake.so", opd);
    for (int memory : {0, 1, 2}) {
        const bool wide = memory != 0;
        Debuggee d;
        toy::Fake_Module lib(dir / "libfake.so", wide);
        lib.section(1, ".text", 0x400, 0x100, RDR_Section::kCode);
        lib.section(2, ".opd", 0x2000, 0x30, RDR_Section::kData);
        lib.section(3, ".plt", 0x3000, 0x40, RDR_Section::kCode | RDR_Section::kLinkageTable);
        lib.section(4, ".debug_info", 0, 0x500, RDR_Section::kNotLoaded);
        lib.section(5, ".bss", 0x4000, 0, RDR_Section::kData);
        lib.symbol("fn", wide ? 2 : 1, wide ? 0x18 : 0x40, true);
        const unsigned long long load = 0x0FF00000;
        if (memory == 1)  // relocated
            d.api.map(load + 0x2018, {0, 0, 0, 0, 0x0F, 0xF0, 0x04, 0x40, 0, 0, 0, 0, 0x0F, 0xF1, 0x80, 0x00});
        else  // as the file has it
            d.api.map(load + 0x2018, {0, 0, 0, 0, 0, 0, 0x04, 0x40, 0, 0, 0, 0, 0, 0x01, 0x80, 0x00});
        auto* module = new LINUX_Loaded_Module(d.process->linux_space(), RDR_Module_Reference(&lib), load);
        d.process->linux_space().add_module(module);
        EXPECT_EQ(module->sections().count(), 3u);
        EXPECT_EQ(module->is_main_program(), 1);
        List<DSL_Absolute_Location*> found;
        ASSERT_EQ(module->find_function_locations(utf8("fn"), found), 1u) << memory;
        EXPECT_EQ(found[0]->address(), Unsigned_Bits(load + 0x440)) << memory;
        delete found[0];
        List<DSL_Absolute_Location*> none;
        EXPECT_EQ(module->find_function_locations(utf8("other"), none), 0u);
        d.process->linux_space().remove_module(module);
    }
}

// The function runs with its argument and returns onto a trap word at the
// program's entry point (the stack is not executable), its return
// address; the code there comes back at the call's end. A 64-bit function
// given by its descriptor, or by its code address whose descriptor is in
// .opd, runs at the code address with the descriptor's TOC pointer.
struct CallProgram {
    explicit CallProgram(bool wide)
        : program("/fake/main", wide), entry(program.name(), wide ? 2 : 1, Unsigned_Bits(wide ? 0x18 : 0x100)) {
        program.section(1, ".text", 0x10000000, 0x1000, RDR_Section::kCode);
        program.section(2, ".opd", 0x10020000, 0x100, RDR_Section::kData);
        static_cast<toy::Fake_Reader*>(program.executable_module_reader())->entry = &entry;
    }
    void load(Debuggee& d) {
        d.process->linux_space().add_module(
            new LINUX_Loaded_Module(d.process->linux_space(), RDR_Module_Reference(&program), 0));
    }
    toy::Fake_Module program;
    CUL_Relocatable_Location entry;
};

TEST(LinuxFunctionCall, RegisterSetUpAndTheReturnTrapAtTheEntry) {
    const std::vector<unsigned char> code{0x7C, 0x08, 0x02, 0xA6};
    const std::vector<unsigned char> trap{0x7C, 0x91, 0x88, 0x08};
    struct Row {
        bool wide;
        std::uint64_t function;
    } rows[] = {{false, 0x10000400}, {true, 0x10020000}, {true, 0x10000400}};
    for (const Row& row : rows) {
        const bool wide = row.wide;
        CallProgram p(wide);
        Debuggee d;
        p.load(d);
        const unsigned w = wide ? 8 : 4;
        d.api.putWord(kPid, 1 * w, w, 0x7FFF0000);
        d.api.map(0x7FFEFE00, {0, 0, 0, 0});
        d.api.map(0x10000100, code);
        // The function's descriptor and the entry's, in .opd.
        d.api.map(0x10020000, {0, 0, 0, 0, 0x10, 0, 0x04, 0, 0, 0, 0, 0, 0x10, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0x10, 0, 0x01, 0, 0, 0, 0, 0, 0x10, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        std::uint64_t back = 0;
        ASSERT_EQ(d.thread().set_function_call(5, row.function, &back), 1) << row.function;
        EXPECT_EQ(back, 0x10000100u);
        EXPECT_EQ(d.api.word(kPid, 32 * w, w), 0x10000400u);
        EXPECT_EQ(d.api.word(kPid, 3 * w, w), 5u);
        EXPECT_EQ(d.api.word(kPid, 1 * w, w), 0x7FFEFE00u);
        EXPECT_EQ(d.api.word(kPid, 36 * w, w), 0x10000100u);
        EXPECT_EQ(d.api.word(kPid, 2 * w, w), wide ? 0x10028000u : 0u);
        EXPECT_EQ(d.api.bytes(0x10000100, 4), trap);
        EXPECT_EQ(d.api.bytes(0x7FFEFE00, 4), (std::vector<unsigned char>{0, 0, 0, 0}));
        d.thread().end_function_call();
        EXPECT_EQ(d.api.bytes(0x10000100, 4), code);
    }
}

// Without a place for the return trap, or without the values, nothing is
// set up and no register changes.
TEST(LinuxFunctionCall, NoReturnTrapNoCall) {
    struct Row {
        const char* title;
        bool program, entryMapped;
        std::uint64_t argument;
    } rows[] = {
        {"no argument", true, true, 0},
        {"no program", false, true, 5},
        {"the entry cannot be read", true, false, 5},
    };
    for (const Row& row : rows) {
        CallProgram p(false);
        Debuggee d;
        if (row.program) p.load(d);
        d.api.putWord(kPid, 4, 4, 0x7FFF0000);
        if (row.entryMapped) d.api.map(0x10000100, {0x7C, 0x08, 0x02, 0xA6});
        std::uint64_t back = 0;
        EXPECT_EQ(d.thread().set_function_call(row.argument, 0x10000400, &back), 0) << row.title;
        EXPECT_EQ(d.api.word(kPid, 128, 4), 0u) << row.title;
        EXPECT_EQ(d.api.word(kPid, 4, 4), 0x7FFF0000u) << row.title;
        EXPECT_EQ(d.api.word(kPid, 144, 4), 0u) << row.title;
        if (row.entryMapped) EXPECT_EQ(d.api.bytes(0x10000100, 4), (std::vector<unsigned char>{0x7C, 0x08, 0x02, 0xA6}));
    }
}

class CallHeard : public DSL_Function_Call_Handler, public DSL_Process_Event_Handler {
public:
    void function_call_failed(const CUL_Message& message) override { failures.push_back(message.id()); }
    void function_call_ended() override { ++ended; }
    void process_stopped(const CUL_Message& message, Process_Stop_Reason) override {
        stops.push_back(message.id());
    }
    void process_removed(Process_Remove_Reason reason) override { removed = reason; }
    std::vector<int> failures;
    std::vector<int> stops;
    int ended = 0;
    int removed = -1;
};

// The stop processing: a SIGTRAP at the return trap ends the call and
// leaves registers and code as they were; the calling thread's end stops
// the process with 237 and terminates it.
TEST(LinuxFunctionCall, TheStopProcessingEndsTheCall) {
    const std::vector<unsigned char> code{0x7C, 0x08, 0x02, 0xA6};
    for (bool threadEnds : {false, true}) {
        CallProgram p(false);
        Debuggee d;
        p.load(d);
        CallHeard heard;
        // The attach completes; then events take the common way.
        linux_guest::onDispatcher([&] { d.process->handleDebugEvent(0x137f, kPid, d.process->firstThread()); });
        d.settle();
        ASSERT_EQ(d.process->pendingLoadHandler(), nullptr);
        d.process->add_process_event_handler(heard);
        d.api.map(0x10000100, code);
        d.api.map(0x7FFEFE00, {0, 0, 0, 0});
        d.api.putWord(kPid, 4, 4, 0x7FFF0000);
        d.api.putWord(kPid, 12, 4, 0x77);
        d.api.putWord(kPid, 128, 4, 0x10000050);
        d.api.putWord(kPid, 144, 4, 0x10000060);
        int answer = 0;
        linux_guest::onDispatcher(
            [&] { answer = d.thread().execute_function(Unsigned_Bits(0x10000400), Unsigned_Bits(5), heard); });
        d.settle();
        ASSERT_EQ(answer, 2);
        EXPECT_EQ(d.api.count("cont"), 1);
        EXPECT_EQ(d.thread().function_call_state(), 2);
        if (threadEnds) {
            // The process goes while its event is handled.
            linux_guest::onDispatcher([&] { d.process->handleDebugEvent(0x0000, kPid, &d.thread()); });
            EXPECT_EQ(heard.stops, std::vector<int>{237});
            EXPECT_EQ(heard.removed, 2);
            d.process = nullptr;  // terminated and gone
            continue;
        }
        // The function came back onto the trap word at the entry.
        d.api.putWord(kPid, 128, 4, 0x10000100);
        linux_guest::onDispatcher([&] { d.process->handleDebugEvent(0x057f, kPid, &d.thread()); });
        EXPECT_EQ(heard.ended, 1);
        EXPECT_TRUE(heard.failures.empty());
        EXPECT_TRUE(heard.stops.empty());
        EXPECT_EQ(d.thread().function_call_state(), 0);
        EXPECT_EQ(d.process->noCurrentCommand(), 1);
        EXPECT_EQ(d.api.word(kPid, 128, 4), 0x10000050u);
        EXPECT_EQ(d.api.word(kPid, 12, 4), 0x77u);
        EXPECT_EQ(d.api.word(kPid, 4, 4), 0x7FFF0000u);
        EXPECT_EQ(d.api.word(kPid, 144, 4), 0x10000060u);
        EXPECT_EQ(d.api.bytes(0x10000100, 4), code);
        d.process->remove_process_event_handler(heard);
    }
}

// A 64-bit callee needs its module's TOC pointer: without one nothing is
// changed.
TEST(LinuxFunctionCall, NoTocPointerChangesNothing) {
    Debuggee d(true);
    d.api.putWord(kPid, 8, 8, 0x7FFF0000);
    d.api.map(0x7FFEFE00, {0, 0, 0, 0});
    std::uint64_t sp = 0;
    EXPECT_EQ(d.thread().set_function_call(5, 0x10000400, &sp), 0);
    EXPECT_EQ(d.api.word(kPid, 256, 8), 0u);
    EXPECT_EQ(d.api.word(kPid, 24, 8), 0u);
    EXPECT_EQ(d.api.bytes(0x7FFEFE00, 4), (std::vector<unsigned char>{0, 0, 0, 0}));
}

// An unexpected status while an attach completes is told to the handler
// once; the handler is forgotten and the process detached.
TEST(LinuxProcessStart, FailedAttachIsToldOnceAndDetached) {
    Debuggee d;
    ASSERT_EQ(d.process->pendingLoadHandler(), &d.handler);
    // Debug events are handled on the dispatcher thread, as in the engine:
    // the detach posted by the first one runs after both.
    linux_guest::onDispatcher([&] {
        d.process->handleDebugEvent(0x0b7f, kPid, d.process->firstThread());
        EXPECT_EQ(d.handler.failures.size(), 1u);
        EXPECT_EQ(d.process->pendingLoadHandler(), nullptr);
        d.process->handleDebugEvent(0x0b7f, kPid, d.process->firstThread());
        EXPECT_EQ(d.handler.failures.size(), 1u);
    });
    d.settle();
    EXPECT_EQ(d.api.count("detach"), 1);
    d.process = nullptr;  // removed and deleted by the detach
}


// The stop finder of run-to steps: its second attempt steps through the
// three frame set-up bytes 0x55 0x89 0xE5 where the address holds them, and
// through nothing where it holds others or cannot be read whole.
TEST(LinuxStepIntoStopFinder, SecondAttemptNeedsTheFrameSetUpBytes) {
    Debuggee d;
    d.module.section(1, ".text", 0x10000400, 0x100);
    d.process->linux_space().add_module(
        new LINUX_Loaded_Module(d.process->linux_space(), RDR_Module_Reference(&d.module), 0));
    ASSERT_EQ(d.process->address_space().modules().count(), 1u);
    ASSERT_GE(d.process->address_space().modules()[0]->sections().count(), 1u);
    DSL_Loaded_Section& text = *d.process->address_space().modules()[0]->sections()[0];
    d.api.map(0x10000400, {0x55, 0x89, 0xE5, 0x00, 0x55, 0x89, 0xE4, 0x00, 0x55, 0x89});
    std::unique_ptr<Step_Into_Stop_Finder> finder(Step_Into_Stop_Finder::create());
    ASSERT_NE(dynamic_cast<LINUX_Step_Into_Stop_Finder*>(finder.get()), nullptr);
    std::unique_ptr<DSL_Address_Range> range(finder->range_after_prolog(text, Unsigned_Bits(0x10000400), d.thread()));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->begin().address(), Unsigned_Bits(0x10000400));
    EXPECT_EQ(range->size(), Unsigned_Bits(3));
    EXPECT_EQ(finder->range_after_prolog(text, Unsigned_Bits(0x10000404), d.thread()), nullptr);
    EXPECT_EQ(finder->range_after_prolog(text, Unsigned_Bits(0x10000401), d.thread()), nullptr);
    // Two of the three bytes are mapped.
    EXPECT_EQ(finder->range_after_prolog(text, Unsigned_Bits(0x10000408), d.thread()), nullptr);
}

}  // namespace
