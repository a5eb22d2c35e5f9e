#include "engine/session/linux_engine_ppc.h"

#include <sys/stat.h>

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
    if (ppc64Marker != nullptr && stat(ppc64Marker, &st) == 0) subtype = 6;
    words[kStorageWord] &= 0x9FE01FDFu;
    words[kGeneralFunctionWord] &= 0xF7FFFFFFu;
    words[kFileWord] |= 0x0F800000u;
    words[kBreakpointWord] &= 0xF7F03FFFu;
}

LINUX_EnginePPC::~LINUX_EnginePPC() = default;

// The exception list comes from the operating-system layer's special traps;
// without that layer there is none to offer.
void LINUX_EnginePPC::buildExceptionList() {}

int LINUX_EnginePPC::processDetailColumnCount() { return 3; }
const DPLX_Engine::ProcessDetailColumn* LINUX_EnginePPC::processDetailColumns() { return kProcessColumns; }
int LINUX_EnginePPC::stackDetailColumnCount() { return 8; }
const DPLX_Engine::StackDetailColumn* LINUX_EnginePPC::stackDetailColumns() { return kStackColumns; }

bool LINUX_EnginePPC::storageContentStyleSupported(unsigned style) { return style < 11 || style > 13; }

int LINUX_EnginePPC::reserved31() { return 0; }
