// DPLX_Breakpoint_Packet: the changed and deleted breakpoints of one reply.
#ifndef ENGINE_CHANGES_DPLX_BREAKPOINT_PACKET_H
#define ENGINE_CHANGES_DPLX_BREAKPOINT_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_Breakpoint;

class DPLX_Breakpoint_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Breakpoint_Packet(DPLX_Session& session);
    ~DPLX_Breakpoint_Packet() override;

    void add_packet_item(DPLX_Breakpoint* breakpoint);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
};

#endif
