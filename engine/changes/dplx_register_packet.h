// DPLX_Register_Packet: the changed and deleted registers of one reply.
#ifndef ENGINE_CHANGES_DPLX_REGISTER_PACKET_H
#define ENGINE_CHANGES_DPLX_REGISTER_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_Register;

class DPLX_Register_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Register_Packet(DPLX_Session& session);
    ~DPLX_Register_Packet() override;

    void add_packet_item(DPLX_Register* reg);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);
};

#endif
