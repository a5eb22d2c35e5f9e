/*
 * Carries a position in one view of a part over to another view. The constructor reads the
 * position and target and has the session convert it, prepareReply turns a failure into a message
 * and clears the result, and writeReplyBody sends the fields that belong to the target view. They
 * share returnCode, target_ and converted_, so prepareReply has to run before the body is written.
 */
#include "engine/requests/remote_context_convert.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidView = 139;
constexpr int kInvalidObject = 140;
constexpr int kInvalidSourceName = 188;
}  // namespace

RemoteContextConvert::RemoteContextConvert(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    Std_Context context;
    request.read_context(context);
    target_ = static_cast<unsigned short>(request.read_short());
    if (context.view < 1 || context.view > 3) {
        returnCode = ExecRc_ViewNotAvail;
        return;
    }
    if (target_ == context.view) {
        // The same view: nothing to look up.
        converted_.partId = context.partId;
        converted_.fileNumber = context.fileNumber;
        converted_.sourceLine = converted_.disassemblyLine = converted_.mixedLine = context.line;
        return;
    }
    returnCode = session.convertView(converted_, context, target_);
}

void RemoteContextConvert::prepareReply() {
    if (returnCode == ExecRc_ViewNotAvail) setMessage(kInvalidView);
    if (returnCode == ExecRc_InvalidPPid) setMessage(kInvalidObject);
    if (returnCode == ExecRc_InvalidSrcFileIndex) setMessage(kInvalidSourceName);
    if (returnCode != 0) converted_ = Std_View();
}

void RemoteContextConvert::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_short(static_cast<int>(converted_.partId));
    reply.write_short(static_cast<int>(target_));
    switch (target_) {
    case 1:
        reply.write_integer(converted_.fileNumber);
        reply.write_integer(converted_.sourceLine);
        break;
    case 2:
        // The disassembly view sends file number 1 whatever converted_ holds.
        reply.write_integer(1);
        reply.write_integer(converted_.disassemblyLine);
        break;
    case 3:
        reply.write_integer(converted_.fileNumber);
        reply.write_integer(converted_.mixedLine);
        break;
    default:
        reply.write_integer(0);
        reply.write_integer(0);
        break;
    }
}
