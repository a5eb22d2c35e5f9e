// DPLX_Expression_Packet: the changed and deleted monitors of one reply, in
// the layout of the protocol level in force when it is made.
#ifndef ENGINE_CHANGES_DPLX_EXPRESSION_PACKET_H
#define ENGINE_CHANGES_DPLX_EXPRESSION_PACKET_H

#include "engine/protocol/change_packet.h"

class DPLX_ExpressionBase;

class DPLX_Expression_Packet : public DPLX_Change_Packet {
public:
    // The packet of the level in force.
    static DPLX_Expression_Packet* create(DPLX_Session& session);

    virtual void add_packet_item(DPLX_ExpressionBase* expression) = 0;
    virtual void reserve(unsigned n) = 0;

protected:
    explicit DPLX_Expression_Packet(DPLX_Session& session) : DPLX_Change_Packet(kType, session) {}

public:
    static constexpr unsigned kType = 4;
};

#endif
