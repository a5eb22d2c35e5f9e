// DPLX_Storage_Packet: the changed and deleted storage monitors of one reply.
#ifndef ENGINE_CHANGES_DPLX_STORAGE_PACKET_H
#define ENGINE_CHANGES_DPLX_STORAGE_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_Storage_Manager;

class DPLX_Storage_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Storage_Packet(DPLX_Session& session);
    ~DPLX_Storage_Packet() override;

    void add_packet_item(DPLX_Storage_Manager* storage);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
};

#endif
