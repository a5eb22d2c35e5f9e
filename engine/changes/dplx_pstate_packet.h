// DPLX_PState_Packet: the thread (DU) states of one reply.
#ifndef ENGINE_CHANGES_DPLX_PSTATE_PACKET_H
#define ENGINE_CHANGES_DPLX_PSTATE_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_DU;

class DPLX_PState_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_PState_Packet(DPLX_Session& session);
    ~DPLX_PState_Packet() override;

    void add_packet_item(DPLX_DU* du);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
};

#endif
