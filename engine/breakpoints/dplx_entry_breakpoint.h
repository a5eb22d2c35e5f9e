// DPLX_Entry_Breakpoint: stops at the code of a function entry (every entry
// of that name, and each entry chained behind one), named by a request or
// given by the engine.
#ifndef ENGINE_BREAKPOINTS_DPLX_ENTRY_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_ENTRY_BREAKPOINT_H

#include "engine/breakpoints/dplx_location_breakpoint.h"

class DPLX_Entry_Breakpoint : public DPLX_Location_Breakpoint {
public:
    static constexpr int kInvalidPPid = 5;
    static constexpr int kBadEntryId = 321;

    // Takes the record over: the entry by id, else every entry of the name;
    // a deferred one waits for a module that has it.
    DPLX_Entry_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection);
    // An engine-made breakpoint at an entry: always enabled, never reported.
    DPLX_Entry_Breakpoint(int installationType, DPLX_Entry* entry, unsigned id, DPLX_Breakpoint_Manager& collection,
                          CUL_Condition* kickerCondition);

    DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) override;
    int offerModule(DPLX_Module* module) override;

    void installEntry(DPLX_Entry* entry);
    // From the last entry to the first.
    void installEntries(const List<DPLX_Entry*>& entries);

private:
    bool exactCase() const { return (request_->attributes & DPLX_Breakpoint_Specification::kExactCase) != 0; }
};

#endif
