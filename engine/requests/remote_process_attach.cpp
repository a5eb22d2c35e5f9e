/*
 * Decodes the two attach requests into a process id and passes it, with path and resume text, to
 * the session, which creates the launcher. Both constructors end in attach() or refuse(), and the
 * return code left by refuse() tells prepareReply that nothing was started. The reply body is
 * filled from the session's process identity and stop facts, or with zeros in the same field order
 * when there is no process.
 */
#include "engine/requests/remote_process_attach.h"

#include "engine/debuggee/dsl_process_id.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/requests/remote_prepare_pgm.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/char_string.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/file_name.h"
#include "foundation/trace.h"

namespace {

constexpr const char* kSource = "dplx/src/cmds/RemoteProcessAttach";
constexpr int kNoConsoleHere = 242;
constexpr int kAttachedConsole = 243;
constexpr int kUnableToAttach = 192;

EncodedString decimal(unsigned v) {
    CharString text;
    text.makeFromNumeric(static_cast<unsigned long long>(v));
    return text.encoded();
}

}  // namespace

RemoteProcessAttachBase::RemoteProcessAttachBase(int code, DPLX_Session& s) : DPLX_Command(code, s, kAsynchronous) {}

void RemoteProcessAttachBase::refuse() {
    returnCode = ExecRc_ProgName;
    session.setState(1);
}

void RemoteProcessAttachBase::attach(DPLX_Command_String& request, const EncodedString& processId, unsigned pathAt,
                                     const EncodedString& resume, int line) {
    // The language is read at the current position, so this has to come before the index jumps to
    // the path.
    const int language = signedProtocolLevel() >= 306 ? request.read_char() : 0;
    EncodedString path;
    if (pathAt != 0) {
        try {
            request._buffer_index = pathAt;
            path = request.read_std_string(DPLX_Command_StringRO::kLength16);
        } catch (const CUL_Exception&) {
            // Returning here leaves the dominant language as it was and creates no launcher.
            refuse();
            return;
        }
    }
    DPLX_Engine* engine = DPLX_Engine::instance();
    if (signedProtocolLevel() >= 306 && engine != nullptr)
        engine->setDominantLanguage(DPLX_Engine::supportedLanguage(language));
    const DebuggerSettings* settings = DebuggerSettings::instance();
    const bool followParent = settings != nullptr && settings->number(DebuggerSettings::kALWAYS_FOLLOW_PARENT) != 0;
    if (followParent) traceDPLX(kSource, line, "WARNING: Always following parent");
    // The last argument is the negated setting: true unless the settings ask to follow the parent.
    session.createLauncher(processId, path, resume, !followParent);
}

RemoteProcessAttach::RemoteProcessAttach(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteProcessAttachBase(kCode, s) {
    request.skip_header();
    const unsigned id = unsigned(request.read_integer());
    const unsigned pathAt = unsigned(request.read_integer());
    request.read_integer();
    const unsigned resumeValue = unsigned(request.read_integer());
    EncodedString processId;
    // From level 308 on, the first integer is the offset of the id string; below that it is the id
    // itself, so 1234 becomes the text "1234".
    if (signedProtocolLevel() >= 308) {
        try {
            processId = request.read_std_string(id, DPLX_Command_StringRO::kLength16);
        } catch (const CUL_Exception&) {
            refuse();
            return;
        }
    } else {
        processId = decimal(id);
    }
    EncodedString resume;
    // Zero means no resume value: the text stays empty and the engine flag is not touched.
    if (resumeValue != 0) {
        resume = decimal(resumeValue);
        DPLX_Engine* engine = DPLX_Engine::instance();
        if (engine != nullptr) engine->resumeAfterAttach = 1;
    }
    attach(request, processId, pathAt, resume, 85);
}

RemoteProcessAttach2::RemoteProcessAttach2(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteProcessAttachBase(kCode, s) {
    request.skip_header();
    const unsigned index = unsigned(request.read_integer());
    const unsigned pathAt = unsigned(request.read_integer());
    request.read_integer();
    List<DSL_Process_ID*>& processes = session.processList(false);
    // Places count from 1. With three processes, 3 selects processes[2], while 0 and 4 are
    // refused; read as unsigned, a negative number becomes very large and is refused too.
    if (index == 0 || index > processes.count()) {
        refuse();
        return;
    }
    attach(request, processes[index - 1]->pid(), pathAt, EncodedString(), 154);
}

void RemoteProcessAttachBase::prepareReply() {
    // A zero return code means the constructor got as far as createLauncher, so only then is the
    // session's outcome consulted.
    if (returnCode == 0) {
        replyMessage = session.launchMessage();
        if (session.endCode() == 0) {
            Command_Processor& processor = session.commandProcessor();
            processor.addFCTChange();
            processor.addLogLine(CUL_Message(kNoConsoleHere).text(), 2, 1);
            processor.addLogLine(CUL_Message(kAttachedConsole).text(), 2, 1);
        } else {
            returnCode = ExecRc_ProgName;
        }
    } else if (replyMessage.isBlank()) {
        setMessage(kUnableToAttach);
    }
}

void RemoteProcessAttachBase::writeReplyBody(DPLX_Command_String& reply) {
    // The newest module time stamp joins here once the part manager exists.
    reply.write_repeated_short(0, 6);
    FileName program;
    EncodedString processId;
    if (!session.processIdentity(program, processId)) {
        // Three zeros stand for program, process id and unit, the short for the stop reason, and
        // two more zeros for the event message and root name.
        reply.write_repeated_integer(0, 3);
        reply.write_short(0);
        reply.write_repeated_integer(0, 2);
        return;
    }
    const DPLX_Stop_Facts stop = session.stopFacts();
    reply.write_deferred_string(program, DPLX_Command_StringRO::kLength16);
    RemotePreparePgm::writeProcessId(reply, processId);
    // A unit id of 0 is sent as 1.
    reply.write_integer(stop.unitId != 0 ? stop.unitId : 1u);
    reply.write_short(stop.stopReason);
    reply.write_deferred_string(stop.eventMessage, DPLX_Command_StringRO::kLength16);
    reply.write_deferred_string(program.root_exe(), DPLX_Command_StringRO::kLength16);
}
