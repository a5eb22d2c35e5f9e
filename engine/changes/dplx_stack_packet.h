// DPLX_Stack_Packet: the changed stacks of one reply.
#ifndef ENGINE_CHANGES_DPLX_STACK_PACKET_H
#define ENGINE_CHANGES_DPLX_STACK_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_Stack_Manager;

class DPLX_Stack_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Stack_Packet(DPLX_Session& session);
    ~DPLX_Stack_Packet() override;

    void add_packet_item(DPLX_Stack_Manager* stack, int firstFrame, int lastFrame);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);
};

#endif
