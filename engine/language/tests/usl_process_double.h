// A USL_Process over a process double with nothing loaded: the owner the
// module tests hand to a module. Ends the process when it goes.
#ifndef ENGINE_LANGUAGE_TESTS_USL_PROCESS_DOUBLE_H
#define ENGINE_LANGUAGE_TESTS_USL_PROCESS_DOUBLE_H

#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_process.h"

class USL_Process_Double {
public:
    USL_Process_Double() : process_(new USL_Process(dsl_, nullptr)) {}
    ~USL_Process_Double() { dsl_.removed(DSL_Process_Event_Handler::kEnded); }
    USL_Process_Double(const USL_Process_Double&) = delete;
    USL_Process_Double& operator=(const USL_Process_Double&) = delete;

    operator USL_Process&() { return *process_; }

private:
    usl_double::Process dsl_{"/fixture/program"};
    USL_Process* process_;
};

#endif
