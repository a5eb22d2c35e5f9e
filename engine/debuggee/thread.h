// Thread: the processor- and system-independent part of a debuggee thread.
// It keeps the thread's state, its current instruction address and location,
// its handlers and the state of the command it runs; the platform's thread
// supplies everything that needs the system or the processor.
#ifndef ENGINE_DEBUGGEE_THREAD_H
#define ENGINE_DEBUGGEE_THREAD_H

#include <cstdint>

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/notice_list.h"
#include "ppc/hsl_machine_expression_context.h"

class Command;
class DSL_Address_Range;
class HSL_Disassembler;
class HSL_Instruction;
class CUL_Message;
class Process;
class Signal_Event;
class Special_Trap_Table;
class Step_Into_Stop_Finder;
class Thread;
class Trap_Manager;

// The thread's memory and registers as the processor plug-in's machine
// expressions read them.
class Thread_Machine_Expression_Context : public HSL_Machine_Expression_Context {
public:
    explicit Thread_Machine_Expression_Context(Thread& thread) : thread_(thread) {}
    virtual ~Thread_Machine_Expression_Context() = default;

    unsigned read_memory(Byte_String& buffer, const Unsigned_Bits& address, unsigned count) const override;
    // A register that is not available reads as zero bytes; any other
    // failure is an internal fault with the read's result as status.
    Bit_Pattern read_register(const HSL_Register& reg) const override;

private:
    Thread& thread_;
};

class Thread : public DSL_Thread {
public:
    // States of a thread.
    enum State { kStopped = 2, kRemoved = 4, kHidden = 5, kInSystemCall = 6, kRunning = 7 };
    // Kinds of step command: a line (0), a line into calls (1, 2), into
    // calls (3), over calls (4).
    enum Command_Kind { kStepLine = 0, kStepLineInto = 1, kStepLineInto2 = 2, kStepInto = 3, kStepOver = 4 };

    Thread(Process& process, const EncodedString& name);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Leaves the process's thread list first.
    ~Thread() override;

    void add_thread_event_handler(DSL_Thread_Event_Handler& handler) override;
    void add_register_change_handler(DSL_Register_Change_Handler& handler) override;
    int state() override { return state_; }
    HSL_Machine_Expression_Context& expression_context() override { return context_; }
    int enabled() override { return enabled_; }
    DSL_Absolute_Location& location() override;
    // Calls the function with the value as its argument, every trap out and
    // the other threads frozen; the handler hears how it went.
    int execute_function(Unsigned_Bits function, Unsigned_Bits value, DSL_Function_Call_Handler& handler) override;
    CUL_Status::Code go() override;
    // Runs until a stop location (any thread stops there) or another stop.
    CUL_Status::Code go(const List<DSL_Absolute_Location*>& stopLocations) override;
    const EncodedString& name() override { return name_; }
    int find_frame(const DSL_Absolute_Location& location) override;
    // One instruction, into calls.
    CUL_Status::Code step() override;
    // One instruction, over calls.
    CUL_Status::Code step_instruction() override;
    unsigned int frame_count() override;
    int id() override { return id_; }
    DSL_Process& process() override;
    CUL_Status::Code read_register(Bit_Pattern& value, const HSL_Register& reg, int& status) override;
    void remove_thread_event_handler(DSL_Thread_Event_Handler& handler) override;
    void remove_register_change_handler(DSL_Register_Change_Handler& handler) override;
    // Refused (1) for a location of another address space or while the
    // thread is exiting; else the thread stops at the location.
    CUL_Status::Code jump_to(const DSL_Absolute_Location& location) override;
    // Out of that many frames.
    CUL_Status::Code step_return(unsigned int frames) override;
    // Steps until the thread leaves the ranges by the rules of the kind.
    CUL_Status::Code run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                            Step_Into_Stop_Finder* stopCondition) override;
    int thread_static_base(DSL_Loaded_Module&) override { return 0; }
    CUL_Status::Code write_register(const Bit_Pattern& value, const HSL_Register& reg) override;

    // The instruction at the address, decoded with the previous one as
    // context (may be null), or null when the memory cannot be read; the
    // caller deletes it.
    virtual HSL_Instruction* instruction_at(const Unsigned_Bits& address, const HSL_Instruction* previous);
    // The processor plug-in's disassembler.
    virtual HSL_Disassembler& disassembler();
    // 1 when the step ends at the address, 0 when it goes on (a run-to
    // range may have been added).
    virtual int step_ends_at(const Unsigned_Bits& address);
    virtual bool skips_failsafe() { return false; }
    // The value the signal reaction passes to the handlers.
    virtual bool signal_value(const Signal_Event&) { return false; }
    // Freezes every other thread that may run and is neither exiting nor
    // hidden, and marks it as frozen by the engine.
    virtual void internally_freeze_threads();
    // The called function came back: registers, traps and the other threads
    // are as before the call.
    virtual void end_function_call();
    // Goes on with the call after another stop during it.
    virtual void continue_function_call();
    virtual void notify_register_change(const HSL_Register& reg);
    // An outer frame is due to resume at the current address (the stack
    // grows downward): a deeper invocation reached a trap planted for it.
    virtual bool is_recursive_hit(const Unsigned_Bits& stack);
    // The thread runs in a frame deeper than (strict) or as deep as the one
    // whose stack pointer the value is; false for 0.
    virtual bool frame_is_live(const Unsigned_Bits& stack, bool strict);
    // The current stack pointer.
    virtual Unsigned_Bits stack_pointer() = 0;
    // Must never be called.
    virtual int never_called();
    // Lets every thread that the engine froze run again.
    virtual void thaw_internally_frozen_threads();
    virtual void report_special_trap_hit(const Special_Trap& trap, int value);
    virtual void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason reason, const CUL_Message& message);
    // Whether the stop is a watchpoint hit.
    virtual bool watchpoint_hit(int value);
    virtual int reserved_zero() { return 0; }
    // The thread stands where the function it calls returns to.
    virtual bool at_function_call_return();
    // Hidden only while the HIDE_SYSTEM_THREADS setting is on.
    virtual void hide_as_system_thread();
    virtual void show_again();
    virtual Register_Manager& register_manager() = 0;
    // The platform sets the registers up for the call of the function with
    // the argument and stores where it returns to: 1 set up, 0 not (here).
    virtual int set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress);
    // Plants traps at every exit of the run-to range that holds the address
    // and lets the thread run there (or single-steps when it stands on an
    // exit). The internal fault with status 999, after the command has
    // ended, when no range holds the address.
    virtual int step_thru_internal(const Unsigned_Bits& address);
    // Reads the current instruction address and rebuilds the location
    // (set_current_address).
    virtual void system_read_location() = 0;
    virtual void system_go() = 0;
    virtual void system_invalidate_current_location() {}
    // Executes one instruction (hop set: to get off a planted trap); the
    // instruction (may be null) stays the caller's.
    virtual int system_machine_step(int hop, HSL_Instruction* instruction, const Unsigned_Bits& stack) = 0;
    virtual void command_started() {}
    // Records the signal for delivery.
    virtual void note_signal(const Signal_Event&) {}
    virtual void system_set_location(const Unsigned_Bits& address) = 0;
    virtual void system_watchpoint_continue(const Command& command) = 0;
    // A temporary trap of the kind on the first word after the instruction
    // that can carry one.
    virtual int trap_after_instruction(const HSL_Instruction& instruction, int kind, const Unsigned_Bits& stack);
    // The thread that runs commands for this one.
    virtual Thread* command_thread() { return this; }

    // The current instruction address, read from the registers when the
    // location is not up to date.
    Unsigned_Bits current_address();
    void set_location(const Unsigned_Bits& address);
    // True when there are other threads and every one of them is disabled.
    bool all_others_disabled();
    // Starts (or starts again) the process's heap check on this thread.
    void start_heap_check();
    // 2 while a called function runs, else 0.
    int function_call_state() const { return callState_; }
    const Unsigned_Bits& function_call_return() const { return callReturn_; }
    // Tells the handlers and deletes the thread.
    void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason);
    // Goes on from the current address: over the trap planted there first.
    void resume();
    // A new command of the kind: the step state and every temporary trap
    // go; the process's step command becomes current.
    void begin_command(int kind, Thread* commandThread);
    // Executes one instruction (the one at the current address when none is
    // given); a trap instruction is run over with a trap after it.
    int single_step(HSL_Instruction* instruction, bool hop);
    // A call or trap instruction runs with a trap after it; anything else
    // is single-stepped.
    int step_over_call(HSL_Instruction* instruction, bool hop);
    // Destination traps at the return address of every frame from the
    // first one outward (at most 50); the thread runs. When nothing could be
    // planted the command ends and the answer is 1.
    int set_return_trap(unsigned int firstFrame);
    // The same traps only, for a caller that lets the thread go itself:
    // how many were planted.
    unsigned plant_return_traps(unsigned int firstFrame);
    // Traps of the kind on every successor of the instruction (the one at
    // the current address when none is given).
    int trap_next_instrs(int kind, HSL_Instruction* instruction, const Unsigned_Bits& stack);
    // The run-to range holding the address, or null.
    DSL_Address_Range* run_to_range_at(const Unsigned_Bits& address) const;
    // Takes the range over.
    void add_run_to_range(DSL_Address_Range* range) { runToRanges_.append(range); }
    const List<DSL_Address_Range*>& run_to_ranges() const { return runToRanges_; }
    int command_kind() const { return commandKind_; }
    void set_command_kind(int kind) { commandKind_ = kind; }
    bool last_step_was_call() const { return lastStepWasCall_; }
    bool run_to_flag() const { return runToFlag_; }
    Step_Into_Stop_Finder* stop_condition() const { return stopCondition_; }
    Trap_Manager& trap_manager() const { return trapManager_; }

    bool internally_frozen() const { return internallyFrozen_; }
    bool exiting() const { return exiting_; }
    void set_exiting() { exiting_ = true; }
    bool hidden() const { return hidden_; }
    Process& owner() { return process_; }

protected:
    // The platform's system_read_location reports the address it read.
    void set_current_address(const Unsigned_Bits& address);
    // A new stop: the next current_address reads the registers again.
    void invalidate_current_address() { locationValid_ = false; }
    void set_state(int state) { state_ = state; }
    void set_enabled(int enabled) { enabled_ = enabled; }

private:
    // Whether a trap may go at the address: outside every loaded section or
    // in one that is not trap-forbidden.
    bool may_hold_trap(const Unsigned_Bits& address);
    // A command that cannot go on ends: its temporary traps go and the
    // process has no current command.
    void abandon_command();
    void drop_step_state();

    DSL_Address_Space& space_;
    int state_ = kStopped;
    Unsigned_Bits currentAddress_;
    Absolute_Location location_;
    int enabled_ = 1;
    Notice_List<DSL_Thread_Event_Handler> eventHandlers_;
    Thread_Machine_Expression_Context context_;
    int id_ = -1;
    Process& process_;
    Notice_List<DSL_Register_Change_Handler> registerHandlers_;
    Special_Trap_Table& table_;
    EncodedString name_;
    Trap_Manager& trapManager_;
    DSL_Function_Call_Handler* callHandler_ = nullptr;
    Unsigned_Bits callReturn_;
    int callState_ = 0;
    int commandKind_ = kStepOver;
    List<DSL_Address_Range*> runToRanges_;  // owned
    Step_Into_Stop_Finder* stopCondition_ = nullptr;  // owned
    bool lastStepWasCall_ = false;
    bool runToFlag_ = false;
    bool internallyFrozen_ = false;
    bool locationValid_ = false;
    bool exiting_ = false;
    bool hidden_ = false;
};

#endif
