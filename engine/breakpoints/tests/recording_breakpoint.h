// A breakpoint kind for tests: no installation of its own unless given one;
// records the modules offered to it and the views its parts gain.
#ifndef ENGINE_BREAKPOINTS_TESTS_RECORDING_BREAKPOINT_H
#define ENGINE_BREAKPOINTS_TESTS_RECORDING_BREAKPOINT_H

#include <string>
#include <vector>

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"

namespace breakpoint_tests {

struct Notice {
    std::string what;
    const void* object;
    int kind;
};

class RecordingBreakpoint : public DPLX_Breakpoint {
public:
    // The record's type, 1 (address) for 0; enabled when the record asks.
    RecordingBreakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id, DPLX_Breakpoint_Manager& collection,
                        int installationType = kRequest)
        : DPLX_Breakpoint(wanted, id, collection, nullptr) {
        type_ = wanted->type != 0 ? wanted->type : DPLX_Breakpoint_Specification::kAddressBreakpoint;
        installationType_ = installationType;
        if ((wanted->attributes & DPLX_Breakpoint_Specification::kEnabled) != 0) state_ |= kEnabled;
    }
    DPLX_Breakpoint* clone(DPLX_Breakpoint_Manager& collection, int keepId) override {
        DPLX_Breakpoint* made = cloneAs<RecordingBreakpoint>(collection, keepId);
        static_cast<RecordingBreakpoint*>(made)->installationType_ = installationType_;
        return made;
    }
    int offerModule(DPLX_Module* module) override {
        notices().push_back({"offerModule", module, 0});
        return 1;
    }
    void viewsChanged(DPLX_Part* part, int kind) override { notices().push_back({"viewsChanged", part, kind}); }
    // Keeps a low-level breakpoint as an installation.
    void install(USL_Breakpoint* breakpoint, DPLX_Part* part = nullptr) { addInstallation(breakpoint, part); }
    void setViews(const List<Std_View>& records) { viewRecords_ = records; }
    void setAttributes(unsigned short attributes) { attributes_ = attributes; }

    static std::vector<Notice>& notices() {
        static std::vector<Notice> recorded;
        return recorded;
    }
};

}  // namespace breakpoint_tests

#endif
