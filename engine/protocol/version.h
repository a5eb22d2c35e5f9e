// RemoteVersion: the version request (code 66), by which the user interface
// and the engine agree on the protocol level.
#ifndef ENGINE_PROTOCOL_VERSION_H
#define ENGINE_PROTOCOL_VERSION_H

#include "engine/protocol/request.h"

class RemoteVersion : public DPLX_Command {
public:
    static constexpr int kCode = 66;
    static constexpr unsigned kRequestLength = 12;
    static constexpr unsigned kReplyFixedLength = 24;

    RemoteVersion(DPLX_Command_String& request, DPLX_Session& session);
    // The version reply's own layout, without the reply header.
    DPLX_Command_String* buildReply() override;

    int error;                // 1 until a valid request was accepted
    unsigned maximumLevel;    // the engine's, at construction
};

#endif
