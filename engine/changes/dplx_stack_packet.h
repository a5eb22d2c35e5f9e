// DPLX_Stack_Packet: the changed stacks of one reply, each with the frames
// that changed as rows of column texts, and the stacks that went away.
#ifndef ENGINE_CHANGES_DPLX_STACK_PACKET_H
#define ENGINE_CHANGES_DPLX_STACK_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/list.h"

class DPLX_Stack_Manager;

class DPLX_Stack_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Stack_Packet(DPLX_Session& session);
    ~DPLX_Stack_Packet() override;

    // A status with the delete bit drops the unit's earlier records.
    void add_packet_item(DPLX_Stack_Manager& stack, int framesChanged, int status);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);

private:
    struct Record {
        DPLX_Stack_Manager* stack;  // null for a deleted stack
        unsigned unitId;
        unsigned entries;
        unsigned framesChanged;
        unsigned status;
    };
    void writeFrame(DPLX_Command_String& buffer, DPLX_Stack_Manager& stack, unsigned index, unsigned entries);

    List<Record*> records_;
};

#endif
