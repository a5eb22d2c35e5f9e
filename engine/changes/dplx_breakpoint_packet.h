// DPLX_Breakpoint_Packet: the changed and deleted breakpoints of one reply.
#ifndef ENGINE_CHANGES_DPLX_BREAKPOINT_PACKET_H
#define ENGINE_CHANGES_DPLX_BREAKPOINT_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/list.h"

class DPLX_Breakpoint;

class DPLX_Breakpoint_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Breakpoint_Packet(DPLX_Session& session);
    ~DPLX_Breakpoint_Packet() override;

    // A deleted breakpoint leaves the changed list and, unless the user
    // interface never heard of it, gets a deleted item; any other is
    // listed once.
    void add_packet_item(DPLX_Breakpoint* breakpoint);
    // A breakpoint about to be destroyed leaves the changed list.
    void forget(DPLX_Breakpoint* breakpoint);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;

private:
    // What the item of a deleted breakpoint keeps.
    struct Deleted {
        unsigned from, to, every, byteCount, id, threadId;
        unsigned short attributes, state, type;
    };
    void writeChanged(DPLX_Command_String& buffer, DPLX_Breakpoint& breakpoint);
    static void writeDeleted(DPLX_Command_String& buffer, const Deleted& record);

    List<DPLX_Breakpoint*> changed_{1};
    List<Deleted> deleted_;
};

#endif
