/*
 * Passes a text from the request to the debuggee's standard input and logs what was sent. The
 * constructor does the write and settles the return code; echoRequest relies on that code and on
 * the kept input, so a text that was not written is not logged.
 */
#include "engine/requests/remote_program_input.h"

#include <string>

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_session.h"

namespace {

constexpr int kNotAcceptingInput = 240;

}  // namespace

RemoteProgramInput::RemoteProgramInput(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    bool written = false;
    if (session.stdioRelay() != nullptr) {
        request._buffer_index = 8;
        request.read_integer();
        input = request.read_deferred_std_string(DPLX_Command_StringRO::kLength32);
        written = session.debuggeeStdio()->write(input.convert(EncodedString::kNative)) == 0;
    }
    if (!written) {
        returnCode = ExecRc_Error;
        replyMessage = CUL_Message(kNotAcceptingInput);
    }
}

void RemoteProgramInput::echoRequest(Command_Processor& processor) {
    if (returnCode != 0) return;
    constexpr unsigned kInput = 7;
    EncodedString line = DPLX_RemoteCommandLog::commandText(kInput, "", static_cast<const char*>(nullptr));
    unsigned n = input.length();
    const char* text = input;
    // Drops one closing line end, either \n or \r\n: for "ab\r\n" n goes from 4 to 3 to 2. The
    // second test of n keeps a text of just "\n" from reading before its start.
    if (n != 0 && text[n - 1] == '\n') {
        --n;
        if (n != 0 && text[n - 1] == '\r') --n;
    }
    line += EncodedString(std::string(text, n).c_str(), EncodedString::kUTF8);
    processor.addLogLine(line, 5, 1);
}
