// DPLX_Change_Packet: base of the change packets that travel behind a reply;
// turns the pending items into CHANGED_INFO buffers of at most 256 items.
#ifndef ENGINE_PROTOCOL_CHANGE_PACKET_H
#define ENGINE_PROTOCOL_CHANGE_PACKET_H

#include "engine/protocol/dplx_command_string.h"
#include "foundation/list.h"

class DPLX_Session;

class DPLX_Change_Packet {
public:
    // Most items in one buffer.
    static constexpr unsigned kMaxItemsPerBuffer = 256;
    // A buffer ends after the item that takes it past this many bytes.
    static constexpr unsigned kSplitLength = 49999;
    static constexpr unsigned kInitialCapacity = 1024;

    DPLX_Change_Packet(unsigned typeCode, DPLX_Session& session);
    DPLX_Change_Packet(const DPLX_Change_Packet&) = delete;
    DPLX_Change_Packet& operator=(const DPLX_Change_Packet&) = delete;

    // clear(), then no item is pending.
    virtual void reset();
    virtual ~DPLX_Change_Packet();
    // Writes item index (0-based) at the buffer's write position.
    virtual void append_reply(DPLX_Command_String& buffer, unsigned index) = 0;
    // Empties the packet's own item lists.
    virtual void clear();

    // Appends the buffers that hold every pending item; nothing when empty.
    void buildStrings(List<DPLX_Command_String*>& out);
    // One buffer from item nextIndex on; advances both counters.
    DPLX_Command_String* buildString(unsigned& nextIndex, unsigned& itemsLeft);

    unsigned typeCode() const { return typeCode_; }
    unsigned pendingCount() const { return pendingCount_; }
    DPLX_Session& session() const { return *session_; }

protected:
    unsigned typeCode_;
    unsigned pendingCount_;
    DPLX_Session* session_;
};

#endif
