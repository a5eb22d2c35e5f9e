// DPLX_Log_Packet: the console log lines of one reply.
#ifndef ENGINE_CHANGES_DPLX_LOG_PACKET_H
#define ENGINE_CHANGES_DPLX_LOG_PACKET_H

#include "engine/protocol/change_packet.h"

#include "foundation/encoded_string.h"

class DPLX_Log_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Log_Packet(DPLX_Session& session);
    ~DPLX_Log_Packet() override;

    void add_packet_item(const EncodedString& text, int lineType, int flag);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    // Leaves the lines alone.
    void reset() override;
};

#endif
