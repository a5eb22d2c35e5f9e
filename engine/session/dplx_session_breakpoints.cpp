// The session's breakpoint operations over the current process's
// breakpoint collection.
#include <memory>

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/breakpoints/dplx_load_breakpoint.h"
#include "engine/breakpoints/dplx_address_breakpoint.h"
#include "engine/breakpoints/dplx_entry_breakpoint.h"
#include "engine/breakpoints/dplx_line_breakpoint.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

namespace {
using Bkp = DPLX_Breakpoint_Specification;
// Message numbers for CUL_Message; the ExecRc_ code is returned beside them. This one also answers
// when there is no process at all.
constexpr int kInvalidBreakpointId = 104;
constexpr int kNotSet = 106;
constexpr int kBadEvery = 113;
constexpr int kWatchLimit = 121;
constexpr int kInvalidAddress = 183;

// The id a set request gets, with the breakpoint it replaces.
struct BreakpointId {
    unsigned id = 0;
    // Set only by a replace that found its id in use. The set methods then store with add instead
    // of append.
    DPLX_Breakpoint* existing = nullptr;
    bool taken = false;  // allocated or claimed here: released on refusal
};

// A replace keeps the existing breakpoint's id (of the same type) or claims
// a free reserved one; any other request gets a new id. False: refused.
bool chooseId(DPLX_Breakpoint_Manager& collection, const Bkp& wanted, BreakpointId& out) {
    // A new id is always taken here, so the caller has to release it on a later refusal.
    if (wanted.action != Bkp::kReplaceBreakpoint) {
        out.id = collection.allocate();
        out.taken = true;
        return true;
    }
    out.id = wanted.id;
    // The claim comes last in the test below, so a refused request leaves no id claimed. For
    // example, a replace naming id 7 with a load type, while 7 is a line breakpoint, fails on the
    // type and claims nothing.
    out.existing = out.id != 0 ? collection.find(out.id) : nullptr;
    // Only a free reserved id can be named: the engine's ids stay its own.
    if (out.id == 0 || (out.existing != nullptr && out.existing->type() != wanted.type) ||
        (out.existing == nullptr && (!collection.isAvailable(out.id) || collection.claim(out.id) == 0)))
        return false;
    // The id of an existing breakpoint must not be released on refusal, because that breakpoint
    // still carries it.
    out.taken = out.existing == nullptr;
    return true;
}
}  // namespace

void DPLX_Session::setEntryAutoSet(int flag) {
    // The flag is kept even without a process; only the collection call needs one.
    entryAutoSet_ = flag;
    if (process_ == nullptr) return;
    if (flag != 0)
        process_->breakpointManager().start_address_mode();
    else
        process_->breakpointManager().end_address_mode();
}

void DPLX_Session::setDateBreakpoint(int flag) {
    dateBreakpoint_ = flag;
    if (process_ == nullptr) return;
    if (flag != 0)
        process_->breakpointManager().install_special_breakpoint();
    else
        process_->breakpointManager().remove_special_breakpoint();
}

// Sets a load breakpoint and refuses the change-address type. Each refusal puts a message in
// place, and kept is written only when the breakpoint stays.
int DPLX_Session::setEventBreakpoint(DPLX_Command_StringRO& request, CUL_Message& message, BreakpointMade* kept) {
    std::unique_ptr<Bkp> wanted(new Bkp(request, 1));
    if (process_ == nullptr) {
        message = CUL_Message(kInvalidBreakpointId);
        return ExecRc_BadBrkId;
    }
    if (wanted->type != Bkp::kLoadBreakpoint && wanted->type != Bkp::kChangeAddressBreakpoint) {
        message = CUL_Message(kNotSet);
        return ExecRc_BadBrkAction;
    }
    // This and the checks above come before an id is chosen, so they can return without releasing
    // anything.
    if (wanted->every == 0) {
        message = CUL_Message(kBadEvery);
        return ExecRc_BadBrkEvery;
    }
    DPLX_Breakpoint_Manager& collection = process_->breakpointManager();
    BreakpointId chosen;
    if (!chooseId(collection, *wanted, chosen)) {
        message = CUL_Message(kNotSet);
        return ExecRc_BadBrkAction;
    }
    const unsigned id = chosen.id;
    DPLX_Breakpoint* const existing = chosen.existing;
    const bool taken = chosen.taken;
    // The id has been chosen by now, so one taken here must go back or each refused request would
    // use one up. An existing breakpoint under that id is left as it is.
    if (wanted->type == Bkp::kChangeAddressBreakpoint) {
        // No storage watches on this platform.
        if (taken) collection.release(id);
        message = CUL_Message(kInvalidAddress);
        return ExecRc_BadAddress;
    }
    // release() hands the request to the breakpoint, so wanted is empty from here on and must not
    // be read again.
    auto* made = new DPLX_Load_Breakpoint(wanted.release(), id, collection);
    const int returnCode = made->returnCode();
    message = made->message();
    // The breakpoint is kept for three codes, and the code is still returned. A caller may
    // therefore get something other than ExecRc_OK for a breakpoint that exists, with its message
    // filled in.
    if (returnCode == ExecRc_OK || returnCode == ExecRc_BPonStack || returnCode == ExecRc_DllNotFound) {
        if (kept != nullptr) *kept = BreakpointMade{id, existing != nullptr};
        if (existing != nullptr)
            collection.add(made);
        else
            collection.append(made);
        return returnCode;
    }
    // The breakpoint was never put in the collection, so it is deleted here, and its id is
    // released after it is gone.
    delete made;
    if (taken) collection.release(id);
    if (message.isBlank()) message = CUL_Message(kNotSet);
    return returnCode;
}

// Sets a line, address or entry breakpoint. The counts are checked before the process, and
// refusals over counts, type or id leave message untouched. Unlike the event breakpoints, only
// ExecRc_OK keeps the new object.
int DPLX_Session::setBreakpoint(DPLX_Command_StringRO& request, CUL_Message& message, BreakpointMade* kept) {
    std::unique_ptr<Bkp> wanted(new Bkp(request, 0));
    if (wanted->from == 0) return ExecRc_BadBrkFrom;
    // A zero upper count means none was given. From 5 to 0 and from 5 to 5 both pass, while from 5
    // to 3 is refused.
    if (wanted->to != 0 && wanted->to < wanted->from) return ExecRc_BadBrkTo;
    if (wanted->every == 0) return ExecRc_BadBrkEvery;
    if (process_ == nullptr) {
        message = CUL_Message(kInvalidBreakpointId);
        return ExecRc_BadBrkId;
    }
    // The final else below relies on this check: only a line breakpoint can reach it.
    if (wanted->type != Bkp::kLineBreakpoint && wanted->type != Bkp::kAddressBreakpoint &&
        wanted->type != Bkp::kEntryBreakpoint)
        return ExecRc_BadBrkAction;
    DPLX_Breakpoint_Manager& collection = process_->breakpointManager();
    BreakpointId chosen;
    if (!chooseId(collection, *wanted, chosen)) return ExecRc_BadBrkAction;
    const unsigned id = chosen.id;
    DPLX_Breakpoint* const existing = chosen.existing;
    const bool taken = chosen.taken;
    DPLX_Breakpoint* made = nullptr;
    if (wanted->type == Bkp::kAddressBreakpoint)
        made = new DPLX_Address_Breakpoint(wanted.release(), id, collection);
    else if (wanted->type == Bkp::kEntryBreakpoint)
        made = new DPLX_Entry_Breakpoint(wanted.release(), id, collection);
    else
        made = new DPLX_Line_Breakpoint(wanted.release(), id, collection);
    const int returnCode = made->returnCode();
    if (returnCode != ExecRc_OK) {
        message = made->message();
        delete made;
        if (taken) collection.release(id);
        return returnCode;
    }
    if (kept != nullptr) *kept = BreakpointMade{id, existing != nullptr};
    if (existing != nullptr)
        collection.add(made);
    else
        collection.append(made);
    return ExecRc_OK;
}

// Action 0 removes, 1 disables and any other value enables. An id of 0 selects many breakpoints;
// any other id must be in the collection.
int DPLX_Session::changeBreakpoints(int action, unsigned id, CUL_Message& message, List<unsigned>* ids) {
    if (process_ == nullptr) {
        message = CUL_Message(kInvalidBreakpointId);
        return ExecRc_BadBrkId;
    }
    DPLX_Breakpoint_Manager& collection = process_->breakpointManager();
    List<DPLX_Breakpoint*> selected;
    if (id == 0) {
        // The engine's own breakpoints carry hit actions and stay.
        for (DPLX_Breakpoint* b : collection.breakpoints())
            if (b->specialActions().count() == 0) selected.append(b);
    } else if (DPLX_Breakpoint* b = collection.find(id)) {
        selected.append(b);
    } else {
        message = CUL_Message(kInvalidBreakpointId);
        return ExecRc_BadBrkId;
    }
    // The ids are read before the loop, while the selected breakpoints are all still in the
    // collection.
    if (ids != nullptr)
        for (const DPLX_Breakpoint* b : selected) ids->append(b->id());
    // The test reads i before lowering it, so three entries are visited as 2, 1, 0 and an empty
    // list is passed over. Walking this separate list keeps removals from disturbing the loop.
    for (unsigned i = selected.count(); i-- > 0;) {
        DPLX_Breakpoint* b = selected[i];
        if (action == 0) {
            collection.remove(b);
        } else if (action == 1) {
            // A breakpoint that is already disabled is skipped, and a change is reported only when
            // disable() returns nonzero.
            if (b->isEnabled() && b->disable() != 0) collection.report(b);
        } else if (!b->isEnabled()) {
            if (b->enable(message) != 0) {
                collection.report(b);
            } else if (b->type() == Bkp::kChangeAddressBreakpoint) {
                // A change-address breakpoint that could not be enabled ends the walk at once, so
                // entries earlier in the list are not tried. For other types a zero from enable()
                // is passed over.
                message = CUL_Message(kWatchLimit);
                return ExecRc_BadBrkAction;
            }
        }
    }
    return ExecRc_OK;
}
