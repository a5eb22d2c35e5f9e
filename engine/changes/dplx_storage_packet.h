// DPLX_Storage_Packet: the changed and deleted storage monitors of one reply,
// each changed one with the formatted lines of memory it shows.
#ifndef ENGINE_CHANGES_DPLX_STORAGE_PACKET_H
#define ENGINE_CHANGES_DPLX_STORAGE_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/list.h"

class DPLX_Storage_Manager;

class DPLX_Storage_Packet : public DPLX_Change_Packet {
public:
    // Line texts of one monitor above this many bytes are refused.
    static constexpr unsigned long long kMostLineBytes = 16ull << 20;
    // The longest text of one line.
    static constexpr unsigned long long kMostLineText = 32767;

    explicit DPLX_Storage_Packet(DPLX_Session& session);
    ~DPLX_Storage_Packet() override;

    void add_packet_item(DPLX_Storage_Manager* storage);
    // A monitor going away before the reply: its pending entries leave.
    void remove_packet_item(const DPLX_Storage_Manager* storage);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    // Whether the packet can carry the monitor's range: at most 2^32 - 1
    // bytes of memory (a memory monitor's length is 32 bits), at most
    // kMostLineBytes of line texts and at most kMostLineText in one line.
    static bool acceptsRange(const DPLX_Storage_Manager& storage);

private:
    List<DPLX_Storage_Manager*> changed_;  // not owned
    List<unsigned> deleted_;
};

#endif
