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
#include "engine/debuggee/watchpoint_manager.h"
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

// A thread that answers what the test sets.
class Thread : public DSL_Thread {
public:
    explicit Thread(DSL_Process& process, int state = 2) : process_(process), state_(state) {}

    void add_thread_event_handler(DSL_Thread_Event_Handler&) override {}
    void add_register_change_handler(DSL_Register_Change_Handler&) override {}
    int state() override { return state_; }
    HSL_Machine_Expression_Context& expression_context() override { throw 0; }
    int enabled() override { return 1; }
    DSL_Absolute_Location& location() override { throw 0; }
    int execute_function(Unsigned_Bits, Unsigned_Bits, DSL_Function_Call_Handler&) override { return 1; }
    CUL_Status::Code disable() override { return 0; }
    CUL_Status::Code go() override { return 0; }
    CUL_Status::Code go(const List<DSL_Absolute_Location*>&) override { return 0; }
    const EncodedString& name() override { return name_; }
    int find_frame(const DSL_Absolute_Location&) override {
        ++frameQueries;
        return frameAnswer;
    }
    CUL_Status::Code step() override { return 0; }
    CUL_Status::Code step_instruction() override { return 0; }
    unsigned int frame_count() override { return 0; }
    int id() override { return -1; }
    DSL_Process& process() override { return process_; }
    CUL_Status::Code read_register(Bit_Pattern&, const HSL_Register&, int&) override { return 0; }
    void recreate_signal_state() override {}
    Unsigned_Bits reserved_address() override { return 0; }
    void remove_thread_event_handler(DSL_Thread_Event_Handler&) override {}
    void remove_register_change_handler(DSL_Register_Change_Handler&) override {}
    void restore_signal_state() override {}
    CUL_Status::Code jump_to(const DSL_Absolute_Location&) override { return 1; }
    CUL_Status::Code frame(Stack_Frame&, unsigned int) override { return 13; }
    CUL_Status::Code step_return(unsigned int) override { return 0; }
    CUL_Status::Code run_to(const List<DSL_Address_Range*>&, int, int, Step_Into_Stop_Finder*) override { return 0; }
    CUL_Status::Code step_to_signal_handler() override { return 0; }
    CUL_Status::Code stop_for_command() override { return 0; }
    CUL_Status::Code enable() override { return 0; }
    int thread_static_base(DSL_Loaded_Module&) override { return 0; }
    CUL_Status::Code write_register(const Bit_Pattern&, const HSL_Register&) override { return 0; }

    int frameAnswer = 0;
    int frameQueries = 0;

private:
    DSL_Process& process_;
    int state_;
    EncodedString name_;
};

class Process : public ::Process {
public:
    // Registers with the toy operating system; makes its address space.
    explicit Process(int pid = 42, int specialTrapsDeferred = 0);
    ~Process() override;

    void detach() override {}
    void go() override {}
    void terminate() override {}
    void take_deferred_module(List<DSL_Loaded_Module*>&, Module_Load_Info*) override {}
    void system_stop() override { ++stops; }

    Address_Space& toy_space() { return static_cast<Address_Space&>(space()); }

    int stops = 0;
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
