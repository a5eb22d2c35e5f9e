// OperatingSystem::instance() of the engine: the Linux operating system. In a
// file of its own, so that programs with a test operating system of their
// own do not pull a second definition out of the library.
#include "engine/linux/linux_operating_system.h"

OperatingSystem& OperatingSystem::instance() { return LINUX_OperatingSystem::linuxInstance(); }
