// DPLX_Line_Breakpoint: stops at the code of a source line, found by the
// file, part and module names of the request in every part built from the
// file; one relocatable installation per function holding the line's code.
#ifndef ENGINE_BREAKPOINTS_DPLX_LINE_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_LINE_BREAKPOINT_H

#include "engine/breakpoints/dplx_location_breakpoint.h"

class CUL_Relocatable_Location;

class DPLX_Line_Breakpoint : public DPLX_Location_Breakpoint {
public:
    static constexpr int kError = 1;
    static constexpr int kInvalidPPid = 5;
    static constexpr int kFileNotFound = 7;
    static constexpr int kBadLineNum = 306;

    // Takes the record over and installs in the parts it names; deferred
    // requests wait for their module.
    DPLX_Line_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection);

    DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) override;
    int offerModule(DPLX_Module* module) override;
    int resolveByNames();
    // The number of installations made in the part.
    int installInPart(DPLX_Part* part);

private:
    // Installs at a code location of the line; null when nothing was recorded.
    USL_Breakpoint* installAtCode(const CUL_Relocatable_Location& location);
};

#endif
