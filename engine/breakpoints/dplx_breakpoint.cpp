/*
 * Ties one breakpoint of the user interface to the low-level breakpoints that carry it out. Their
 * notices arrive here and are turned into state bits, attribute bits and a pending mark, which the
 * manager uses when it reports. When the last installation is deleted from below, the breakpoint
 * has itself reported and destroyed through the manager. When the removal starts from above, the
 * installations are detached first so that no notice returns.
 */
#include "engine/breakpoints/dplx_breakpoint.h"

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_session.h"

DPLX_Breakpoint::DPLX_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id,
                                 DPLX_Breakpoint_Manager& collection, CUL_Condition* kickerCondition)
    : request_(wanted), manager_(&collection), kickerCondition_(kickerCondition), id_(id) {
    Std_View first;
    first.zero = request_->threadId;
    viewRecords_.append(first);
}

DPLX_Breakpoint::~DPLX_Breakpoint() {
    // When the manager destroys a breakpoint it has already left the list, so take_out finds
    // nothing to remove or report. A direct delete of a listed breakpoint without installations is
    // taken out and reported there.
    if (installations_.count() != 0)
        removeInstallations();
    else
        manager_->take_out(this);
    // A report still pending must not outlive the breakpoint.
    manager_->session().commandProcessor().forgetBreakpointChange(this);
    delete request_;
}

void DPLX_Breakpoint::addInstallation(USL_Breakpoint* breakpoint, DPLX_Part* part) {
    // Recorded before listening starts, so no notice can come from a breakpoint the list does not
    // hold.
    installations_.append(Installation{breakpoint, part});
    breakpoint->add_listener(*this);
}

void DPLX_Breakpoint::breakpointDisabled(USL_Breakpoint& breakpoint) {
    // The word is rebuilt, not masked, so kNew and kDeleted drop out: 0x5800 becomes 0x1800, and
    // 0x4800 becomes 0x0800.
    state_ = isEnabled() ? (kEnabled | kChanged) : kChanged;
    // No longer planted: the entry and part are forgotten and kDefer marks the breakpoint as
    // waiting.
    if (breakpoint.not_installed()) {
        chosenEntry_ = nullptr;
        installedPart_ = nullptr;
        attributes_ = kDefer;
    }
    pendingChange_ = 1;
}

void DPLX_Breakpoint::breakpointHit(USL_Breakpoint&) { manager_->breakpoint_hit(this); }

void DPLX_Breakpoint::breakpointInstalled(USL_Breakpoint& breakpoint) {
    // A nonzero old word, such as kDefer, means the user interface was shown a waiting breakpoint,
    // so the change is marked. The word is cleared before afterInstall, which may set bits of its
    // own.
    const unsigned short kept = attributes_;
    attributes_ = 0;
    afterInstall(breakpoint);
    if (kept != 0) {
        pendingChange_ = 1;
        state_ |= kChanged;
    }
}

void DPLX_Breakpoint::breakpointDeleted(USL_Breakpoint& breakpoint) {
    pendingChange_ = 1;
    state_ |= kChanged;
    // Walks backwards because a removal shifts the later entries down.
    for (unsigned i = installations_.count(); i-- > 0;) {
        if (installations_[i].breakpoint != &breakpoint) continue;
        // The views of that part go with the installation; load and storage-change breakpoints
        // have no part.
        if (DPLX_Part* part = installations_[i].part) {
            for (unsigned v = viewRecords_.count(); v-- > 0;)
                if (viewRecords_[v].partId == part->id()) viewRecords_.remove(v);
        }
        installations_.remove(i);
    }
    if (viewRecords_.count() == 0) viewRecords_.append(Std_View());
    // Others remain, so the breakpoint lives on and is only reported as changed.
    if (installations_.count() != 0) {
        manager_->report(this);
        return;
    }
    viewRecords_.removeAll();
    viewRecords_.append(Std_View());
    state_ |= kDeleted;
    manager_->report(this);
    // unlink deletes this object, so nothing after it may touch a member.
    manager_->unlink(this);
}

void DPLX_Breakpoint::installedAddress(Unsigned_Bits& address, unsigned index) const {
    if (index >= installations_.count()) return;
    USL_Location_Breakpoint* location = installations_[index].breakpoint->as_location_breakpoint();
    if (location != nullptr && location->absolute_location() != nullptr)
        address = location->absolute_location()->address();
}

EncodedString DPLX_Breakpoint::installationText(unsigned index) const {
    EncodedString text;
    if (index >= installations_.count()) return text;
    USL_Location_Breakpoint* location = installations_[index].breakpoint->as_location_breakpoint();
    if (location != nullptr && location->absolute_location() != nullptr) location->absolute_location()->text(text);
    return text;
}

unsigned DPLX_Breakpoint::firstWatchLength() const {
    if (installations_.count() == 0) return 0;
    USL_Watch_Breakpoint* watch = installations_[0].breakpoint->as_watch_breakpoint();
    // A zero or negative length gives 0; a plain cast would turn -1 into a huge count.
    return watch != nullptr && watch->length() > 0 ? static_cast<unsigned>(watch->length()) : 0;
}

int DPLX_Breakpoint::offerModule(DPLX_Module*) { return 1; }

void DPLX_Breakpoint::viewsChanged(DPLX_Part*, int) {}

void DPLX_Breakpoint::afterInstall(USL_Breakpoint&) {}

int DPLX_Breakpoint::disable() {
    if (!isEnabled()) return 0;
    // Cleared before the loop, so a changed notice that arrives during it finds the breakpoint
    // disabled and keeps it so.
    state_ = kChanged;
    if (installations_.count() == 0) return 1;
    int answer = 0;
    for (unsigned i = installations_.count(); i-- > 0;)
        if (installations_[i].breakpoint->disable() == 0) answer = 1;
    return answer;
}

int DPLX_Breakpoint::enable(CUL_Message& message) {
    if (isEnabled()) return 0;
    // With no installations enabling succeeds at once. Otherwise one low-level breakpoint must
    // answer 0, or the state stays as it was.
    bool anyEnabled = installations_.count() == 0;
    for (unsigned i = installations_.count(); i-- > 0;)
        if (installations_[i].breakpoint->enable(message) == 0) anyEnabled = true;
    if (!anyEnabled) return 0;
    state_ = kEnabled | kChanged;
    return 1;
}

int DPLX_Breakpoint::removeInstallations() {
    // Every pair leaves first and no notice comes back: the caller reports
    // and destroys the breakpoint.
    const List<Installation> taken = installations_;
    installations_.removeAll();
    int watches = 0;
    for (unsigned i = taken.count(); i-- > 0;) {
        USL_Breakpoint* breakpoint = taken[i].breakpoint;
        if (breakpoint->as_watch_breakpoint() != nullptr) ++watches;
        // Must come before the removal: with the list already empty, a deleted notice would run
        // breakpointDeleted to its end and destroy this object inside the loop.
        breakpoint->remove_listener(*this);
        breakpoint->process().remove_breakpoint(breakpoint);
    }
    return watches;
}

void DPLX_Breakpoint::addSpecialAction(int code, DSL_Absolute_Location* variable) {
    DPLX_Special_Action action;
    action.code = code;
    action.variable = variable;
    specialActions_.append(action);
}

bool DPLX_Breakpoint::ownsInstallation(const USL_Breakpoint* breakpoint) const {
    for (const Installation& i : installations_)
        if (i.breakpoint == breakpoint) return true;
    return false;
}

int DPLX_Breakpoint::firstInstallationDisabled() const {
    if (installations_.count() == 0) return 1;
    return installations_[0].breakpoint->suspended();
}

unsigned short DPLX_Breakpoint::reportedAttributes() const {
    // The bit is added to the answer only, so 0x4000 is reported as 0x4400 while attributes_ stays
    // 0x4000.
    return request_->autoSetEntry != 0 ? static_cast<unsigned short>(attributes_ | kAutoSetEntryAttribute) : attributes_;
}

void DPLX_Breakpoint::clearPending() {
    pendingChange_ = 0;
    state_ = static_cast<unsigned short>(state_ & ~kNew);
}
