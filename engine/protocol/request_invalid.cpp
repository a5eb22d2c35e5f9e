/*
 * Answers a refused request as a synchronous command, repeating its code in header and text.
 */
#include "engine/protocol/request_invalid.h"

Invalid::Invalid(DPLX_Command_String& request, DPLX_Session& session)
    : DPLX_Command(request.command_type(), session, kSynchronous) {
    replyMessage.set_text(EncodedString("Unsupported DPLX Command: ", EncodedString::kUTF8) +
                          EncodedString::number(code));
}
