// DSL_Thread: one debuggee thread as the language services see it, its
// register manager, and the handlers that hear of its events and register
// changes. Thread commands answer a CUL_Status::Code: 0 started, 1 another
// command runs, 15 the location cannot hold a trap.
#ifndef ENGINE_DEBUGGEE_DSL_THREAD_H
#define ENGINE_DEBUGGEE_DSL_THREAD_H

#include "foundation/cul_status.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class Bit_Pattern;
class DSL_Absolute_Location;
class DSL_Address_Range;
class CUL_Message;
class DSL_Loaded_Module;
class DSL_Process;
class DSL_Thread;
class HSL_Machine_Expression_Context;
class HSL_Register;
class Special_Trap;
class Stack_Frame;
class Step_Into_Stop_Finder;

class DSL_Thread_Event_Handler {
public:
    enum Thread_Remove_Reason {
        kLeavesView = 0,  // detached or hidden; the thread goes on existing
        kEnded = 1,
    };
    enum Thread_Stop_Reason {
        kPlainStop = 0,
        kExec = 1,
        kFork = 2,
        kSignal = 3,
        kCountedHit = 4,  // a watchpoint or load trap
    };

    virtual void thread_removed(Thread_Remove_Reason reason) = 0;
    // The value is the thread's signal value for the event.
    virtual void special_trap_hit(const Special_Trap& trap, int value) = 0;
    virtual void thread_stopped(Thread_Stop_Reason reason) = 0;
    // Delivered only to the register-change handlers.
    virtual void register_changed(DSL_Thread& thread, const HSL_Register& reg) = 0;
    virtual ~DSL_Thread_Event_Handler() = default;
};

// Hears how a function called in the debuggee on a thread's behalf went.
class DSL_Function_Call_Handler {
public:
    virtual void function_call_failed(const CUL_Message& message) = 0;
    virtual void function_call_ended() = 0;
    virtual ~DSL_Function_Call_Handler() = default;
};

class DSL_Register_Change_Handler {
public:
    virtual void register_changed(DSL_Thread& thread, const HSL_Register& reg) = 0;
    virtual ~DSL_Register_Change_Handler() = default;
};

class Register_Manager {
public:
    virtual CUL_Status::Code read(const HSL_Register& reg, Bit_Pattern& value, int& status) = 0;
    virtual CUL_Status::Code write(const HSL_Register& reg, const Bit_Pattern& value) = 0;
    virtual CUL_Status::Code save_all() { return kNoStack; }
    virtual CUL_Status::Code restore_all() { return kNoStack; }
    virtual ~Register_Manager() = default;

private:
    static constexpr CUL_Status::Code kNoStack = 13;
};

class DSL_Thread {
public:
    virtual void add_thread_event_handler(DSL_Thread_Event_Handler& handler) = 0;
    virtual void add_register_change_handler(DSL_Register_Change_Handler& handler) = 0;
    // 2 stopped, 4 removed, 5 hidden system thread, 6 in a system call, 7 running.
    virtual int state() = 0;
    virtual HSL_Machine_Expression_Context& expression_context() = 0;
    virtual int enabled() = 0;
    virtual DSL_Absolute_Location& location() = 0;
    // 1 failed at once, 2 started, 3 failed after the registers were restored.
    virtual int execute_function(Unsigned_Bits function, Unsigned_Bits value, DSL_Function_Call_Handler& handler) = 0;
    virtual CUL_Status::Code disable() = 0;
    virtual CUL_Status::Code go() = 0;
    virtual CUL_Status::Code go(const List<DSL_Absolute_Location*>& stopLocations) = 0;
    virtual const EncodedString& name() = 0;
    // 1 when the location lies in the stack area of a frame.
    virtual int find_frame(const DSL_Absolute_Location& location) = 0;
    virtual CUL_Status::Code step() = 0;
    virtual CUL_Status::Code step_instruction() = 0;
    virtual unsigned int frame_count() = 0;
    virtual int id() = 0;
    virtual DSL_Process& process() = 0;
    virtual CUL_Status::Code read_register(Bit_Pattern& value, const HSL_Register& reg, int& status) = 0;
    virtual void recreate_signal_state() = 0;
    virtual Unsigned_Bits reserved_address() = 0;
    virtual void remove_thread_event_handler(DSL_Thread_Event_Handler& handler) = 0;
    virtual void remove_register_change_handler(DSL_Register_Change_Handler& handler) = 0;
    virtual void restore_signal_state() = 0;
    virtual CUL_Status::Code jump_to(const DSL_Absolute_Location& location) = 0;
    // 13 when no stack can be built.
    virtual CUL_Status::Code frame(Stack_Frame& out, unsigned int index) = 0;
    virtual CUL_Status::Code step_return(unsigned int frames) = 0;
    // The thread takes the stop condition over.
    virtual CUL_Status::Code run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                                    Step_Into_Stop_Finder* stopCondition) = 0;
    virtual CUL_Status::Code step_to_signal_handler() = 0;
    virtual CUL_Status::Code stop_for_command() = 0;
    virtual CUL_Status::Code enable() = 0;
    virtual int thread_static_base(DSL_Loaded_Module& module) = 0;
    virtual CUL_Status::Code write_register(const Bit_Pattern& value, const HSL_Register& reg) = 0;
    virtual ~DSL_Thread() = default;
};

#endif
