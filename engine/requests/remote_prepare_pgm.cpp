/*
 * Decodes a load request, works out the launch options from the debugger settings and the protocol
 * level, and starts the program through the session. The constructor only hands the launch over;
 * prepareReply later reads the session's end code and message, and writeReplyBody describes the
 * process. programName and launchOptions are kept between these steps because the reply falls back
 * on the requested name and logs the console choice.
 */
#include "engine/requests/remote_prepare_pgm.h"

#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/char_string.h"
#include "foundation/debugger_settings.h"
#include "foundation/file_name.h"
#include "foundation/trace.h"

namespace {

constexpr const char* kSource = "dplx/src/cmds/RemotePreparePgm";
constexpr int kRunToCompletion = 149;
constexpr int kCannotLoad = 180;
constexpr int kRemoteIoHere = 241;
constexpr int kNoConsoleHere = 242;
constexpr int kLocalIo = 244;
constexpr int kGuiWindowIo = 245;
constexpr int kCoreFile = 246;

void logLine(Command_Processor& processor, int number) {
    processor.addLogLine(CUL_Message(number).text(), 2, 1);
}

}  // namespace

RemotePreparePgm::RemotePreparePgm(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous) {
    // The fields are read strictly in sequence, so values with no use here are still read to reach
    // those behind them.
    request.skip_header();
    CharString name;
    const EncodedString raw = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    name.loadFrom(raw, EncodedString::kUTF8);
    name.stripLeading(L' ').stripTrailing(L' ');
    programName = name.encoded();
    const EncodedString parameters = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    request.read_integer();
    request.read_integer();
    const EncodedString children = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    for (int i = 0; i < 4; ++i) request.read_integer();
    // Level 305 has one integer here; other levels have the language, a char and a short instead.
    // The language is set before the launch below.
    if (signedProtocolLevel() == 305) {
        request.read_integer();
    } else {
        const int language = request.read_char();
        DPLX_Engine* engine = DPLX_Engine::instance();
        if (engine != nullptr) engine->setDominantLanguage(DPLX_Engine::supportedLanguage(language));
        request.read_char();
        request.read_short();
    }

    const DebuggerSettings* settings = DebuggerSettings::instance();
    if (settings != nullptr && settings->number(DebuggerSettings::kALWAYS_FOLLOW_PARENT) != 0) {
        traceDPLX(kSource, 56, "WARNING: Always following parent");
        launchOptions |= kFollowParent;
    }
    // Without settings the console value is 0, the remote console. Relaying it needs level 308; at
    // 307 the program gets its own console instead, so launchOptions becomes 2, or 3 when the
    // parent is followed as well. Values other than 0 and 1 set no console bit.
    const int console = settings != nullptr ? settings->number(DebuggerSettings::kCONSOLE) : 0;
    if (console == 0) {
        traceDPLX(kSource, 62, "Debuggee directed to use remote console");
        if (signedProtocolLevel() < 308) {
            CUL_Message(kRemoteIoHere).printLocal(CUL_Message::kLineBefore);
            traceDPLX(kSource, 69, "DPLX level = %d; debuggee will use its own console", signedProtocolLevel());
            launchOptions |= kOwnConsole;
        } else {
            launchOptions |= kRelayedConsole;
        }
    } else if (console == 1) {
        traceDPLX(kSource, 76, "Debuggee directed to use own console");
        launchOptions |= kOwnConsole;
    } else {
        traceDPLX(kSource, 80, "Debuggee directed to use debugger's console");
    }
    session.prepareProgram(programName, parameters, 0, children, launchOptions);
}

void RemotePreparePgm::prepareReply() {
    replyMessage = session.launchMessage();
    const int result = session.endCode();
    if (result == 0) {
        Command_Processor& processor = session.commandProcessor();
        processor.addFCTChange();
        if (session.processFacts().postMortem) {
            logLine(processor, kCoreFile);
        } else if ((launchOptions & kRelayedConsole) == 0) {
            // With kOwnConsole the log gets messages 242 and 245, with no console bit 242 and 244;
            // a relayed console adds neither pair.
            logLine(processor, kNoConsoleHere);
            logLine(processor, (launchOptions & kOwnConsole) != 0 ? kGuiWindowIo : kLocalIo);
        }
    } else if (result == 3) {
        returnCode = ExecRc_ParentTerminated;
        // The session's own message wins; this text only fills a blank one.
        if (replyMessage.isBlank()) setMessage(kRunToCompletion);
    } else {
        returnCode = ExecRc_ProgName;
        if (replyMessage.isBlank()) {
            List<const EncodedString*> inserts;
            inserts.append(&programName);
            setMessageInserts(kCannotLoad, inserts);
        }
    }
}

void RemotePreparePgm::writeReplyBody(DPLX_Command_String& reply) {
    // The newest module time stamp joins here once the part manager exists.
    reply.write_repeated_short(0, 6);
    reply.write_integer(0);
    FileName program;
    EncodedString processId;
    const bool present = session.processIdentity(program, processId);
    // A process that is absent or has no path is described by the name from the request.
    if (!present || program.text().length() == 0) program = FileName(programName);
    reply.write_deferred_string(program, DPLX_Command_StringRO::kLength16);
    writeProcessId(reply, processId);
    reply.write_deferred_string(program.root_exe(), DPLX_Command_StringRO::kLength16);
}

void RemotePreparePgm::writeProcessId(DPLX_Command_String& reply, const EncodedString& processId) {
    if (signedProtocolLevel() >= 308) {
        reply.write_deferred_string(processId, DPLX_Command_StringRO::kLength16);
        return;
    }
    int value = 0;
    CharString text;
    text.loadFrom(processId, EncodedString::kUTF8);
    // The reset makes 0 the result whatever asValue left behind: "1234" is sent as 1234, an empty
    // or non-numeric id as 0.
    if (processId.length() == 0 || !text.asValue(value)) value = 0;
    reply.write_integer(unsigned(value));
}
