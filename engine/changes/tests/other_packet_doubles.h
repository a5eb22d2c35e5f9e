// Empty stand-ins for the change packets not built yet (all but the
// function customisation table, the log, the program state, the modules and
// the parts), so that a test program can
// make a command processor.
// Include in exactly one source file of a program.
#ifndef ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H
#define ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H

#include "engine/changes/dplx_breakpoint_packet.h"
#include "engine/changes/dplx_expression_packet.h"
#include "engine/changes/dplx_register_packet.h"
#include "engine/changes/dplx_stack_packet.h"
#include "engine/changes/dplx_storage_packet.h"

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

VXR_EMPTY_PACKET(DPLX_Breakpoint_Packet, 2, DPLX_Breakpoint)
VXR_EMPTY_PACKET(DPLX_Register_Packet, 14, DPLX_Register)
VXR_EMPTY_PACKET(DPLX_Storage_Packet, 9, DPLX_Storage_Manager)
#undef VXR_EMPTY_PACKET

void DPLX_Register_Packet::reserve(unsigned) {}

DPLX_Stack_Packet::DPLX_Stack_Packet(DPLX_Session& s) : DPLX_Change_Packet(10, s) {}
DPLX_Stack_Packet::~DPLX_Stack_Packet() = default;
void DPLX_Stack_Packet::add_packet_item(DPLX_Stack_Manager*, int, int) {}
void DPLX_Stack_Packet::append_reply(DPLX_Command_String&, unsigned) {}
void DPLX_Stack_Packet::clear() {}
void DPLX_Stack_Packet::reserve(unsigned) {}

#endif
