/*
 * Carries the shared part of a command's life. The constructor and destructor keep the event
 * dispatcher's block count balanced, and the work done in between leaves its outcome in returnCode
 * and replyMessage. buildReply turns these into a packet, calling the prepareReply, writeReplyBody
 * and changeMask hooks on the way. The hooks here do nothing or give defaults, so a subclass
 * overrides just what it needs.
 */
#include "engine/protocol/request.h"

#include <memory>

#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/reply_header.h"
#include "engine/session/dplx_session.h"
#include "symbols/rdr_event_dispatcher.h"

DPLX_Command::DPLX_Command(int code, DPLX_Session& session, int mode)
    : replyMessage(), mode(mode), session(session), returnCode(0), code(code) {
    RDR_Event_Dispatcher* reader = RDR_Event_Dispatcher::instance();
    if (reader != nullptr) reader->block_increment();
    // Runs before the subclass constructor, so the session is in state 0 when the command's own
    // work starts.
    if (mode == kAsynchronous) session.setState(0);
}

DPLX_Command::~DPLX_Command() {
    RDR_Event_Dispatcher* reader = RDR_Event_Dispatcher::instance();
    if (reader != nullptr) reader->block_decrement();
}

RemoteExecute* DPLX_Command::executeCommand() { return nullptr; }

void DPLX_Command::echoRequest(Command_Processor&) {}

void DPLX_Command::echoResult(Command_Processor&) {}

// While an asynchronous command is pending, replies flag just the changes under asyncMask; the
// others stay for a later reply.
unsigned DPLX_Command::changeMask() {
    const Command_Processor& processor = session.commandProcessor();
    return processor.pendingCommand() != nullptr ? processor.asyncMask() : kFullChangeMask;
}

void DPLX_Command::writeReplyBody(DPLX_Command_String&) {}

void DPLX_Command::prepareReply() {}

void DPLX_Command::setError(int messageNumber) {
    session.setState(1);
    replyMessage = CUL_Message(messageNumber);
    returnCode = ExecRc_Error;
}

void DPLX_Command::setMessage(int messageNumber) { replyMessage = CUL_Message(messageNumber); }

void DPLX_Command::setMessageInserts(int messageNumber, const List<const EncodedString*>& inserts) {
    replyMessage = CUL_Message(messageNumber, inserts);
}

DPLX_Command_String* DPLX_Command::buildReply() {
    prepareReply();
    // Above level 308 a notification carries return code 0 and no message; an unset level reads as
    // -1 here and takes the ordinary branch.
    const bool quietNotification = mode == kEngineInitiated && signedProtocolLevel() > 308;
    const unsigned sentCode = quietNotification ? 0u : static_cast<unsigned>(returnCode);

    // Held by a unique_ptr because writeReplyBody may throw; release passes ownership to the
    // caller.
    std::unique_ptr<DPLX_Command_String> reply(
        new DPLX_Command_String(DPLX_Command_StringRO::REPLY, DPLX_ReplyHeader::kCapacity));
    reply->write_integer(static_cast<unsigned>(code));
    reply->write_integer(sentCode);
    reply->write_integer(0);
    if (quietNotification)
        reply->write_integer(0);
    else
        reply->write_deferred_string(replyMessage.text(), DPLX_Command_StringRO::kLength16);
    if (signedProtocolLevel() > 308) {
        reply->write_char(mode == kEngineInitiated ? DPLX_ReplyHeader::kModeNotification
                                                   : DPLX_ReplyHeader::kModeOrdinary);
        reply->write_fill(0, 3);
    } else {
        reply->write_integer(0);
    }
    reply->write_integer(0);
    writeReplyBody(*reply);
    reply->write_deferred_items();
    // Length and change flags overwrite zeros written earlier, since the length is known only once
    // the deferred strings have followed the body.
    reply->write_integer_at(DPLX_ReplyHeader::kLengthOffset, reply->length());
    reply->write_integer_at(DPLX_ReplyHeader::kChangeFlagsOffset,
                            changeMask() & session.commandProcessor().changeFlags());
    return reply.release();
}

DPLX_Command_String* DPLX_Command::buildPendingReply() {
    DPLX_Command_String* reply =
        new DPLX_Command_String(DPLX_Command_StringRO::REPLY, DPLX_ReplyHeader::kPendingCapacity);
    reply->write_integer(static_cast<unsigned>(code));
    // Zero return code, flags and message words fill offsets 4 to 15, which puts the mode byte at
    // 16.
    reply->write_repeated_integer(0, 3);
    reply->write_char(DPLX_ReplyHeader::kModeInterim);
    reply->write_fill(0, 3);
    reply->write_integer(DPLX_ReplyHeader::kSize);
    return reply;
}
