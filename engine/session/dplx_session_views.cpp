// The session's answers to the view requests: parts of the current process
// and their source, disassembly and mixed views.
#include <memory>
#include <string>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/cul_api.h"
#include "foundation/file_system.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "DPLX_Session";
constexpr int kInvalidView = 139;
constexpr int kInvalidObject = 140;
constexpr int kSourceNotAvailable = 182;
constexpr int kUnableToOpenSource = 187;

// The name stays empty when the view has no file inclusion, so callers can pass the result on
// without a test.
EncodedString recordedName(const DPLX_Source_View& view) {
    CUL_File_Name name;
    if (view.fileInclusion() != nullptr) view.fileInclusion()->file_name(name);
    return name.text();
}

bool isEmpty(const CUL_File_Name& name) { return name.text().length() == 0; }

// The entry of each place where the position's code begins.
void entriesOf(List<int>& out, DPLX_Part& part, LCC_Expanded_Source_Location& position) {
    // The locations put in this list belong to this function, so each one is deleted in the loop
    // whether or not it leads to an entry.
    List<CUL_Relocatable_Location*> starts;
    position.unit().locations_for_line(starts, position, 0);
    for (CUL_Relocatable_Location* start : starts) {
        // A start for which the part yields no entry adds no id, so the list can come back as it
        // was passed in.
        if (DPLX_Entry* entry = part.entryAt(*start)) out.append(static_cast<int>(entry->id()));
        delete start;
    }
}

// Leaves the insert unset; a caller that wants a name in the message fills insert and hasInsert
// itself, as setPartSource does.
DPLX_View_Answer answer(int returnCode, int message) {
    DPLX_View_Answer a;
    a.returnCode = returnCode;
    a.message = message;
    return a;
}

}  // namespace

// Null stands both for a session without a process and for an id the part manager does not know,
// so callers answer the two cases alike.
static DPLX_Part* partOf(DPLX_Session& session, unsigned partId) {
    DPLX_Process* process = session.process();
    return process != nullptr ? process->partManager().partById(partId) : nullptr;
}

// The view number picks the branch: 1 is source, 2 disassembly and 3 mixed, and any other number
// is refused. The part is not verified here; one without kVerified is answered like an unknown id.
// The file number matters for views 1 and 3 only.
DPLX_View_Answer DPLX_Session::partLines(List<EncodedString*>& texts, List<unsigned char>& attributes,
                                         unsigned& addressSize, unsigned partId, unsigned view, unsigned file,
                                         unsigned first, unsigned count) {
    DPLX_View_Answer result;
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr || !(part->flags() & DPLX_Part::kVerified)) return answer(ExecRc_InvalidPPid, 0);
    // A part was found through the process, so process() is not null here. The size is set before
    // the view is looked at, and is therefore filled in even when the view is then refused.
    addressSize = process()->dslProcess().addr_size();
    const bool debugInformation = (part->flags() & DPLX_Part::kSymbolTbl) != 0;
    const int n = static_cast<int>(file);
    if (view == 1) {
        // Tested ahead of the file number: without a symbol table the answer is that the view is
        // not available, whatever file was asked for.
        if (!debugInformation) return answer(ExecRc_ViewNotAvail, 0);
        DPLX_Source_View* source = part->sourceView(n);
        if (source == nullptr) return answer(ExecRc_InvalidSrcFileIndex, 0);
        result.returnCode = source->getLines(texts, attributes, first, count);
        // The name is added whatever getLines returned, so a failed read still tells the user
        // which file was meant.
        result.insert = recordedName(*source);
        result.hasInsert = true;
    } else if (view == 3) {
        if (!debugInformation) return answer(ExecRc_ViewNotAvail, 0);
        DPLX_Mixed_View* mixed = part->mixedView(n);
        if (mixed == nullptr) return answer(ExecRc_InvalidSrcFileIndex, 0);
        // Lines of a mixed view are read only after this call, here as in findInView and
        // qualifyContext, so that line numbers are taken from a verified view.
        mixed->verify_mixed_view();
        result.returnCode = mixed->getLines(texts, attributes, first, count);
        result.insert = recordedName(*mixed->sourceView());
        result.hasInsert = true;
    } else if (view == 2) {
        part->disassembly().getLines(texts, attributes, first, count);
        // This branch takes no return code from getLines; an empty list is the sign of failure.
        // The test counts the whole list, so the caller has to pass it in empty.
        if (texts.count() == 0) result.returnCode = ExecRc_ViewNotAvail;
    } else {
        result.returnCode = ExecRc_ViewNotAvail;
    }
    return result;
}

// A return of 0 says that the search ran, and its outcome is in line. A missing source or mixed
// view counts as a failed find here, where partLines reports an invalid file index.
int DPLX_Session::findInView(unsigned& line, unsigned& column, unsigned partId, unsigned view, unsigned file,
                             const EncodedString& text, unsigned start, unsigned count, int caseSensitive) {
    // Set ahead of the checks, so that each early return leaves line at 0.
    line = 0;
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr) return ExecRc_InvalidPPid;
    const int n = static_cast<int>(file);
    if (view == 1) {
        DPLX_Source_View* source = part->sourceView(n);
        if (source == nullptr) return ExecRc_FindFailed;
        line = source->findString(text, column, start, count, caseSensitive);
    } else if (view == 3) {
        DPLX_Mixed_View* mixed = part->mixedView(n);
        if (mixed == nullptr) return ExecRc_FindFailed;
        mixed->verify_mixed_view();
        line = mixed->findString(text, column, start, count, caseSensitive);
    } else if (view == 2) {
        line = part->disassembly().findString(text, column, start, count, caseSensitive);
    } else {
        return ExecRc_ViewNotAvail;
    }
    return 0;
}

// Prepares the part first and then its source, mixed and disassembly views in that order. Only an
// unknown part is an error, reported as a view that is not available; a file number without a
// source or mixed view just skips that step.
int DPLX_Session::verifyViews(unsigned partId, int file) {
    const int id = static_cast<int>(partId);
    traceDPLX(kSource, __LINE__, "Locating part %d", id);
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr) {
        traceDPLX(kSource, __LINE__, "Cannot locate part %d", id);
        return ExecRc_ViewNotAvail;
    }
    traceDPLX(kSource, __LINE__, "Verifying part %d", id);
    // Resets the mark before the work starts; the steps below set kPartChanged once a source or
    // mixed view is found for the file.
    part->setChanged(0);
    part->verifyPart();
    traceDPLX(kSource, __LINE__, "Searching for source file for part %d", id);
    if (DPLX_Source_View* source = part->sourceView(file)) {
        // The text may be null, which must not reach the %s of the trace, hence the empty string
        // in its place.
        const char* name = source->fileName().text();
        traceDPLX(kSource, __LINE__, "Verifying source file %s for part %d", name != nullptr ? name : "", id);
        source->locate();
        part->setChanged(DPLX_Part::kPartChanged);
    }
    traceDPLX(kSource, __LINE__, "Creating mixed view for part %d", id);
    if (DPLX_Mixed_View* mixed = part->mixedView(file)) {
        mixed->verify_mixed_view();
        part->setChanged(DPLX_Part::kPartChanged);
    }
    traceDPLX(kSource, __LINE__, "Creating disassembly view for part %d", id);
    // The returned view is not used; the call is made for its effect of having the view in place
    // before lines are asked for.
    part->disassembly();
    return 0;
}

// The target is only checked for its range of 1 to 3 and is not handed to convertContext; the
// result is written to out as a whole. On an error out is left alone.
int DPLX_Session::convertView(DPLX_LocationViews& out, const Std_Context& context, unsigned target) {
    if (target < 1 || target > 3 || process() == nullptr) return ExecRc_ViewNotAvail;
    DPLX_Part* part = partOf(*this, context.partId);
    if (part == nullptr) return ExecRc_InvalidPPid;
    part->verifyPart();
    const int file = static_cast<int>(context.fileNumber);
    // Disassembly counts as a single file, so its only valid file number is 1. For source and
    // mixed contexts the file number is valid when the part returns a view for it.
    if ((context.view == 2 && context.fileNumber != 1) || (context.view == 1 && part->sourceView(file) == nullptr) ||
        (context.view == 3 && part->mixedView(file) == nullptr))
        return ExecRc_InvalidSrcFileIndex;
    out = part->convertContext(context);
    return 0;
}

// Looks for the file in three steps, each tried only if the one before found nothing: the received
// name, that name with the recorded file's extension, then the recorded base name together with
// the received text. With main.c received and a recorded extension of cpp, the second step looks
// for main.cpp.
DPLX_View_Answer DPLX_Session::setPartSource(const EncodedString& received, unsigned partId, unsigned view,
                                             int file) {
    // An empty name is answered before the view and part are checked. It also clears the search
    // path that an earlier failed search left behind.
    if (received.length() == 0) {
        searchPath = EncodedString();
        return answer(ExecRc_FileNotFound, kUnableToOpenSource);
    }
    if (view != 1 && view != 3) return answer(ExecRc_ViewNotAvail, kInvalidView);
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr) return answer(ExecRc_InvalidPPid, kInvalidObject);
    DPLX_Source_View* source = part->sourceView(file);
    if (source == nullptr) {
        // Without a source view there is no recorded file name to show, so the message names the
        // part instead.
        DPLX_View_Answer a = answer(ExecRc_InvalidSrcFileIndex, kSourceNotAvailable);
        a.insert = part->baseName().text();
        a.hasInsert = true;
        return a;
    }
    CUL_File_System* fs = CUL_File_System::instance();
    const CUL_File_Name wanted{received};
    CUL_File_Name recorded;
    if (source->fileInclusion() != nullptr) source->fileInclusion()->file_name(recorded);
    CUL_File_Name found;
    fs->searchSourceFile(found, wanted, EncodedString());
    if (isEmpty(found)) {
        CUL_File_Name other = wanted;
        other.change_extension(recorded.extension());
        fs->searchSourceFile(found, other, EncodedString());
    }
    if (isEmpty(found)) fs->find_file(found, recorded.base(), received);
    if (!isEmpty(found)) {
        // Only a file that opens as a regular file counts as found.
        int fd = -1;
        // The descriptor serves only as a test and is closed at once. When the open fails, found
        // is emptied so that the file takes the same way out as one that was not found.
        if (CUL_Api::openRegular(found.text(), fd) != 0)
            found = CUL_File_Name();
        else
            CUL_Api::close(fd);
    }
    if (isEmpty(found)) {
        // Keeps the text that failed; it stays until a later failure replaces it, or an empty name
        // or setViewFileInfo clears it.
        searchPath = received;
        return answer(ExecRc_FileNotFound, kUnableToOpenSource);
    }
    // The remap and the part's new source file are set before locate, which has to work with the
    // new file and not the old one.
    fs->setSourcePathRemap(found, recorded);
    part->setSourceFile(source->fileInclusion(), found.text());
    source->locate();
    if (DPLX_Mixed_View* mixed = part->mixedView(file)) {
        // The mixed view contains source lines, so after a change of file it is invalidated before
        // it is verified again.
        mixed->invalidate();
        mixed->verify_mixed_view();
    }
    return DPLX_View_Answer();
}

int DPLX_Session::entryWhere(DPLX_LocationViews& out, unsigned entryId) {
    DPLX_Process* p = process();
    DPLX_Entry* entry = p != nullptr ? p->partManager().entryById(entryId) : nullptr;
    if (entry == nullptr) return ExecRc_BadEntryId;
    out = entry->context();
    return 0;
}

// Appends to ids without clearing it. A position with no entry still returns 0, so success with no
// new ids is a normal result.
int DPLX_Session::qualifyContext(List<int>& ids, const Std_Context& context) {
    DPLX_Part* part = partOf(*this, context.partId);
    if (part == nullptr) return ExecRc_InvalidPPid;
    const int file = static_cast<int>(context.fileNumber);
    if (context.view == 1) {
        DPLX_Source_View* source = part->sourceView(file);
        if (source == nullptr || part->unit() == nullptr || source->fileInclusion() == nullptr)
            return ExecRc_InvalidSrcFileIndex;
        LCC_Expanded_Source_Location position(part->unit()->lcc_unit(), *source->fileInclusion(),
                                              static_cast<int>(context.line), nullptr);
        entriesOf(ids, *part, position);
    } else if (context.view == 3) {
        DPLX_Mixed_View* mixed = part->mixedView(file);
        if (mixed == nullptr) return ExecRc_InvalidSrcFileIndex;
        mixed->verify_mixed_view();
        // Null when the mixed line has no source position; no id is added then. The unique_ptr
        // owns the returned object.
        std::unique_ptr<LCC_Expanded_Source_Location> position(mixed->contextOfLine(context.line));
        if (position) entriesOf(ids, *part, *position);
    } else {
        // Each view number other than 1 and 3 is handled as disassembly. A line here stands for
        // one location, so it gives at most one id, while a source line may give several.
        std::unique_ptr<DSL_Absolute_Location> at(part->disassembly().locationOfLine(context.line));
        if (!at) return 0;
        std::unique_ptr<CUL_Relocatable_Location> where(at->relocatable_location());
        if (where)
            if (DPLX_Entry* entry = part->entryAt(*where)) ids.append(static_cast<int>(entry->id()));
    }
    return 0;
}

// Unlike setPartSource, this opens no file: it records what the caller says about the text. An
// empty shownName falls back to compiled, so a shownName of "" with compiled "/src/a.c" is shown
// as "/src/a.c", and the directory of that name joins the search path.
DPLX_View_Answer DPLX_Session::setViewFileInfo(unsigned partId, unsigned view, int file, unsigned width,
                                               unsigned firstLine, unsigned lines, const EncodedString& shownName,
                                               const EncodedString& compiled, unsigned char attributes) {
    if (view != 1 && view != 3) return answer(ExecRc_ViewNotAvail, kInvalidView);
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr) return answer(ExecRc_InvalidPPid, kInvalidObject);
    DPLX_Source_View* source = part->sourceView(file);
    if (source == nullptr) return answer(ExecRc_InvalidSrcFileIndex, kSourceNotAvailable);
    // Cleared only once the checks have passed, so a refused request keeps the path from the last
    // failed search.
    searchPath = EncodedString();
    const EncodedString shown = shownName.length() != 0 ? shownName : compiled;
    const EncodedString directory = FileName(shown).directory();
    if (directory.length() != 0) CUL_File_System::instance()->addSearchPath(directory);
    source->setFileInfo(width, firstLine, lines, shown, compiled, attributes);
    // File numbers start at 1. With two mixed views, 2 is refreshed while 0 and 3 are skipped, and
    // the call succeeds either way.
    if (file >= 1 && static_cast<unsigned>(file) <= part->mixedViews().count()) {
        DPLX_Mixed_View* mixed = part->mixedView(file);
        mixed->invalidate();
        mixed->verify_mixed_view();
    }
    return DPLX_View_Answer();
}

// False means only that the part was not found, and directory is then unchanged. A part without a
// compiled unit gives true with an empty directory.
bool DPLX_Session::viewSearchPath(unsigned partId, EncodedString& directory) {
    DPLX_Part* part = partOf(*this, partId);
    if (part == nullptr) return false;
    directory = part->compiledUnit() != nullptr ? part->name().directory() : EncodedString();
    return true;
}
