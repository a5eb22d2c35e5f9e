/*
 * Describes the engine for Linux on PowerPC. The constructor adjusts the capability words set up
 * by the base class, and most overrides return constants from the tables here. Only
 * buildExceptionList works with live data, filtering the operating system's special traps.
 */
#include "engine/session/linux_engine_ppc.h"

#include <sys/stat.h>

#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/special_trap.h"

namespace {

const DPLX_Engine::ProcessDetailColumn kProcessColumns[] = {
    {122, 0, 0, 2},
    {123, 2, 0, 1},
    {124, 3, 0, 2},
};

const DPLX_Engine::StackDetailColumn kStackColumns[] = {
    {128, 0, 0, 1, 0}, {129, 1, 1, 1, 1}, {130, 2, 1, 1, 1}, {131, 3, 2, 2, 0},
    {132, 4, 0, 0, 0}, {266, 5, 0, 0, 0}, {267, 6, 0, 0, 0}, {135, 7, 0, 2, 0},
};

}  // namespace

LINUX_EnginePPC::LINUX_EnginePPC(const char* ppc64Marker) : DPLX_Engine(10, 5) {
    struct stat st;
    // A null marker skips the probe, and a failing stat keeps the subtype.
    if (ppc64Marker != nullptr && stat(ppc64Marker, &st) == 0) subtype = 6;
    // The AND masks only clear bits and the OR only sets them (23 to 27), so the other bits stay
    // as they were.
    words[kStorageWord] &= 0x9FE01FDFu;
    words[kGeneralFunctionWord] &= 0xF7FFFFFFu;
    words[kFileWord] |= 0x0F800000u;
    words[kBreakpointWord] &= 0xF7F03FFFu;
}

LINUX_EnginePPC::~LINUX_EnginePPC() = default;

// The operating system's special traps that allow a choice of states; their
// stop words are appended behind any earlier ones.
void LINUX_EnginePPC::buildExceptionList() {
    exceptions = OperatingSystem::instance().signals();
    // Counting down keeps the indexes still to visit valid after a remove.
    for (unsigned i = exceptions.count(); i-- > 0;)
        if (exceptions[i]->allowed_states().count() < 2) exceptions.remove(i);
    for (Special_Trap* trap : exceptions) exceptionStops.append(trap->default_state() != 2 ? 1u : 0u);
}

int LINUX_EnginePPC::processDetailColumnCount() { return 3; }
const DPLX_Engine::ProcessDetailColumn* LINUX_EnginePPC::processDetailColumns() { return kProcessColumns; }
// Must equal the number of rows in kStackColumns.
int LINUX_EnginePPC::stackDetailColumnCount() { return 8; }
const DPLX_Engine::StackDetailColumn* LINUX_EnginePPC::stackDetailColumns() { return kStackColumns; }

// Refuses styles 11, 12 and 13 only.
bool LINUX_EnginePPC::storageContentStyleSupported(unsigned style) { return style < 11 || style > 13; }

int LINUX_EnginePPC::reserved31() { return 0; }
