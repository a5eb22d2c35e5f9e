/*
 * Reads an optional thread clause and an optional place from a command's line, falls back to that
 * thread's own position, and throws through the command's helpers when no usable context results.
 */
#include "engine/console/dplx_remote_command_location.h"

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"

namespace {
constexpr unsigned kMonitorRange = 7;
constexpr unsigned kAt = 43;
}  // namespace

DPLX_RemoteCommandLocation::DPLX_RemoteCommandLocation(DPLX_RemoteCommandLog& command)
    : line(&command.line_) {
    thread = command.parseThread(*DPLX_RemoteCommandLog::currentThread(command.session, -1));
    DPLX_Process* process = command.session.process();
    DPLX_DU* unit = process != nullptr ? process->threadManager().duById(static_cast<int>(thread)) : nullptr;
    // The refusal throws, so below this line unit, and with it process, is not null.
    if (unit == nullptr) command.refuse();
    if (command.tokensLeft()) {
        if (DPLX_CommandLogKeywords::instance()->lookup(line->nextToken(), kMonitorRange) == kAt) {
            if (context.reconstruct(*line, process->partManager(), nullptr) == 0) command.syntaxError();
            return;
        }
        // Any other word belongs to the calling command, so it is made unread again.
        command.putBack();
    }
    setFromThread(*unit);
    if (context.flags == 0) command.refuse();
}

void DPLX_RemoteCommandLocation::setFromThread(DPLX_DU& unit) {
    const Std_View& at = unit.currentContext(1);
    Std_Context place;
    // A source position wins over a disassembly position; the unit needs a part and a module for
    // either one.
    if (at.partId != 0 && at.moduleId != 0 && at.fileNumber != 0 && at.sourceLine > 0) {
        place.view = 1;
        place.partId = at.partId;
        place.fileNumber = at.fileNumber;
        place.line = at.sourceLine;
    } else if (at.partId != 0 && at.moduleId != 0 && at.disassemblyLine != 0) {
        place.view = 2;
        place.partId = at.partId;
        place.fileNumber = 1;
        place.line = at.disassemblyLine;
    } else {
        context.clear();
        return;
    }
    context = DPLX_Std_Context(place);
}
