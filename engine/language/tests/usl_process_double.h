// A test-only definition of the process class: the module tests need an
// owner to hand to a module and nothing else of it.
#ifndef ENGINE_LANGUAGE_TESTS_USL_PROCESS_DOUBLE_H
#define ENGINE_LANGUAGE_TESTS_USL_PROCESS_DOUBLE_H

#include "engine/language/usl_process.h"

class USL_Process {
public:
    USL_Process() = default;
};

#endif
