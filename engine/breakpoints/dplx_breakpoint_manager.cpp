/*
 * Owns a process's breakpoints and decides when each is reported, replaced and destroyed. Removal
 * runs in a fixed order: installations go first, then the breakpoint is reported, then it leaves
 * the list, gives back its id and is deleted. Module and thread events are passed on to
 * breakpoints that may still need resolving, and they also lead to the breakpoints the engine
 * makes itself: kickers, automatic entry breakpoints and the date breakpoint. Many loops run
 * backwards and check the index again, because handling one breakpoint may shorten the list.
 */
#include "engine/breakpoints/dplx_breakpoint_manager.h"

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/breakpoints/dplx_entry_breakpoint.h"
#include "engine/breakpoints/dplx_kicker_breakpoints.h"
#include "engine/language/usl_module.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/request.h"
#include "engine/requests/remote_execute.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

DPLX_Breakpoint_Manager::DPLX_Breakpoint_Manager(DPLX_Process& process, DPLX_Session& session)
    : IdList(kReservedIds), process_(&process), session_(&session), addressMode_(session.entryAutoSet() != 0 ? 1 : 0) {
    kickerBreakpoints_ = new DPLX_KickerBreakpoints(*this);
    // The manager's own reference, given back at the end of the destructor, keeps the object alive
    // between.
    kickerBreakpoints_->addReference();
}

DPLX_Breakpoint_Manager::~DPLX_Breakpoint_Manager() {
    // The kickers are uninstalled while the list still stands. The loop then ends because remove
    // takes the last breakpoint out of the list each time.
    kickerBreakpoints_->uninstall();
    while (breakpoints_.count() != 0) remove(breakpoints_[breakpoints_.count() - 1]);
    kickerBreakpoints_->removeReference();
}

unsigned DPLX_Breakpoint_Manager::indexOf(const DPLX_Breakpoint* breakpoint) const {
    for (unsigned i = breakpoints_.count(); i-- > 0;)
        if (breakpoints_[i] == breakpoint) return i;
    // The count stands for "not found"; callers compare with it before they use the index.
    return breakpoints_.count();
}

DPLX_Breakpoint* DPLX_Breakpoint_Manager::find(unsigned id) const {
    for (unsigned i = breakpoints_.count(); i-- > 0;)
        if (breakpoints_[i]->id() == id) return breakpoints_[i];
    return nullptr;
}

DPLX_Breakpoint* DPLX_Breakpoint_Manager::find_owner(const USL_Breakpoint* breakpoint) const {
    for (unsigned i = breakpoints_.count(); i-- > 0;)
        if (breakpoints_[i]->ownsInstallation(breakpoint)) return breakpoints_[i];
    return nullptr;
}

void DPLX_Breakpoint_Manager::add(DPLX_Breakpoint* breakpoint) {
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        DPLX_Breakpoint* old = breakpoints_[i];
        if (old->id() != breakpoint->id()) continue;
        // The new breakpoint takes the slot before the old one is deleted, so the old destructor
        // does not find itself in the list. No deletion is reported, and the shared id is not
        // released.
        breakpoints_[i] = breakpoint;
        if (old == dateBreakpoint_) dateBreakpoint_ = breakpoint;
        delete old;
        // kNew is left out because the id is already in use: the replacement is reported as a
        // change, with 0x1800 when enabled and 0x0800 when not.
        breakpoint->setState(breakpoint->isEnabled() ? (DPLX_Breakpoint::kEnabled | DPLX_Breakpoint::kChanged)
                                                     : DPLX_Breakpoint::kChanged);
        report(breakpoint);
        return;
    }
    append(breakpoint);
}

void DPLX_Breakpoint_Manager::append(DPLX_Breakpoint* breakpoint) {
    breakpoints_.append(breakpoint);
    report(breakpoint);
}

void DPLX_Breakpoint_Manager::report(DPLX_Breakpoint* breakpoint) {
    // Breakpoints whose request is marked as an automatic entry are kept from the user interface,
    // and once the process is ending nothing is reported.
    if (breakpoint->request().autoSetEntry != 0 || (flags_ & kProcessEnding) != 0) return;
    session_->commandProcessor().addBreakpointChange(breakpoint);
}

void DPLX_Breakpoint_Manager::reportChanged() {
    // Sends what the low-level notices only marked: disabling and installing set pendingChange_
    // without reporting.
    for (DPLX_Breakpoint* breakpoint : breakpoints_)
        if (breakpoint->pendingChange() != 0) report(breakpoint);
}

void DPLX_Breakpoint_Manager::remove(DPLX_Breakpoint* breakpoint) {
    // The installations go without notices, so the breakpoint is reported
    // once and destroyed here, not inside its own removal.
    if (breakpoint->installations().count() != 0) {
        // A nonzero count means storage watches were among those removed, and then the thread
        // manager updates its locals.
        if (breakpoint->removeInstallations() != 0) process_->threadManager().updateLocals();
        breakpoint->setState(breakpoint->state() | DPLX_Breakpoint::kDeleted | DPLX_Breakpoint::kChanged);
    } else {
        // Still new: the user interface never hears of it.
        breakpoint->setState(DPLX_Breakpoint::kDeleted | DPLX_Breakpoint::kChanged |
                             (breakpoint->state() & DPLX_Breakpoint::kNew));
    }
    // Has to come before unlink, which deletes the breakpoint.
    report(breakpoint);
    unlink(breakpoint);
}

void DPLX_Breakpoint_Manager::remove_by_installation(int installationType) {
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        if (i >= breakpoints_.count()) continue;
        if (breakpoints_[i]->installationType() == installationType) remove(breakpoints_[i]);
    }
}

void DPLX_Breakpoint_Manager::unlink(DPLX_Breakpoint* breakpoint) {
    const unsigned at = indexOf(breakpoint);
    if (at != breakpoints_.count()) {
        // The id is released only for a listed breakpoint, and while the object still exists to be
        // asked for it.
        release(breakpoint->id());
        breakpoints_.remove(at);
    }
    // Cleared so that the pointer does not outlive the object; create_special_breakpoint also
    // needs it null to make a new one.
    if (breakpoint == dateBreakpoint_) dateBreakpoint_ = nullptr;
    delete breakpoint;
}

// Called from the breakpoint's destructor, so unlike unlink it must not delete.
void DPLX_Breakpoint_Manager::take_out(DPLX_Breakpoint* breakpoint) {
    if (breakpoint == dateBreakpoint_) dateBreakpoint_ = nullptr;
    const unsigned at = indexOf(breakpoint);
    if (at == breakpoints_.count()) return;  // never kept: nothing to tell
    breakpoints_.remove(at);
    breakpoint->setState(breakpoint->state() | DPLX_Breakpoint::kDeleted | DPLX_Breakpoint::kChanged);
    report(breakpoint);
}

void DPLX_Breakpoint_Manager::breakpoint_hit(DPLX_Breakpoint* breakpoint) {
    DPLX_Thread_Manager& threads = process_->threadManager();
    // Resets the stop details in the thread manager, so that nothing from an earlier hit is mixed
    // with this one's actions.
    threads.codePage = EncodedString();
    threads.repeatCount = 0;
    threads.codePageLength = 0;
    threads.textLength = 0;
    threads.messageKind = 0;
    threads.actionThread = nullptr;
    threads.setSpecialActions(breakpoint->specialActions());
    // Special actions belong to the engine's own work, so such a hit is handed to the thread
    // manager and not added to the command's results.
    if (breakpoint->specialActions().count() != 0) {
        if (breakpoint == dateBreakpoint_) threads.setMessageIfNone(CUL_Message(160));
        return;
    }
    Command_Processor& processor = session_->commandProcessor();
    // The running command is preferred, then the pending one. If neither yields an execute
    // command, the hit is not recorded.
    DPLX_Command* command = processor.currentCommand();
    if (command == nullptr) command = processor.pendingCommand();
    RemoteExecute* execute = command != nullptr ? command->executeCommand() : nullptr;
    if (execute != nullptr) execute->addBreakpointHit(static_cast<int>(breakpoint->id()), breakpoint->type(), breakpoint->message());
}

int DPLX_Breakpoint_Manager::modules_loaded(DPLX_Module* module) {
    // Offering a module may remove breakpoints, so the index is checked against the current count
    // before each use.
    for (unsigned i = breakpoints_.count(); i-- > 0;)
        if (i < breakpoints_.count()) breakpoints_[i]->offerModule(module);
    return 0;
}

void DPLX_Breakpoint_Manager::module_loaded(DPLX_Module* module) {
    // A null module stands for all loaded modules, as start_address_mode passes it; the date
    // breakpoint is tried only for a real one.
    kickerBreakpoints_->installKickerBreakpoints(module);
    if (addressMode_ == 1) {
        if (module != nullptr) {
            address_mode_for_module(module);
        } else {
            const List<DPLX_Module*> modules = process_->partManager().modules();
            for (unsigned m = modules.count(); m-- > 0;) address_mode_for_module(modules[m]);
        }
    }
    if (module != nullptr) create_special_breakpoint();
}

void DPLX_Breakpoint_Manager::address_mode_for_module(DPLX_Module* module) {
    if (addressMode_ != 1) return;
    const List<DPLX_Part*>& parts = module->parts();
    for (unsigned p = parts.count(); p-- > 0;) {
        if (!parts[p]->hasDebugInformation()) continue;
        const List<DPLX_Entry*> entries = parts[p]->entries(1);
        // Each id is freshly allocated, so append is enough and the search for an equal id in add
        // is not needed.
        for (unsigned e = entries.count(); e-- > 0;)
            append(new DPLX_Entry_Breakpoint(DPLX_Breakpoint::kAutoSetEntry, entries[e], allocate(), *this, nullptr));
    }
}

USL_Breakpoint* DPLX_Breakpoint_Manager::install_run_to_breakpoint() {
    USL_Process& language = process_->languageProcess();
    USL_Module* main = language.main_module();
    CUL_Relocatable_Location* start = main != nullptr ? main->start_location(1) : nullptr;
    if (start == nullptr) return nullptr;
    USL_Breakpoint* breakpoint = language.add_location_breakpoint(*start, EncodedString(), nullptr);
    // The location is needed only for the call above and is this method's to delete.
    delete start;
    return breakpoint;
}

void DPLX_Breakpoint_Manager::create_special_breakpoint() {
    // Made at most once, and only while wanted and allowed by the session.
    if ((flags_ & kDateWanted) == 0 || session_->dateBreakpoint() == 0 || dateBreakpoint_ != nullptr) return;
    DPLX_Entry* entry = process_->partManager().dmleEntry();
    // The entry may not be there yet. kDateWanted stays set, so each later module load tries
    // again.
    if (entry == nullptr) return;
    dateBreakpoint_ = new DPLX_Entry_Breakpoint(DPLX_Breakpoint::kDate, entry, allocate(), *this, nullptr);
    // Leaves the step added below as the only action. Having an action is also what sends a hit
    // down the special path in breakpoint_hit.
    dateBreakpoint_->clearSpecialActions();
    // A machine-level step over one instruction when hit.
    dateBreakpoint_->addSpecialAction(12, nullptr);
    append(dateBreakpoint_);
}

int DPLX_Breakpoint_Manager::thread_created(USL_Thread& thread) {
    DPLX_DU* unit = process_->threadManager().duForThread(thread);
    if (unit == nullptr) return 0;
    const List<DPLX_Module*>& modules = process_->partManager().modules();
    for (unsigned i = 0; i < breakpoints_.count(); ++i) {
        DPLX_Breakpoint* breakpoint = breakpoints_[i];
        // Only breakpoints still without an installation and bound to this unit's id are tried
        // again, against every loaded module.
        if (breakpoint->installations().count() != 0) continue;
        if (breakpoint->request().threadId != static_cast<unsigned>(unit->id())) continue;
        for (unsigned m = modules.count(); m-- > 0;) breakpoint->offerModule(modules[m]);
    }
    return 0;
}

void DPLX_Breakpoint_Manager::views_changed(DPLX_Part* part, int kind) {
    for (unsigned i = breakpoints_.count(); i-- > 0;)
        if (i < breakpoints_.count()) breakpoints_[i]->viewsChanged(part, kind);
}

void DPLX_Breakpoint_Manager::inherit(DPLX_Breakpoint_Manager& parent) {
    addressMode_ = parent.addressMode_;
    // Only the kDateWanted bit is taken from the parent; the other flags keep their own values.
    flags_ = (flags_ & ~kDateWanted) | (parent.flags_ & kDateWanted);
    for (unsigned i = parent.breakpoints_.count(); i-- > 0;) {
        DPLX_Breakpoint* original = parent.breakpoints_[i];
        // Copies only what was requested; entry breakpoints set automatically are made afresh from
        // this collection's modules under the inherited mode.
        if (original->installationType() != DPLX_Breakpoint::kRequest) continue;
        // The 1 keeps the original id. A copy that cannot be made is skipped without stopping the
        // rest.
        DPLX_Breakpoint* copy = original->clone(*this, 1);
        if (copy == nullptr) continue;
        // The kept id did not come from allocate, so it is claimed here to keep it from being
        // handed out again.
        claim(copy->id());
        append(copy);
    }
    if (parent.dateBreakpoint_ != nullptr && (flags_ & kDateWanted) != 0) install_special_breakpoint();
}

void DPLX_Breakpoint_Manager::process_ending() {
    // Set first, so that none of the removals below is reported.
    flags_ |= kProcessEnding;
    end_address_mode();
    remove_special_breakpoint();
    kickerBreakpoints_->uninstall();
    while (breakpoints_.count() != 0) remove(breakpoints_[breakpoints_.count() - 1]);
}

void DPLX_Breakpoint_Manager::start_address_mode() {
    if (addressMode_ != 0) return;
    // Must be set before the call, since address_mode_for_module does nothing unless the mode is
    // 1.
    addressMode_ = 1;
    module_loaded(nullptr);
}

void DPLX_Breakpoint_Manager::end_address_mode() {
    if (addressMode_ == 0) return;
    remove_address_mode_breakpoints();
    addressMode_ = 0;
}

void DPLX_Breakpoint_Manager::stop_address_mode() {
    if (addressMode_ != 0) remove_address_mode_breakpoints();
    addressMode_ = 0;
}

void DPLX_Breakpoint_Manager::remove_address_mode_breakpoints() {
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        if (i >= breakpoints_.count()) continue;
        DPLX_Breakpoint* breakpoint = breakpoints_[i];
        const DPLX_Part* part = breakpoint->installedPart();
        const bool autoSet = breakpoint->installationType() == DPLX_Breakpoint::kAutoSetEntry;
        // A date breakpoint goes too when it has no installed part or its part has no module.
        const bool partless = breakpoint->installationType() == DPLX_Breakpoint::kDate &&
                              (part == nullptr || part->module() == nullptr);
        if (!autoSet && !partless) continue;
        // Drops every other bit, kNew included, so remove ends with 0x8800 whether or not there
        // were installations.
        breakpoint->setState(DPLX_Breakpoint::kDeleted);
        remove(breakpoint);
    }
}

void DPLX_Breakpoint_Manager::install_special_breakpoint() {
    if (session_->dateBreakpoint() == 0 || (flags_ & kDateWanted) != 0) return;
    flags_ |= kDateWanted;
    // An earlier remove_special_breakpoint only disabled it, so it is enabled again; the message
    // has no receiver here and is dropped.
    if (dateBreakpoint_ != nullptr) {
        CUL_Message scratch;
        dateBreakpoint_->enable(scratch);
    } else {
        create_special_breakpoint();
    }
}

void DPLX_Breakpoint_Manager::remove_special_breakpoint() {
    if ((flags_ & kDateWanted) == 0) return;
    flags_ &= ~kDateWanted;
    // Disabled but kept in the list, ready for a later install; the pointer stays set and so
    // prevents a second one.
    if (dateBreakpoint_ != nullptr) dateBreakpoint_->disable();
}
