/*
 * Settles the protocol level between the user interface and the engine. The constructor validates
 * the request and stores the agreed level in the shared protocolLevel; buildReply() then reports
 * the outcome and the engine's maximum.
 */
#include "engine/protocol/version.h"

#include <memory>

#include "engine/language/lcc_expression_interface.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_engine.h"
#include "foundation/trace.h"

RemoteVersion::RemoteVersion(DPLX_Command_String& request, DPLX_Session& session)
    : DPLX_Command(kCode, session, kSynchronous),
      error(1),
      maximumLevel(DPLX_Engine::instance()->maxProtocolLevel()) {
    request._buffer_index = 0;
    if (request.read_integer() != kCode) return;
    if (request.read_integer() != static_cast<int>(kRequestLength)) return;
    const int fe = request.read_integer();
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "DPLX version: FE=%d BE=%d.  Minimum = %d", fe,
              static_cast<int>(maximumLevel), static_cast<int>(kMinimumProtocolLevel));
    // Reached only when code and length both match; an earlier return leaves error at 1 and
    // protocolLevel untouched.
    error = 0;
    // The lower of the two levels wins. With a maximum of 320 and a minimum of 300, say, 330 gives
    // 320, 310 gives 310, and 299 is refused.
    if (fe >= static_cast<int>(maximumLevel))
        protocolLevel = maximumLevel;
    else if (fe <= static_cast<int>(kMinimumProtocolLevel) - 1)
        error = 1;
    else
        protocolLevel = static_cast<unsigned>(fe);
    if (signedProtocolLevel() > 308) {
        LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
        expressions->setNodeActions(static_cast<unsigned short>(expressions->nodeActions() ^ 1));
    }
}

DPLX_Command_String* RemoteVersion::buildReply() {
    std::unique_ptr<DPLX_Command_String> reply(new DPLX_Command_String(DPLX_Command_StringRO::REPLY, 256));
    reply->write_integer(kCode);
    reply->write_integer(0);
    reply->write_integer(static_cast<unsigned>(error));
    reply->write_integer(maximumLevel);
    reply->write_integer(0);
    reply->write_deferred_string(replyMessage, DPLX_Command_StringRO::kLength16);
    // Must precede the deferred items: the index still marks the end of the fixed part,
    // kReplyFixedLength.
    reply->write_integer_at(4, reply->_buffer_index);
    reply->write_deferred_items();
    return reply.release();
}
