// DPLX_Part_Packet: the changed and deleted parts of one reply.
#ifndef ENGINE_CHANGES_DPLX_PART_PACKET_H
#define ENGINE_CHANGES_DPLX_PART_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_Part;

class DPLX_Part_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Part_Packet(DPLX_Session& session);
    ~DPLX_Part_Packet() override;

    void add_packet_item(DPLX_Part* part);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);
};

#endif
