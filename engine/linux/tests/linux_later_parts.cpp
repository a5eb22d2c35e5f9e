// Test-only definition of what a later part of the Linux process control
// makes: the C++ catch tracker. It does nothing.
#include "engine/linux/linux_catch_tracker.h"
#include "engine/linux/linux_thread.h"

LINUX_CatchTracker::LINUX_CatchTracker(LINUX_Thread& thread) : thread_(thread) {}
LINUX_CatchTracker::~LINUX_CatchTracker() = default;
void LINUX_CatchTracker::prepare() {}
void LINUX_CatchTracker::disarm() {}
