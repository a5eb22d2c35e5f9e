// A debuggee thread that is never asked anything: what the hit count of a
// breakpoint request record is handed.
#ifndef ENGINE_BREAKPOINTS_TESTS_NO_THREAD_H
#define ENGINE_BREAKPOINTS_TESTS_NO_THREAD_H

#include <cstdlib>

#include "engine/debuggee/dsl_thread.h"

namespace breakpoint_tests {

// Fills a DSL_Thread reference in tests. Each override ends the process through std::abort, so
// code that consults the thread stops the run at that very call and no made-up answer can steer a
// result. abort throws nothing, so a handler such as the fuzzer's catch of CUL_Exception cannot
// hide the call. If DSL_Thread gains a pure virtual method, it needs an override here too, or the
// class becomes abstract and can no longer be created.
class NoThread : public DSL_Thread {
public:
    void add_thread_event_handler(DSL_Thread_Event_Handler&) override { std::abort(); }
    void add_register_change_handler(DSL_Register_Change_Handler&) override { std::abort(); }
    int state() override { std::abort(); }
    // There is no context to refer to, and none is needed: std::abort does not return, so a method
    // with a result can do without a return statement.
    HSL_Machine_Expression_Context& expression_context() override { std::abort(); }
    int enabled() override { std::abort(); }
    DSL_Absolute_Location& location() override { std::abort(); }
    int execute_function(Unsigned_Bits, Unsigned_Bits, DSL_Function_Call_Handler&) override { std::abort(); }
    CUL_Status::Code disable() override { std::abort(); }
    CUL_Status::Code go() override { std::abort(); }
    // Overloads the plain go above. The override keyword makes the compiler compare the parameters
    // with the base, so a signature changed there fails to build here.
    CUL_Status::Code go(const List<DSL_Absolute_Location*>&) override { std::abort(); }
    const EncodedString& name() override { std::abort(); }
    int find_frame(const DSL_Absolute_Location&) override { std::abort(); }
    CUL_Status::Code step() override { std::abort(); }
    CUL_Status::Code step_instruction() override { std::abort(); }
    unsigned int frame_count() override { std::abort(); }
    int id() override { std::abort(); }
    DSL_Process& process() override { std::abort(); }
    CUL_Status::Code read_register(Bit_Pattern&, const HSL_Register&, int&) override { std::abort(); }
    void recreate_signal_state() override { std::abort(); }
    Unsigned_Bits reserved_address() override { std::abort(); }
    void remove_thread_event_handler(DSL_Thread_Event_Handler&) override { std::abort(); }
    void remove_register_change_handler(DSL_Register_Change_Handler&) override { std::abort(); }
    void restore_signal_state() override { std::abort(); }
    CUL_Status::Code jump_to(const DSL_Absolute_Location&) override { std::abort(); }
    CUL_Status::Code frame(Stack_Frame&, unsigned int) override { std::abort(); }
    CUL_Status::Code step_return(unsigned int) override { std::abort(); }
    CUL_Status::Code run_to(const List<DSL_Address_Range*>&, int, int, Step_Into_Stop_Finder*) override {
        std::abort();
    }
    CUL_Status::Code step_to_signal_handler() override { std::abort(); }
    CUL_Status::Code stop_for_command() override { std::abort(); }
    CUL_Status::Code enable() override { std::abort(); }
    int thread_static_base(DSL_Loaded_Module&) override { std::abort(); }
    CUL_Status::Code write_register(const Bit_Pattern&, const HSL_Register&) override { std::abort(); }
};

}  // namespace breakpoint_tests

#endif
