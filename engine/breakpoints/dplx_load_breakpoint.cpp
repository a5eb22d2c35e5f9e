/*
 * Sets one low-level breakpoint on the loading of a named library. The constructor does all the
 * work: it checks the name, searches for the library, installs even if the search fails, and
 * writes the resulting name back into the request.
 */
#include "engine/breakpoints/dplx_load_breakpoint.h"

#include "engine/language/usl_process.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "foundation/file_system.h"

DPLX_Load_Breakpoint::DPLX_Load_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id,
                                           DPLX_Breakpoint_Manager& collection)
    : DPLX_Breakpoint(wanted, id, collection, nullptr) {
    type_ = DPLX_Breakpoint_Specification::kLoadBreakpoint;
    if ((request_->attributes & DPLX_Breakpoint_Specification::kEnabled) != 0) state_ |= kEnabled;
    moduleName_ = FileName(request_->variableText);
    USL_Thread* thread = nullptr;
    // An id with no matching thread leaves the pointer null, just as a request without a thread
    // does.
    if (request_->threadId != 0) {
        if (DPLX_DU* unit = collection.process().threadManager().duById(static_cast<int>(request_->threadId)))
            thread = &unit->thread();
    }
    // The library name is used as given; the search only tells whether
    // the loader would find it now.
    const FileName name = moduleName_;
    if (name.text().length() == 0) {
        returnCode_ = kBadDllName;
        message_ = CUL_Message(268);
    } else {
        CUL_File_Name found;
        CUL_File_System* files = CUL_File_System::instance();
        if (files != nullptr) files->find_load_module(found, name);
        if (files == nullptr || found.text().length() == 0) {
            returnCode_ = kDllNotFound;
            message_ = CUL_Message(269);
        }
        USL_Breakpoint* low = addLoadBreakpoint(name, thread);
        // A failed installation replaces the not-found code and message 269, so 328 remains only
        // when the breakpoint is in place and waiting.
        if (low == nullptr) {
            returnCode_ = kError;
            message_ = CUL_Message();
        } else {
            moduleName_ = name.base();
            if (!isEnabled()) low->disable();
            addInstallation(low, nullptr);
        }
    }
    // After an installation the request holds the base name; after a failure it holds the name as
    // it was given.
    request_->variableText = moduleName_.text();
}

USL_Breakpoint* DPLX_Load_Breakpoint::addLoadBreakpoint(const FileName& name, USL_Thread* thread) {
    return manager_->process().languageProcess().add_load_breakpoint(name, thread, request_);
}

DPLX_Breakpoint* DPLX_Load_Breakpoint::clone(DPLX_Breakpoint_Manager& collection, int keepId) {
    return cloneAs<DPLX_Load_Breakpoint>(collection, keepId);
}
