// ProbeRun: evaluator_probe's --run mode in the test machine: the program
// started through the language services' launcher, stopped once at an
// address and then let run to its end; the call-stack entries of the
// stopped thread serve as the commands' contexts.
#ifndef EVALUATOR_TESTS_PROBE_RUN_H
#define EVALUATOR_TESTS_PROBE_RUN_H

#include <functional>

#include "engine/language/evaluator_plugin_types.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/tests/usl_stop_session.h"

// Set before anything asks for the operating system: the probe's own
// instance is then Linux's, else the scripted one of a fixture's data.
extern bool probeRunsProgram;

class ProbeRun {
public:
    // Runs file, calls atStop once at stop (on the dispatcher thread, the
    // frames valid meanwhile); 0 when the program ended.
    int run(const char* file, unsigned long long stop, const std::function<void()>& atStop) {
        usl_guest::Stop_Session session(stop, [&](USL_Thread& thread) {
            thread_ = &thread;
            atStop();
            thread_ = nullptr;
        });
        return session.run(file);
    }
    // Call-stack entry k's context of the stopped thread, or null.
    CONTEXT_INFO* frame(unsigned int k) const {
        if (thread_ == nullptr) return nullptr;
        LCCI_Call_Stack_Entry* entry = LCCI_Call_Stack::for_thread(*thread_).entry(k, nullptr);
        return entry != nullptr ? reinterpret_cast<CONTEXT_INFO*>(entry->context()) : nullptr;
    }

private:
    USL_Thread* thread_ = nullptr;
};

#endif
