#include "engine/requests/remote_program_input.h"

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
