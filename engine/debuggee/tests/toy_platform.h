// The toy platform of the debuggee model's tests: an address space over a
// sparse big-endian memory image (reads and writes stop short at gaps), a
// machine trap that plants the byte 0x01, a process, a thread that answers
// what the test sets, and an operating system with a table of special
// traps. The test-only OperatingSystem::instance() answers toy::system().
#ifndef ENGINE_DEBUGGEE_TESTS_TOY_PLATFORM_H
#define ENGINE_DEBUGGEE_TESTS_TOY_PLATFORM_H

#include <map>
#include <string>
#include <vector>

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/bit_pattern.h"
#include "foundation/message.h"

namespace toy {

constexpr unsigned char kTrapByte = 0x01;

// Bytes at the addresses the test put there; everything else is a gap.
class Memory {
public:
    void put(unsigned long long address, const std::vector<unsigned char>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[address + i] = bytes[i];
    }
    void fill(unsigned long long address, unsigned long long size, unsigned char value) {
        for (unsigned long long i = 0; i < size; ++i) bytes_[address + i] = value;
    }
    void unmap(unsigned long long address, unsigned long long size) {
        for (unsigned long long i = 0; i < size; ++i) bytes_.erase(address + i);
    }
    // A large read-only stretch of one byte value, kept without a map entry per byte.
    void constant(unsigned long long address, unsigned long long size, unsigned char value) {
        constantBegin_ = address;
        constantSize_ = size;
        constantValue_ = value;
    }
    bool mapped(unsigned long long address) const { return inConstant(address) || bytes_.count(address) != 0; }
    unsigned char at(unsigned long long address) const {
        return inConstant(address) ? constantValue_ : bytes_.at(address);
    }
    std::vector<unsigned char> get(unsigned long long address, unsigned n) const {
        std::vector<unsigned char> out;
        for (unsigned i = 0; i < n; ++i) out.push_back(at(address + i));
        return out;
    }
    std::map<unsigned long long, unsigned char>& bytes() { return bytes_; }

private:
    bool inConstant(unsigned long long address) const {
        return address >= constantBegin_ && address - constantBegin_ < constantSize_;
    }

    std::map<unsigned long long, unsigned char> bytes_;
    unsigned long long constantBegin_ = 0;
    unsigned long long constantSize_ = 0;
    unsigned char constantValue_ = 0;
};

class Address_Space;

class Machine_Trap : public ::Machine_Trap {
public:
    Machine_Trap(Trap_Manager& manager, Address_Space& space, const Unsigned_Bits& address);
    ~Machine_Trap() override;

    void install(int override) override;
    void uninstall(::Address_Space* other) override;

    static int made;
    static int deleted;

private:
    Address_Space& toySpace_;
};

class Watchpoint_Manager : public ::Watchpoint_Manager {
public:
    explicit Watchpoint_Manager(DSL_Address_Space& space) : ::Watchpoint_Manager(space) {}
    Watchpoint* make_watchpoint(CUL_Status::Code& status, CUL_Message&, const DSL_Absolute_Location& location,
                                unsigned int length, int kind, CUL_Condition* condition) override {
        status = makeStatus;
        return new Watchpoint(location, static_cast<int>(length), kind, condition);
    }
    bool can_watch() const override { return canWatch; }
    bool range_acceptable(const DSL_Absolute_Location&, unsigned int length, int) const override {
        return length <= 8;
    }
    void take_out(Watchpoint&) override { ++takenOut; }

    bool canWatch = false;
    CUL_Status::Code makeStatus = 0;
    int takenOut = 0;
};

class Process;

class Address_Space : public ::Address_Space {
public:
    explicit Address_Space(Process& process);
    ~Address_Space() override;

    ::Machine_Trap* make_machine_trap(const Unsigned_Bits& address) override {
        return new Machine_Trap(trap_manager(), *this, address);
    }
    ::Watchpoint_Manager& watchpoint_manager() override { return watcher; }
    Unsigned_Bits system_page_size() override { return pageSize; }
    unsigned int system_read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) override;
    unsigned int system_write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length) override;

    Memory memory;
    Watchpoint_Manager watcher;
    unsigned long long pageSize = 4096;
    int reads = 0;
    // When set, every write answers this count (after writing that many
    // bytes when it is not above the length).
    bool forceWriteCount = false;
    unsigned forcedCount = 0;
};

// A thread over the common thread base whose platform operations answer
// what the test sets: registers and stack pointer are fields, frames come
// from a list, and go, a single step, disable and enable only count.
class Thread : public ::Thread {
public:
    // State 5 makes a thread hidden from the start.
    explicit Thread(::Process& process, int state = 2, const char* name = "toy");

    CUL_Status::Code disable() override {
        ++disables;
        set_enabled(0);
        return 0;
    }
    // The test's answer when frameAnswer is set, else the common search.
    int find_frame(const DSL_Absolute_Location& location) override {
        ++frameQueries;
        return frameAnswer >= 0 ? frameAnswer : ::Thread::find_frame(location);
    }
    void recreate_signal_state() override { ++recreates; }
    Unsigned_Bits reserved_address() override { return 0; }
    void restore_signal_state() override { ++restores; }
    // Frames from the list: {code, return, stack, size}.
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override;
    CUL_Status::Code step_to_signal_handler() override { return 0; }
    CUL_Status::Code stop_for_command() override { return 0; }
    CUL_Status::Code enable() override {
        ++enables;
        set_enabled(1);
        return 0;
    }
    Unsigned_Bits stack_pointer() override { return sp; }
    HSL_Disassembler& disassembler() override;
    Register_Manager& register_manager() override { return registers; }
    void system_read_location() override {
        ++locationReads;
        set_current_address(pc);
    }
    void system_go() override { ++goes; }
    int system_machine_step(int, HSL_Instruction*, const Unsigned_Bits&) override {
        ++machineSteps;
        return machineStepResult;
    }
    void note_signal(const Signal_Event&) override { ++signalsNoted; }
    void system_set_location(const Unsigned_Bits& address) override { pc = address.value(); }
    void system_watchpoint_continue(const Command&) override { ++watchpointContinues; }

    // Registers by id; a missing one reads with readResult.
    class Registers : public Register_Manager {
    public:
        CUL_Status::Code read(const HSL_Register& reg, Bit_Pattern& value, int& status) override;
        CUL_Status::Code write(const HSL_Register& reg, const Bit_Pattern& value) override;
        std::map<unsigned, Bit_Pattern> values;
        CUL_Status::Code readResult = 2;
        CUL_Status::Code writeResult = 0;
    };
    struct Frame {
        unsigned long long code, returnAddress, stack;
        int size;
    };

    int frameAnswer = 0;  // -1: search the frames
    int frameQueries = 0;
    unsigned long long pc = 0;
    unsigned long long sp = 0;
    int locationReads = 0;
    int goes = 0;
    int machineSteps = 0;
    int machineStepResult = 0;
    int disables = 0;
    int enables = 0;
    int watchpointContinues = 0;
    int recreates = 0;
    int restores = 0;
    int signalsNoted = 0;
    std::vector<Frame> frames;
    Registers registers;
};

class Process : public ::Process {
public:
    // Registers with the toy operating system; makes its address space.
    explicit Process(int pid = 42, int specialTrapsDeferred = 0);
    ~Process() override;

    void detach() override {}
    void go() override {}
    // Only counted: the test deletes the process.
    void terminate() override { ++terminates; }
    void deferModule(Module_Load_Info* info) override {
        ++deferredModules;
        ::Process::deferModule(info);
    }
    Heap_Checker* heap_checker() override { return checker; }
    // Hands over the modules of deferredLoads.
    void take_deferred_module(List<DSL_Loaded_Module*>& out, Module_Load_Info*) override {
        for (DSL_Loaded_Module* module : deferredLoads) out.append(module);
    }
    void system_stop() override { ++stops; }
    // The toy decoder unless the test sets another.
    HSL_Disassembler& disassembler() override;

    Address_Space& toy_space() { return static_cast<Address_Space&>(space()); }

    int stops = 0;
    int terminates = 0;
    int deferredModules = 0;
    Heap_Checker* checker = nullptr;  // not owned
    HSL_Disassembler* decoder = nullptr;
    std::vector<DSL_Loaded_Module*> deferredLoads;
    // Set to true by the destructor.
    bool* deletedFlag = nullptr;
};

class Operating_System : public OperatingSystem {
public:
    Operating_System();

    List<DSL_Process_ID*>& active_pids(List<DSL_Process_ID*>& out, CUL_Api*) override { return out; }
    using OperatingSystem::attach;
    void attach(DSL_Load_Event_Handler&, int processId, const EncodedString&, const EncodedString&, int flag,
                CUL_Api*) override {
        attachedPids.push_back(processId);
        attachedFlags.push_back(flag);
    }
    void load(DSL_Load_Event_Handler&, const CUL_File_Name&, const EncodedString&, const void*, int,
              const EncodedString&, const CUL_Environment*, StdioPipes*) override {}
    // The base name, less a numeric extension above 0.
    CUL_File_Name program_name(const CUL_File_Name& file) override;
    void make_environment() override;

    // Replaces the special-trap table by one of these traps (taken over).
    void set_special_traps(const List<Special_Trap*>& traps);

    std::vector<int> attachedPids;
    std::vector<int> attachedFlags;
    int environmentsMade = 0;
};

Operating_System& system();

class Fake_Module;

// A loaded module of the fake module at the load address, one section per
// section record; added to the address space and announced to the process.
Loaded_Module* load_module(Process& process, Fake_Module& module, unsigned long long loadAddress,
                           int mainProgram = 1);

}  // namespace toy

#endif
