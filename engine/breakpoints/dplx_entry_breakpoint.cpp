/*
 * Turns a function entry, given by id, by name or directly by the engine, into installed
 * breakpoint locations. The request constructor either finds entries at once or, for a deferred
 * request, hands loaded modules to offerModule, which also serves modules that arrive later. Both
 * ways gather candidates for installEntries, and installEntry then follows each entry's chain of
 * duplicates. returnCode_ carries the outcome; a request found bad before the search returns with
 * nothing installed.
 */
#include "engine/breakpoints/dplx_entry_breakpoint.h"

#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"

DPLX_Entry_Breakpoint::DPLX_Entry_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id,
                                             DPLX_Breakpoint_Manager& collection)
    : DPLX_Location_Breakpoint(wanted, id, collection, nullptr) {
    type_ = DPLX_Breakpoint_Specification::kEntryBreakpoint;
    if ((request_->attributes & DPLX_Breakpoint_Specification::kEnabled) != 0) state_ |= kEnabled;
    nameFlags_ |= kKeepEntry | kModuleName | kPartName | kFileName;
    DPLX_Part_Manager& parts = collection.process().partManager();
    const bool deferred = (request_->attributes & DPLX_Breakpoint_Specification::kDeferred) != 0;
    List<DPLX_Entry*> candidates;
    if (deferred) {
        if (request_->variableText.length() == 0) returnCode_ = kBadEntryId;
        // A deferred request keeps only the module and part flags whose names it gave; kModuleName
        // then decides below whether one module or all of them are offered.
        nameFlags_ &= ~(kModuleName | kPartName);
        if (request_->moduleName.text().length() != 0) nameFlags_ |= kModuleName;
        if (request_->partName.text().length() != 0) nameFlags_ |= kPartName;
    } else if (request_->entryId != 0) {
        DPLX_Entry* entry = parts.entryById(request_->entryId);
        if (entry == nullptr) {
            returnCode_ = kBadEntryId;
        } else {
            chosenEntry_ = entry;
            installedPart_ = entry->part();
            // An id takes precedence over a name, and the record's id, name, part and module are
            // overwritten from the entry found.
            request_->entryId = entry->id();
            request_->variableText = entry->qualifiedName();
            if (DPLX_Part* part = entry->part()) {
                request_->partName = part->name();
                if (part->module() != nullptr) request_->moduleName = part->module()->loadedName();
            }
            candidates.append(entry);
        }
    } else if (request_->variableText.length() != 0) {
        parts.findEntries(candidates, request_->variableText, exactCase() ? 1 : 0);
        if (candidates.count() == 0) returnCode_ = kBadEntryId;
    } else {
        returnCode_ = kBadEntryId;
    }
    if (returnCode_ != 0 || !resolveThread()) return;
    if (!deferred) {
        installEntries(candidates);
        return;
    }
    if ((nameFlags_ & kModuleName) != 0) {
        // When no such module is found, nothing is installed and returnCode_ stays 0; otherwise
        // offerModule's result is kept.
        if (DPLX_Module* module = parts.moduleByDebuggeeName(request_->moduleName)) offerModule(module);
        return;
    }
    if (signedProtocolLevel() < 308) {
        returnCode_ = kInvalidPPid;
        return;
    }
    const List<DPLX_Module*>& modules = parts.modules();
    for (unsigned m = modules.count(); m-- > 0;) offerModule(modules[m]);
    // Each offerModule call overwrites returnCode_, so it may hold kBadEntryId from a module
    // lacking the entry. For a request that names no module a miss is no error; with no
    // installation at all it is marked kDefer instead.
    returnCode_ = 0;
    if (installations_.count() == 0) attributes_ = kDefer;
}

DPLX_Entry_Breakpoint::DPLX_Entry_Breakpoint(int installationType, DPLX_Entry* entry, unsigned id,
                                             DPLX_Breakpoint_Manager& collection, CUL_Condition* kickerCondition)
    : DPLX_Location_Breakpoint(new DPLX_Breakpoint_Specification(), id, collection, kickerCondition) {
    type_ = DPLX_Breakpoint_Specification::kEntryBreakpoint;
    installationType_ = installationType;
    state_ |= kEnabled;
    nameFlags_ |= kKeepEntry | kModuleName | kPartName | kFileName;
    chosenEntry_ = entry;
    installEntry(entry);
}

// Returns 0 also when the module is not accepted or the thread cannot be resolved; kBadEntryId
// means an accepted module had no matching entry.
int DPLX_Entry_Breakpoint::offerModule(DPLX_Module* module) {
    returnCode_ = 0;
    // One made from an entry has no name to look for.
    if (request_->variableText.length() == 0) return 0;
    if (!resolveThread()) {
        attributes_ = kDefer;
        return 0;
    }
    if (!acceptModule(module)) return 0;
    List<DPLX_Entry*> candidates;
    const List<DPLX_Part*>& parts = module->parts();
    if (request_->partName.text().length() != 0) {
        for (unsigned p = parts.count(); p-- > 0;) {
            if (!(parts[p]->name() == request_->partName)) continue;
            parts[p]->findEntries(candidates, request_->variableText, exactCase() ? 1 : 0, 0);
            // Only the last part in the list with this name is searched; if it lacks the entry, an
            // earlier namesake is not tried.
            break;
        }
    } else {
        for (unsigned p = parts.count(); p-- > 0;)
            parts[p]->findEntries(candidates, request_->variableText, exactCase() ? 1 : 0, 0);
    }
    returnCode_ = candidates.count() == 0 ? kBadEntryId : 0;
    installEntries(candidates);
    return returnCode_;
}

void DPLX_Entry_Breakpoint::installEntry(DPLX_Entry* entry) {
    // An entry without a location is skipped, yet the walk goes on to its duplicates, so one entry
    // can give several installations.
    for (DPLX_Entry* at = entry; at != nullptr; at = at->nextDuplicate())
        if (DSL_Absolute_Location* location = at->location()) installAt(*location);
}

void DPLX_Entry_Breakpoint::installEntries(const List<DPLX_Entry*>& entries) {
    for (unsigned i = entries.count(); i-- > 0;) installEntry(entries[i]);
}

DPLX_Breakpoint* DPLX_Entry_Breakpoint::clone(DPLX_Breakpoint_Manager& collection, int keepId) {
    return cloneAs<DPLX_Entry_Breakpoint>(collection, keepId);
}
