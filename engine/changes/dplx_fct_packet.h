// DPLX_FCT_Packet: the function customisation table, when it changed: one
// item of the ten capability words as they are when the reply is built.
#ifndef ENGINE_CHANGES_DPLX_FCT_PACKET_H
#define ENGINE_CHANGES_DPLX_FCT_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_FCT_Packet : public DPLX_Change_Packet {
public:
    static constexpr unsigned kTypeCode = 17;

    explicit DPLX_FCT_Packet(DPLX_Session& session);
    ~DPLX_FCT_Packet() override;

    // Marks the table changed; marking it again changes nothing.
    void add_packet_item();
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
};

#endif
