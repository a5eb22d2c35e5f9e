// The session's part and entry searches for the request classes.
#include <memory>

#include "engine/language/lcc_file_inclusion.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

// Looks up parts and entries of the current process for requests, and opens parts by file name. An
// entry search picks its lookup from whichever of part id, entry id and name are given, then turns
// each hit into a record with a view position. Opening splits the requested name into a bare file
// name and an optional directory and compares them in two passes: first with a part's primary
// file, then, when that matched nothing, with the compiled unit's own name. Without a current
// process the search answers an error code and the opening does nothing.
constexpr int kInvalidPPid = 5;

// The reply's position of an entry: its start in the view that shows it.
Std_Context contextOf(DPLX_Entry& entry) {
    Std_Context context;
    DPLX_Part* part = entry.part();
    context.partId = part->id();
    // View 2, file 1 is the answer for an entry without a start location, and also the fallback
    // when the lookup below is not conclusive.
    context.view = 2;
    context.fileNumber = 1;
    DSL_Absolute_Location* start = entry.functionEntry();
    if (start == nullptr) return context;
    List<DSL_Absolute_Location*> locations;
    locations.append(start);
    const List<DPLX_View_Position> positions = part->locationContexts(locations);
    // Only a single position is used; with none or several the defaults above stay and no line is
    // set here.
    if (positions.count() == 1) {
        context.view = positions[0].view;
        context.fileNumber = positions[0].fileNumber;
        context.line = positions[0].line;
    }
    return context;
}

// F in directory dir.
FileName placed(const FileName& f, const EncodedString& dir) {
    FileName out = f;
    out.change_path(dir);
    return out;
}

// The part's file (made absolute against the program directory) lies in D.
bool inDirectory(FileName file, const FileName& f, const EncodedString& d, const EncodedString& programDirectory) {
    file.rationalizePath(programDirectory);
    // The same file name is put into both directories, so only the directories can make the
    // comparison fail.
    return placed(f, file.directory()) == placed(f, d);
}

// The request as openParts fills it in before a pass runs: f carries no directory, and an empty d
// means that a match in any directory counts.
struct PartOpen {
    FileName f;
    EncodedString d;
    EncodedString programDirectory;

    bool firstPass(DPLX_Part& part) const {
        if (part.compiledUnit() == nullptr || part.asDisassemblyPart() != nullptr) return false;
        const LCC_File_Inclusion* primary = part.findPrimaryFile();
        if (primary == nullptr) return false;
        CUL_File_Name s;
        primary->file_name(s);
        const FileName base = s.base();
        // The requested name is the one reduced with root() here; secondPass reduces the unit's
        // name instead.
        if (!(base == f) && !(base == f.root())) return false;
        return d.length() == 0 || inDirectory(s, f, d, programDirectory);
    }
    bool secondPass(DPLX_Part& part) const {
        if (part.compiledUnit() == nullptr || part.asDisassemblyPart() != nullptr) return false;
        const FileName& b = part.compiledUnit()->base_name();
        // Either the unit's full base name or its root may equal the requested name.
        if (!(b == f) && !(b.root() == f)) return false;
        return d.length() == 0 || inDirectory(part.compiledUnit()->name(), f, d, programDirectory);
    }
    template <typename Pass>
    void run(DPLX_Module& module, std::vector<DPLX_Part*>& out, Pass pass) const {
        const List<DPLX_Part*>& parts = module.parts();
        // Walks from the last part to the first, so matches are appended in reverse list order.
        // The unsigned index stops at 0 and is used as i - 1, which also keeps an empty list out
        // of the loop.
        for (unsigned i = parts.count(); i > 0; --i)
            if (pass(*parts[i - 1])) out.push_back(parts[i - 1]);
    }
};

}  // namespace

// A nonzero entryId takes precedence over name, and a nonzero partId confines the search to that
// part. With a part but neither of the two, the part's entries(1) list is taken; with nothing
// given at all, nothing is found. An id or name without a match still returns 0; only a missing
// process or an unknown part gives kInvalidPPid.
int DPLX_Session::searchEntries(std::vector<DPLX_Entry_Found>& out, unsigned partId, const EncodedString& name,
                                unsigned entryId, int exact) {
    if (process_ == nullptr) return kInvalidPPid;
    DPLX_Part_Manager& manager = process_->partManager();
    List<DPLX_Entry*> found;
    if (partId != 0) {
        DPLX_Part* part = manager.partById(partId);
        if (part == nullptr) return kInvalidPPid;
        if (entryId != 0) {
            if (DPLX_Entry* entry = part->entryById(entryId)) found.append(entry);
        } else if (name.length() != 0) {
            part->findEntries(found, name, exact, 0);
        } else {
            found.appendItems(part->entries(1));
        }
    } else if (entryId != 0) {
        if (DPLX_Entry* entry = manager.entryById(entryId)) found.append(entry);
    } else if (name.length() != 0) {
        manager.findEntries(found, name, exact);
    }
    for (DPLX_Entry* entry : found)
        out.push_back(DPLX_Entry_Found{entry->id(), entry->baseName(), entry->qualifiedName(), contextOf(*entry)});
    return 0;
}

void DPLX_Session::openParts(std::vector<unsigned>& out, unsigned moduleId, const EncodedString& fileName) {
    if (fileName.length() == 0 || process_ == nullptr) return;
    PartOpen open;
    open.f = FileName(fileName);
    FileName program;
    process_->programFileName(program);
    open.programDirectory = program.directory();
    // Only a name that brings a directory gets one to compare. For example, src/a.c with the
    // program in /p gives /p/src as d, while plain a.c leaves d empty.
    if (open.f.directory().length() != 0) {
        open.f.rationalizePath(open.programDirectory);
        open.d = open.f.directory();
    }
    // Must follow the block above, which still needs the directory that is dropped here.
    open.f.change_path(EncodedString());
    DPLX_Part_Manager& manager = process_->partManager();
    std::vector<DPLX_Module*> modules;
    // An unknown module id leaves the list empty, so the request ends without opening a part.
    if (moduleId != 0) {
        if (DPLX_Module* module = manager.moduleById(moduleId)) modules.push_back(module);
    } else {
        for (DPLX_Module* module : manager.modules()) modules.push_back(module);
    }
    std::vector<DPLX_Part*> parts;
    for (DPLX_Module* module : modules) {
        open.run(*module, parts, [&open](DPLX_Part& p) { return open.firstPass(p); });
        // One module: the second pass looks at it when the first found nothing.
        if (moduleId != 0 && parts.empty()) open.run(*module, parts, [&open](DPLX_Part& p) { return open.secondPass(p); });
    }
    // Over all modules, the second pass waits until the first has seen every module; one match
    // anywhere in the first pass suppresses it.
    if (moduleId == 0 && parts.empty())
        for (DPLX_Module* module : modules)
            open.run(*module, parts, [&open](DPLX_Part& p) { return open.secondPass(p); });
    for (DPLX_Part* part : parts) {
        part->setChanged(DPLX_Part::kPartChanged);
        out.push_back(part->id());
    }
}
