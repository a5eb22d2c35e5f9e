/*
 * Holds what breakpoints on code locations have in common, from installation to the decision at a
 * hit. A new low-level breakpoint passes through addBreakpointPostProcess, which ties it to a
 * part, records it in installations_ and works out its view record. viewsChanged rebuilds those
 * records when a part's views change, and fillNames brings the request's names in line with the
 * first record. At a hit, shouldStop weighs the condition text, the request and the kicker
 * condition in that order.
 */
#include "engine/breakpoints/dplx_location_breakpoint.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/trace.h"

namespace {
const char kPostProcess[] = "USL_Breakpoint* DPLX_Location_Breakpoint::addBreakpointPostProcess(USL_Breakpoint*)";
}

// The process is given a private copy of the location, which stays alive until the post-processing
// is done and is deleted here. Kicker breakpoints are added without a thread, others with the one
// resolveThread found.
USL_Breakpoint* DPLX_Location_Breakpoint::installAt(const DSL_Absolute_Location& location) {
    DSL_Absolute_Location* copy = location.clone();
    USL_Process& process = manager_->process().languageProcess();
    USL_Breakpoint* made = kickerCondition_ != nullptr
                               ? process.add_absolute_breakpoint(*copy, this)
                               : process.add_thread_absolute_breakpoint(*copy, uslThread_, nullptr, this);
    USL_Breakpoint* answer = addBreakpointPostProcess(made);
    delete copy;
    return answer;
}

USL_Breakpoint* DPLX_Location_Breakpoint::addBreakpointPostProcess(USL_Breakpoint* breakpoint) {
    // Failure is assumed first, so each early return below reports 1. The code becomes 0 only once
    // a part is found.
    returnCode_ = 1;
    if (breakpoint == nullptr) return nullptr;
    USL_Location_Breakpoint* location = breakpoint->as_location_breakpoint();
    if (location == nullptr) {
        traceError(kPostProcess, __LINE__, "The associated USL breakpoint is not a USL_Location_Breakpoint!!");
        return nullptr;
    }
    if (location->absolute_location() == nullptr) {
        traceError(kPostProcess, __LINE__, "The associated USL breakpoint has no location!!");
        return nullptr;
    }
    DPLX_Part* part = manager_->process().partManager().partAt(*location->absolute_location(), 1);
    if (part == nullptr) {
        traceError(kPostProcess, __LINE__, "Cannot find a part for the USL_Location_Breakpoint at location 0x%llx",
                   static_cast<unsigned long long>(location->absolute_location()->address().value()));
        // Without a part the breakpoint cannot be recorded, so it is taken out of the process
        // again. The pointer must not be used after this.
        breakpoint->process().remove_breakpoint(breakpoint);
        return nullptr;
    }
    returnCode_ = 0;
    installations_.append(Installation{breakpoint, part});
    // Record 0 may be a mere placeholder holding the requested line. The first known position
    // overwrites it and updates the names; later ones are appended. Two installations with known
    // positions thus end with two records, not three.
    const bool firstKnown = viewRecords_.count() != 0 && viewRecords_[0].isKnown();
    if (part->sourceViewCount() != 0 || !firstKnown) {
        Std_View record;
        if (computeViewRecord(installations_.count() - 1, record, part->disassemblyIfMade() != nullptr ? 3 : 0)) {
            if (firstKnown) {
                viewRecords_.append(record);
            } else {
                if (viewRecords_.count() == 0) viewRecords_.append(record);
                viewRecords_[0] = record;
                fillNames();
            }
        }
    }
    // A low-level breakpoint made while this one is disabled has to be switched off too, or it
    // would still be active in the process.
    if (!isEnabled()) breakpoint->disable();
    breakpoint->add_listener(*this);
    breakpointInstalled(*breakpoint);
    return breakpoint;
}

// Gives false for an index out of range, a missing part or location, or an unknown position. In
// the last case out has already been overwritten, so callers must go by the result.
bool DPLX_Location_Breakpoint::computeViewRecord(unsigned index, Std_View& out, int selector) const {
    if (index >= installations_.count() || installations_[index].part == nullptr) return false;
    USL_Location_Breakpoint* location = installations_[index].breakpoint->as_location_breakpoint();
    if (location == nullptr || location->absolute_location() == nullptr) return false;
    out = installations_[index].part->contextForLocation(selector, *location->absolute_location());
    return out.isKnown();
}

// True with a null uslThread_ means that the request names no thread. False means the named thread
// does not exist: the request becomes deferred, and record 0 shows the wanted line and thread id
// in the meantime.
bool DPLX_Location_Breakpoint::resolveThread() {
    uslThread_ = nullptr;
    if (request_->threadId == 0) return true;
    if (DPLX_DU* unit = manager_->process().threadManager().duById(static_cast<int>(request_->threadId))) {
        uslThread_ = &unit->thread();
        return true;
    }
    attributes_ = kDefer;
    if (viewRecords_.count() == 0) viewRecords_.append(Std_View());
    viewRecords_[0].sourceLine = request_->context.line;
    viewRecords_[0].zero = request_->threadId;
    return false;
}

// Accepts a module at most once, so offering it again cannot install twice. A module refused for
// its name is not recorded.
bool DPLX_Location_Breakpoint::acceptModule(DPLX_Module* module) {
    for (DPLX_Module* tried : modulesTried_)
        if (tried == module) return false;
    const FileName& wanted = request_->moduleName;
    // An empty name fits every module. A name equal to its own base, such as libx.so, also fits a
    // module displayed as /usr/lib/libx.so, while a name with a directory must match the display
    // name or loaded name in full.
    if (wanted.text().length() != 0 && !(module->displayName() == wanted) && !(module->loadedName() == wanted) &&
        !(wanted.base() == wanted && module->displayName().base() == wanted))
        return false;
    modulesTried_.append(module);
    return true;
}

// Names without their flag are blanked even when nothing is installed. Flagged names are replaced
// only once there is an installation to take them from, so a waiting request keeps the names it
// needs for matching modules.
void DPLX_Location_Breakpoint::fillNames() {
    if ((nameFlags_ & kKeepEntry) == 0) chosenEntry_ = nullptr;
    if ((nameFlags_ & kModuleName) == 0) request_->moduleName = FileName();
    if ((nameFlags_ & kPartName) == 0) request_->partName = FileName();
    if ((nameFlags_ & kFileName) == 0) request_->fileName = FileName();
    if ((nameFlags_ & (kModuleName | kPartName | kFileName)) == 0 || installations_.count() == 0) return;
    if (viewRecords_.count() == 0) viewRecords_.append(Std_View());
    installedPart_ = manager_->process().partManager().partById(viewRecords_[0].partId);
    // No view position yet (the part's source list is not made): the part
    // of the first installation.
    if (installedPart_ == nullptr) installedPart_ = installations_[0].part;
    if (installedPart_ == nullptr) return;
    if ((nameFlags_ & kModuleName) != 0 && installedPart_->module() != nullptr)
        request_->moduleName = installedPart_->module()->displayName().base();
    if ((nameFlags_ & kPartName) != 0) request_->partName = installedPart_->name().base();
    // The file name is replaced only if the view exists and has a name; otherwise the requested
    // one stays.
    if ((nameFlags_ & kFileName) != 0 && viewRecords_[0].fileNumber != 0) {
        DPLX_Source_View* view = installedPart_->sourceView(static_cast<int>(viewRecords_[0].fileNumber));
        if (view != nullptr && view->fileName().text().length() != 0) request_->fileName = view->fileName().base();
    }
}

void DPLX_Location_Breakpoint::viewsChanged(DPLX_Part* part, int kind) {
    bool changed = false;
    // Counting down keeps the remaining indexes valid while records are removed. The part's new
    // records go to the end of the list, so record 0, from which fillNames takes the part, may
    // afterwards belong to another part.
    for (unsigned v = viewRecords_.count(); v-- > 0;) {
        if (viewRecords_[v].partId != part->id()) continue;
        viewRecords_.remove(v);
        changed = true;
    }
    const int selector = kind == 1 ? 0 : kind == 2 ? 2 : 1;
    for (unsigned i = installations_.count(); i-- > 0;) {
        if (installations_[i].part != part) continue;
        Std_View record;
        if (!computeViewRecord(i, record, selector)) continue;
        viewRecords_.append(record);
        changed = true;
    }
    if (!changed) return;
    // A part that loses its last known position would leave the list empty, so an unknown record
    // is put in for code that reads record 0.
    if (viewRecords_.count() == 0) viewRecords_.append(Std_View());
    pendingChange_ = 1;
    markChanged();
    manager_->report(this);
}

// Either condition can end the breakpoint. Run-to breakpoints that share one DPLX_KickerRunToOnce
// expire together as soon as it has fired.
bool DPLX_Location_Breakpoint::isExpired() const {
    return request_->is_finished() || (kickerCondition_ != nullptr && kickerCondition_->is_finished());
}

bool DPLX_Location_Breakpoint::shouldStop(DSL_Thread& thread, USL_Location_Breakpoint& breakpoint) {
    if (isExpired()) return false;
    if (request_->conditionText.length() != 0) {
        // The list of tried breakpoints is needed because a failed build leaves condition() null.
        // Without it, the expression would be built again at every hit.
        bool tried = false;
        for (const USL_Breakpoint* done : conditionsBuilt_)
            if (done == &breakpoint) tried = true;
        if (!tried && breakpoint.condition() == nullptr && breakpoint.absolute_location() != nullptr) {
            // Built once per installation, in the context of the hit address.
            conditionsBuilt_.append(&breakpoint);
            DPLX_Process& process = manager_->process();
            DPLX_Part* part = process.partManager().partAt(*breakpoint.absolute_location(), 0);
            if (part != nullptr) {
                const Std_View here = part->contextForLocation(3, *breakpoint.absolute_location());
                Std_Context context;
                context.partId = part->id();
                // The expression is read in the scope of the source line when the hit address has
                // one. Otherwise the context falls back to the line in the disassembly.
                if (here.fileNumber != 0 && here.sourceLine != 0) {
                    context.view = 1;
                    context.fileNumber = here.fileNumber;
                    context.line = here.sourceLine;
                } else {
                    context.view = 2;
                    context.fileNumber = 1;
                    context.line = here.disassemblyLine;
                }
                chosenEntry_ = part->entryAtLocation(*breakpoint.absolute_location());
                unsigned duId = request_->conditionThread;
                // A condition without a thread of its own uses the current one; with no current
                // thread the id stays 0.
                if (duId == 0 && process.threadManager().currentDU() != nullptr)
                    duId = static_cast<unsigned>(process.threadManager().currentDU()->id());
                int rc = 0;
                unsigned entryId = 0;
                LCC_Expression* condition = process.expressionManager().makeContext(
                    rc, context, duId, request_->conditionText, entryId, message_, nullptr);
                // One the evaluator cannot build leaves the breakpoint
                // without a condition; its message stays.
                if (condition != nullptr) breakpoint.set_condition(condition);
            }
        }
        if (breakpoint.condition_true(&thread) == 0) return false;
    }
    // The request is asked only about hits whose condition text held, and the kicker condition
    // only after the request agreed. Changing the order would change which hits each of them sees.
    if (!request_->is_true(thread)) return false;
    // A kicker breakpoint stops only where its own condition holds.
    return kickerCondition_ == nullptr || kickerCondition_->is_true(thread);
}
