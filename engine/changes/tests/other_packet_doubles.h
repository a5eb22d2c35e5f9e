// Empty stand-ins for the change packets not built yet (all but the
// function customisation table, the log, the program state, the modules, the
// parts and the stacks), so that a test program can
// make a command processor; the test-only expression manager comes with
// them.
// Include in exactly one source file of a program.
#ifndef ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H
#define ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H

#include "engine/changes/dplx_expression_packet.h"
#include "engine/changes/dplx_register_packet.h"
#include "engine/changes/dplx_storage_packet.h"
#include "engine/session/tests/expression_manager_doubles.h"

namespace packet_doubles {
class ExpressionPacket : public DPLX_Expression_Packet {
public:
    explicit ExpressionPacket(DPLX_Session& s) : DPLX_Expression_Packet(s) {}
    void add_packet_item(DPLX_ExpressionBase*) override {}
    void reserve(unsigned) override {}
    void append_reply(DPLX_Command_String&, unsigned) override {}
};
}  // namespace packet_doubles

DPLX_Expression_Packet* DPLX_Expression_Packet::create(DPLX_Session& session) {
    return new packet_doubles::ExpressionPacket(session);
}

#define VXR_EMPTY_PACKET(Class, type, Item)                                 \
    Class::Class(DPLX_Session& s) : DPLX_Change_Packet(type, s) {}          \
    Class::~Class() = default;                                              \
    void Class::add_packet_item(Item*) {}                                   \
    void Class::append_reply(DPLX_Command_String&, unsigned) {}             \
    void Class::clear() {}

VXR_EMPTY_PACKET(DPLX_Register_Packet, 14, DPLX_Register)
VXR_EMPTY_PACKET(DPLX_Storage_Packet, 9, DPLX_Storage_Manager)
#undef VXR_EMPTY_PACKET

void DPLX_Register_Packet::reserve(unsigned) {}


#endif
