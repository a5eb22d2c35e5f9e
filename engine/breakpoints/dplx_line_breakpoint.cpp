/*
 * Turns a file and line request into breakpoints at the code of that line. The constructor settles
 * the file, part and module names, resolveByNames picks the parts to try, and offerModule does the
 * same for one module. Both end in installInPart, which maps the line to code through the part's
 * file inclusions and installs by way of installAtCode. The steps share attributes_, which stays
 * kDefer until an installation succeeds, along with returnCode_ and the name flags that fillNames
 * reads later.
 */
#include "engine/breakpoints/dplx_line_breakpoint.h"

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"

DPLX_Line_Breakpoint::DPLX_Line_Breakpoint(DPLX_Breakpoint_Specification* wanted, unsigned id,
                                           DPLX_Breakpoint_Manager& collection)
    : DPLX_Location_Breakpoint(wanted, id, collection, nullptr) {
    type_ = DPLX_Breakpoint_Specification::kLineBreakpoint;
    if ((request_->attributes & DPLX_Breakpoint_Specification::kEnabled) != 0) state_ |= kEnabled;
    attributes_ = kDefer;
    viewRecords_[0].sourceLine = request_->context.line;
    nameFlags_ |= kKeepEntry | kModuleName | kPartName | kFileName;
    // A deferred request skips the part and view lookup below and works from its names alone. At
    // level 307 and below, one without a module name is refused at once.
    if ((request_->attributes & DPLX_Breakpoint_Specification::kDeferred) != 0) {
        if (signedProtocolLevel() <= 307 && request_->moduleName.text().length() == 0)
            returnCode_ = kInvalidPPid;
        else
            resolveByNames();
        return;
    }
    DPLX_Part_Manager& parts = collection.process().partManager();
    // A part id takes precedence over names in the request: the file, part and module names are
    // overwritten from the part and its view, because resolveByNames looks at names only.
    if (request_->context.partId != 0) {
        installedPart_ = parts.partById(request_->context.partId);
        if (installedPart_ == nullptr) {
            returnCode_ = kInvalidPPid;
            return;
        }
        DPLX_Source_View* view = installedPart_->sourceView(static_cast<int>(request_->context.fileNumber));
        if (view == nullptr) {
            returnCode_ = kFileNotFound;
            return;
        }
        request_->fileName = view->fileName().base();
        request_->partName = installedPart_->name();
        if (installedPart_->module() != nullptr) request_->moduleName = installedPart_->module()->loadedName();
    }
    if (request_->fileName.text().length() == 0) {
        returnCode_ = kFileNotFound;
        return;
    }
    // resolveByNames answers 0 both when it installed and when it is still waiting, so attributes_
    // tells the two apart. This request was not deferred, so still waiting counts as a failure
    // here.
    if (resolveByNames() == 0 && attributes_ == kDefer) returnCode_ = kInvalidPPid;
}

int DPLX_Line_Breakpoint::resolveByNames() {
    if (request_->fileName.text().length() == 0) return returnCode_ = kFileNotFound;
    const bool module = request_->moduleName.text().length() != 0;
    const bool part = request_->partName.text().length() != 0;
    // The flags remember which names the request came with, since fillNames refreshes a flagged
    // name from the installed part and blanks an unflagged one. The chosen function is kept only
    // when module and part are both named.
    nameFlags_ &= ~(kKeepEntry | kModuleName | kPartName);
    if (module) nameFlags_ |= kModuleName;
    if (part) nameFlags_ |= kPartName;
    if (module && part) nameFlags_ |= kKeepEntry;
    // Level tests are signed: at 307 and below both names are needed.
    if (signedProtocolLevel() < 308 && !(module && part)) return returnCode_ = kInvalidPPid;
    attributes_ = kDefer;
    // A named thread that does not exist yet is no error: the code is 0 and the request stays
    // deferred.
    if (!resolveThread()) return returnCode_ = 0;
    DPLX_Part_Manager& parts = manager_->process().partManager();
    // Without a module name, the parts built from the file are tried in all modules, narrowed by
    // part name if there is one. With a module name, a module that is not loaded leaves the
    // request deferred.
    if (!module) {
        const List<DPLX_Part*> built = parts.partsForFile(request_->fileName);
        for (unsigned i = built.count(); i-- > 0;) {
            if (part && !(built[i]->name().base() == request_->partName.base())) continue;
            installInPart(built[i]);
        }
    } else if (DPLX_Module* loaded = parts.moduleByDebuggeeName(request_->moduleName.base())) {
        offerModule(loaded);
    }
    return returnCode_ = 0;
}

int DPLX_Line_Breakpoint::offerModule(DPLX_Module* module) {
    returnCode_ = 0;
    // The thread is tested first because acceptModule records the module as tried. In the other
    // order, a module offered before its thread exists would be refused when offered again.
    if (!resolveThread() || !acceptModule(module)) return 0;
    const List<DPLX_Part*>& parts = module->parts();
    if (request_->partName.text().length() == 0) {
        const List<DPLX_Part*> built = manager_->process().partManager().partsForFile(request_->fileName);
        for (unsigned i = built.count(); i-- > 0;)
            if (built[i]->module() == module) installInPart(built[i]);
        return returnCode_;
    }
    for (unsigned p = parts.count(); p-- > 0;) {
        // The part's full name or its base name may match. The search stops at the first match
        // from the end of the list, so a named part leads to one installInPart call.
        if (!(parts[p]->name() == request_->partName) && !(parts[p]->name().base() == request_->partName)) continue;
        installedPart_ = parts[p];
        return installInPart(parts[p]);
    }
    return returnCode_ = kInvalidPPid;
}

int DPLX_Line_Breakpoint::installInPart(DPLX_Part* part) {
    USL_Compiled_Unit* unit = part->unit();
    if (unit == nullptr || unit->file_inclusions().count() == 0) {
        returnCode_ = kFileNotFound;
        return 0;
    }
    const List<LCC_File_Inclusion>& inclusions = unit->file_inclusions();
    // Base names are compared, so the directory a unit was built in does not matter. A file
    // included several times in the unit gives several entries in chosen, and the line is looked
    // up in each one.
    const FileName wanted = request_->fileName.base();
    List<const LCC_File_Inclusion*> chosen;
    for (unsigned i = 0; i < inclusions.count(); ++i) {
        CUL_File_Name name;
        inclusions[i].file_name(name);
        if (name.base() == wanted) chosen.append(&inclusions[i]);
    }
    if (chosen.count() == 0) {
        returnCode_ = kBadLineNum;
        return 0;
    }
    // A function name in the request is looked up before any code is installed; an unknown name
    // ends the work on this part with kError. The first match becomes the filter for the loop
    // below.
    if (chosenEntry_ == nullptr && request_->variableText.length() != 0) {
        List<DPLX_Entry*> named;
        part->findEntries(named, request_->variableText, 1, 0);
        if (named.count() == 0) {
            returnCode_ = kError;
            return 0;
        }
        chosenEntry_ = named[0];
    }
    int count = 0;
    for (unsigned i = chosen.count(); i-- > 0;) {
        LCC_Expanded_Source_Location position(unit->lcc_unit(), *chosen[i], static_cast<int>(request_->context.line),
                                              nullptr);
        List<CUL_Relocatable_Location*> code;
        unit->lcc_unit().locations_for_line(code, position, 1);
        if (code.count() == 0) returnCode_ = kError;
        // One installation per function holding the line's code, at the
        // line's first location in it (a line has a row for each stretch of
        // its code); a named function keeps only its own.
        List<DPLX_Entry*> installed;
        for (CUL_Relocatable_Location* at : code) {
            DPLX_Entry* entry = part->entryAt(*at);
            if (entry == nullptr || (chosenEntry_ != nullptr && entry != chosenEntry_)) continue;
            if (installed.findItem(entry) != 0) continue;
            installed.append(entry);
            // With module and part both named, the first function found becomes the only one. If
            // the line's code lies in functions A, A and B, the first A is installed, the second
            // is a duplicate and B no longer matches chosenEntry_. With the flag clear and no
            // function named, A and B each get one.
            if ((nameFlags_ & kKeepEntry) != 0 && chosenEntry_ == nullptr) chosenEntry_ = entry;
            if (installAtCode(*at) != nullptr) ++count;
        }
        // The locations from locations_for_line belong to this function. They are freed only after
        // the loop, because installAtCode reads them by reference.
        for (CUL_Relocatable_Location* at : code) delete at;
    }
    // A more specific code set on the way is kept. kError fills in when nothing failed but no
    // location lay in a wanted function.
    if (count == 0) {
        if (returnCode_ == 0) returnCode_ = kError;
        return 0;
    }
    fillNames();
    returnCode_ = 0;
    pendingChange_ = 1;
    // One success ends the deferral and clears codes left by other inclusions of the same file.
    attributes_ = 0;
    markChanged();
    return count;
}

// A breakpoint with a kicker condition is added without a thread. Others are bound to uslThread_,
// which resolveThread must have set beforehand and which is null when the request names no thread.
USL_Breakpoint* DPLX_Line_Breakpoint::installAtCode(const CUL_Relocatable_Location& location) {
    USL_Process& process = manager_->process().languageProcess();
    USL_Breakpoint* made = kickerCondition_ != nullptr
                               ? process.add_location_breakpoint(location, EncodedString(), this)
                               : process.add_thread_location_breakpoint(location, EncodedString(), uslThread_, nullptr,
                                                                        this);
    return addBreakpointPostProcess(made);
}

DPLX_Breakpoint* DPLX_Line_Breakpoint::clone(DPLX_Breakpoint_Manager& collection, int keepId) {
    return cloneAs<DPLX_Line_Breakpoint>(collection, keepId);
}
