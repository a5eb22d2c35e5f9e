// Empty stand-ins for the change packets not built yet (all but the
// function customisation table, the log, the program state, the modules, the
// parts, the stacks, the expressions, the registers and the breakpoints),
// so that a test program can make a command processor.
// Include in exactly one source file of a program.
#ifndef ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H
#define ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H

#include "engine/changes/dplx_storage_packet.h"

#define VXR_EMPTY_PACKET(Class, type, Item)                                 \
    Class::Class(DPLX_Session& s) : DPLX_Change_Packet(type, s) {}          \
    Class::~Class() = default;                                              \
    void Class::add_packet_item(Item*) {}                                   \
    void Class::append_reply(DPLX_Command_String&, unsigned) {}             \
    void Class::clear() {}

VXR_EMPTY_PACKET(DPLX_Storage_Packet, 9, DPLX_Storage_Manager)
#undef VXR_EMPTY_PACKET

#endif
