// DPLX_Location_Breakpoint: the part of every breakpoint that stops at code
// addresses: its low-level location breakpoints with their parts, their view
// positions, the names filled back into the request, and the hit decision.
#ifndef ENGINE_BREAKPOINTS_DPLX_LOCATION_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_DPLX_LOCATION_BREAKPOINT_H

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/language/usl_breakpoint.h"

class DSL_Absolute_Location;
class USL_Thread;

class DPLX_Location_Breakpoint : public DPLX_Breakpoint, public USL_Breakpoint_Hit_Handler {
public:
    // nameFlags
    static constexpr unsigned kKeepEntry = 0x80000000u;
    static constexpr unsigned kModuleName = 0x40000000u;
    static constexpr unsigned kPartName = 0x20000000u;
    static constexpr unsigned kFileName = 0x10000000u;

    // Installs at a copy of the location; null when nothing was recorded.
    USL_Breakpoint* installAt(const DSL_Absolute_Location& location);
    // Records a new installation in the part holding it; null (and the
    // low-level breakpoint removed) when there is none.
    USL_Breakpoint* addBreakpointPostProcess(USL_Breakpoint* breakpoint);
    // False while the unit the breakpoint is limited to does not exist.
    bool resolveThread();
    // A module not tried before whose name the request names (any without).
    bool acceptModule(DPLX_Module* module);
    void fillNames();

    void viewsChanged(DPLX_Part* part, int kind) override;
    void afterInstall(USL_Breakpoint&) override { fillNames(); }

    // The hit decision: past `to`, no stop; then the condition, built once
    // at the first hit; only hits where it holds are counted.
    virtual bool isExpired() const;
    virtual bool shouldStop(DSL_Thread& thread, USL_Location_Breakpoint& breakpoint);
    int is_disowned() override { return isExpired() ? 1 : 0; }
    int is_hit(DSL_Thread& thread, USL_Location_Breakpoint& breakpoint) override {
        return shouldStop(thread, breakpoint) ? 1 : 0;
    }

    unsigned nameFlags() const { return nameFlags_; }
    USL_Thread* uslThread() const { return uslThread_; }

protected:
    DPLX_Location_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection,
                             CUL_Condition* kickerCondition)
        : DPLX_Breakpoint(wanted, id, collection, kickerCondition) {}
    // The view record of installation index at selector; false when unknown.
    bool computeViewRecord(unsigned index, Std_View& out, int selector) const;

    USL_Thread* uslThread_ = nullptr;
    List<DPLX_Module*> modulesTried_;
    // Installations whose condition was built (or could not be).
    List<const USL_Breakpoint*> conditionsBuilt_;
    unsigned nameFlags_ = 0;
};

#endif
