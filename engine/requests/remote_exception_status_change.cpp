/*
 * Passes the front end's stop choices for the engine's exceptions to the session, and echoes them
 * to the log as commands. Both steps match statuses to exceptions by position alone.
 */
#include "engine/requests/remote_exception_status_change.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/debuggee/special_trap.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"

RemoteExceptionStatusChange::RemoteExceptionStatusChange(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned count = static_cast<unsigned>(request.read_integer());
    if (count != DPLX_Engine::instance()->exceptions.count()) {
        // Returning here leaves statuses empty, so echoRequest logs nothing for a refused request.
        returnCode = ExecRc_Error;
        return;
    }
    for (unsigned i = 0; i < count; ++i) statuses.append(static_cast<unsigned>(request.read_integer()));
    session.setExceptionFilters(statuses);
}

void RemoteExceptionStatusChange::echoRequest(Command_Processor& processor) {
    if (statuses.count() == 0) return;
    constexpr unsigned kException = 3;
    constexpr unsigned kStop = 45;
    constexpr unsigned kNoStop = 46;
    const List<Special_Trap*>& exceptions = DPLX_Engine::instance()->exceptions;
    EncodedString stop = DPLX_RemoteCommandLog::commandText(kException, static_cast<const char*>(nullptr));
    EncodedString noStop = stop;
    DPLX_RemoteCommandLog::appendKeyword(stop, kStop, static_cast<const char*>(nullptr));
    DPLX_RemoteCommandLog::appendKeyword(noStop, kNoStop, static_cast<const char*>(nullptr));
    unsigned stops = 0;
    unsigned passes = 0;
    // The test comes before the decrement, so the unsigned index ends cleanly: a count of 3 visits
    // 2, 1 and 0.
    for (unsigned i = statuses.count(); i-- > 0;) {
        // The engine's list is read afresh for the echo, so an index beyond its present end is
        // skipped.
        if (i >= exceptions.count()) continue;
        const EncodedString name = exceptions[i]->stop_message().text();
        if (statuses[i] != 0) {
            DPLX_RemoteCommandLog::appendToken(stop, name);
            ++stops;
        } else {
            DPLX_RemoteCommandLog::appendToken(noStop, name);
            ++passes;
        }
    }
    // A line is logged only if it gained at least one name.
    if (passes != 0) processor.addLogLine(noStop, 5, 1);
    if (stops != 0) processor.addLogLine(stop, 5, 1);
}
