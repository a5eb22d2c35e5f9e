/*
 * Checks the requested disposition against the engine's option bits and either has the session
 * release the process or sets a not-supported error. The reply body is fixed.
 */
#include "engine/requests/remote_process_detach.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"

namespace {

constexpr int kNotSupported = 146;
constexpr unsigned short kWhyDone = 3;

}  // namespace

RemoteProcessDetach::RemoteProcessDetach(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous) {
    request.skip_header();
    request.read_integer();
    const int disposition = request.read_integer();
    DPLX_Engine* engine = DPLX_Engine::instance();
    const unsigned word = engine != nullptr ? engine->fileOptions(session) : 0u;
    // The general kDetach bit is needed along with the bit of the disposition: 0x06000000 permits
    // kKillProcess, 0x04000000 alone permits none. Without an engine the word is 0 and the request
    // is turned down.
    if (session.process() != nullptr && (word & kDetach) != 0) {
        if (disposition == kProcessKeep) {
            if ((word & kDetachKeep) != 0) {
                session.releaseProcess(false);
                return;
            }
        } else if (disposition == kKillProcess) {
            if ((word & kDetachKill) != 0) {
                session.releaseProcess(true);
                return;
            }
        } else if ((word & kDetachRelease) != 0) {
            // Dispositions other than keep and kill arrive here and count as release.
            session.releaseProcess(false);
            return;
        }
    }
    setError(kNotSupported);
}

void RemoteProcessDetach::echoRequest(Command_Processor& processor) {
    // This local constant hides the option bit of the same name.
    constexpr unsigned kDetach = 1;
    processor.addLogLine(DPLX_RemoteCommandLog::commandText(kDetach, static_cast<const char*>(nullptr)), 5, 1);
}

void RemoteProcessDetach::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_short(kWhyDone);
    reply.write_integer(0);
}
