#include "engine/requests/remote_context_qual_get.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"

namespace {
constexpr int kInvalidObject = 140;

// The entry of each place where the position's code begins.
void entriesOf(List<int>& out, DPLX_Part& part, LCC_Expanded_Source_Location& position) {
    List<CUL_Relocatable_Location*> starts;
    position.unit().locations_for_line(starts, position, 0);
    for (CUL_Relocatable_Location* start : starts) {
        if (DPLX_Entry* entry = part.entryAt(*start)) out.append(static_cast<int>(entry->id()));
        delete start;
    }
}
}  // namespace

RemoteContextQualGet::RemoteContextQualGet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    Std_Context context;
    request.read_context(context);
    DPLX_Process* process = session.process();
    DPLX_Part* part = process != nullptr ? process->partManager().partById(context.partId) : nullptr;
    if (part == nullptr) {
        returnCode = ExecRc_InvalidPPid;
        return;
    }
    const int file = static_cast<int>(context.fileNumber);
    if (context.view == 1) {
        DPLX_Source_View* source = part->sourceView(file);
        if (source == nullptr || part->unit() == nullptr || source->fileInclusion() == nullptr) {
            returnCode = ExecRc_InvalidSrcFileIndex;
            return;
        }
        LCC_Expanded_Source_Location position(part->unit()->lcc_unit(), *source->fileInclusion(),
                                              static_cast<int>(context.line), nullptr);
        entriesOf(entries_, *part, position);
    } else if (context.view == 3) {
        DPLX_Mixed_View* mixed = part->mixedView(file);
        if (mixed == nullptr) {
            returnCode = ExecRc_InvalidSrcFileIndex;
            return;
        }
        mixed->verify_mixed_view();
        std::unique_ptr<LCC_Expanded_Source_Location> position(mixed->contextOfLine(context.line));
        if (position) entriesOf(entries_, *part, *position);
    } else {
        std::unique_ptr<DSL_Absolute_Location> at(part->disassembly().locationOfLine(context.line));
        if (!at) return;
        std::unique_ptr<CUL_Relocatable_Location> where(at->relocatable_location());
        if (where)
            if (DPLX_Entry* entry = part->entryAt(*where)) entries_.append(static_cast<int>(entry->id()));
    }
}

void RemoteContextQualGet::prepareReply() {
    if (returnCode == 0) return;
    setMessage(kInvalidObject);
    entries_.removeAll();
}

void RemoteContextQualGet::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(entries_.count());
    // The array follows the offset word directly.
    reply.write_integer(entries_.count() != 0 ? 24 + 8 : 0);
    for (int id : entries_) reply.write_integer(static_cast<unsigned>(id));
}
