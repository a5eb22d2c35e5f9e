// The operating system of the language services' tests: the scripted one of
// the doubles, made once.
#include "engine/language/tests/usl_doubles.h"

usl_double::System& usl_double::test_system() {
    static System* system = new System;
    return *system;
}

OperatingSystem& OperatingSystem::instance() { return usl_double::test_system(); }
