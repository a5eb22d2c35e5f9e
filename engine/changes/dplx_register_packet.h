// DPLX_Register_Packet: the changed and deleted registers of one reply.
#ifndef ENGINE_CHANGES_DPLX_REGISTER_PACKET_H
#define ENGINE_CHANGES_DPLX_REGISTER_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/list.h"

class DPLX_Register;

class DPLX_Register_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Register_Packet(DPLX_Session& session);
    ~DPLX_Register_Packet() override;

    // A register whose flag word is exactly the deleted bit is copied.
    void add_packet_item(DPLX_Register* reg);
    // A register that goes before the reply leaves the changed list.
    void remove_packet_item(const DPLX_Register* reg);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);

private:
    // What the item of a removed register needs.
    struct Removed {
        unsigned id;
        unsigned group;
        unsigned unit;
        unsigned typeBits;
    };

    List<const DPLX_Register*> changed_;
    List<Removed*> deleted_;
};

#endif
