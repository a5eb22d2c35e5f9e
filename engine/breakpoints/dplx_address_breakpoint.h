// DPLX_Address_Breakpoint: stops at the code address an expression of the
// request evaluates to.
#ifndef ENGINE_BREAKPOINTS_DPLX_ADDRESS_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_ADDRESS_BREAKPOINT_H

#include "engine/breakpoints/dplx_location_breakpoint.h"

class DPLX_Address_Breakpoint : public DPLX_Location_Breakpoint {
public:
    static constexpr int kBadAddress = 315;

    // Takes the record over; the address text is evaluated for the current
    // unit and becomes the address the evaluation gave. 315 when it does
    // not evaluate or no location can be made.
    DPLX_Address_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection);

    // An engine-made breakpoint at a code address: always enabled, never
    // reported.
    DPLX_Address_Breakpoint(int installationType, const DSL_Absolute_Location& address, unsigned id,
                            DPLX_Breakpoint_Manager& collection, CUL_Condition* kickerCondition);

    DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) override;
};

#endif
