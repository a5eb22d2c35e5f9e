// The operating system of evaluator_probe: Linux when it runs a program in
// the test machine (--run), else the scripted one of the language services'
// tests, over a fixture's static data.
#include "engine/language/tests/usl_doubles.h"
#include "engine/linux/linux_operating_system.h"
#include "evaluator/tests/probe_run.h"

bool probeRunsProgram = false;

usl_double::System& usl_double::test_system() {
    static System* system = new System;
    return *system;
}

OperatingSystem& OperatingSystem::instance() {
    if (probeRunsProgram) return LINUX_OperatingSystem::linuxInstance();
    return usl_double::test_system();
}
