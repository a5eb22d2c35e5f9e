// Thread: the processor- and system-independent part of a debuggee thread.
// It keeps the thread's state, its current instruction address and location,
// its handlers and the state of the command it runs; the platform's thread
// supplies everything that needs the system or the processor.
#ifndef ENGINE_DEBUGGEE_THREAD_H
#define ENGINE_DEBUGGEE_THREAD_H

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/notice_list.h"
#include "ppc/hsl_machine_expression_context.h"

class Command;
class HSL_Disassembler;
class HSL_Instruction;
class CUL_Message;
class Process;
class Signal_Event;
class Special_Trap_Table;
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
    const EncodedString& name() override { return name_; }
    int find_frame(const DSL_Absolute_Location& location) override;
    unsigned int frame_count() override;
    int id() override { return id_; }
    DSL_Process& process() override;
    CUL_Status::Code read_register(Bit_Pattern& value, const HSL_Register& reg, int& status) override;
    void remove_thread_event_handler(DSL_Thread_Event_Handler& handler) override;
    void remove_register_change_handler(DSL_Register_Change_Handler& handler) override;
    // Refused (1) for a location of another address space or while the
    // thread is exiting; else the thread stops at the location.
    CUL_Status::Code jump_to(const DSL_Absolute_Location& location) override;
    int thread_static_base(DSL_Loaded_Module&) override { return 0; }
    CUL_Status::Code write_register(const Bit_Pattern& value, const HSL_Register& reg) override;

    // The instruction at the address, decoded with the previous one as
    // context (may be null), or null when the memory cannot be read; the
    // caller deletes it.
    virtual HSL_Instruction* instruction_at(const Unsigned_Bits& address, const HSL_Instruction* previous);
    // The processor plug-in's disassembler.
    virtual HSL_Disassembler& disassembler();
    virtual bool skips_failsafe() { return false; }
    // The value the signal reaction passes to the handlers.
    virtual bool signal_value(const Signal_Event&) { return false; }
    // Freezes every other thread that may run and is neither exiting nor
    // hidden, and marks it as frozen by the engine.
    virtual void internally_freeze_threads();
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
    // Hidden only while the HIDE_SYSTEM_THREADS setting is on.
    virtual void hide_as_system_thread();
    virtual void show_again();
    virtual Register_Manager& register_manager() = 0;
    // Reads the current instruction address and rebuilds the location
    // (set_current_address).
    virtual void system_read_location() = 0;
    virtual void system_go() = 0;
    virtual void system_invalidate_current_location() {}
    virtual void command_started() {}
    // Records the signal for delivery.
    virtual void note_signal(const Signal_Event&) {}
    virtual void system_set_location(const Unsigned_Bits& address) = 0;
    virtual void system_watchpoint_continue(const Command& command) = 0;
    // The thread that runs commands for this one.
    virtual Thread* command_thread() { return this; }

    // The current instruction address, read from the registers when the
    // location is not up to date.
    Unsigned_Bits current_address();
    void set_location(const Unsigned_Bits& address);
    // True when there are other threads and every one of them is disabled.
    bool all_others_disabled();
    // Tells the handlers and deletes the thread.
    void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason);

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
    bool internallyFrozen_ = false;
    bool locationValid_ = false;
    bool exiting_ = false;
    bool hidden_ = false;
};

#endif
