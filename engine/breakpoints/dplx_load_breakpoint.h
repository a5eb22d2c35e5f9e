// DPLX_Load_Breakpoint: stops the debuggee when a named shared library is
// loaded, through one low-level load breakpoint that counts every load
// against the request's from, to and every.
#ifndef ENGINE_BREAKPOINTS_DPLX_LOAD_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_LOAD_BREAKPOINT_H

#include "engine/breakpoints/dplx_breakpoint.h"
#include "foundation/file_name.h"

class DPLX_Load_Breakpoint : public DPLX_Breakpoint {
public:
    // Return codes.
    static constexpr int kDllNotFound = 328;
    static constexpr int kBadDllName = 324;
    static constexpr int kError = 1;

    // Takes the record over and installs the breakpoint; a library the
    // search path does not find yet leaves 328 with message 269, and the
    // breakpoint still waits for it.
    DPLX_Load_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection);

    DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) override;
    // The value passed in is left as it is.
    void installedAddress(Unsigned_Bits&, unsigned) const override {}
    EncodedString installationText(unsigned) const override { return EncodedString(); }

    const FileName& moduleName() const { return moduleName_; }

private:
    USL_Breakpoint* addLoadBreakpoint(const FileName& name, USL_Thread* thread);

    FileName moduleName_;
};

#endif
