/*
 * Cuts the pending items of a change packet into CHANGED_INFO buffers. buildStrings() holds the
 * position and the remaining count and calls buildString() until none remain, and the derived
 * class writes each item through append_reply(). Building empties nothing, so the caller runs
 * reset() afterwards, or the same items would be built again.
 */
#include "engine/protocol/change_packet.h"

#include <memory>

DPLX_Change_Packet::DPLX_Change_Packet(unsigned typeCode, DPLX_Session& session)
    : typeCode_(typeCode), pendingCount_(0), session_(&session) {}

DPLX_Change_Packet::~DPLX_Change_Packet() = default;

void DPLX_Change_Packet::reset() {
    clear();
    pendingCount_ = 0;
}

void DPLX_Change_Packet::clear() {}

void DPLX_Change_Packet::buildStrings(List<DPLX_Command_String*>& out) {
    unsigned nextIndex = 0;
    unsigned itemsLeft = pendingCount_;
    while (itemsLeft != 0) out.append(buildString(nextIndex, itemsLeft));
}

DPLX_Command_String* DPLX_Change_Packet::buildString(unsigned& nextIndex, unsigned& itemsLeft) {
    std::unique_ptr<DPLX_Command_String> buffer(
        new DPLX_Command_String(DPLX_Command_StringRO::CHANGED_INFO, kInitialCapacity));
    buffer->_buffer_index = 0;
    buffer->write_integer(0);
    buffer->write_integer(typeCode_);
    const unsigned lengthOffset = buffer->_buffer_index;
    buffer->write_integer(0);
    buffer->write_integer(pendingCount_);

    if (itemsLeft == 1) {
        buffer->write_integer(1);
        append_reply(*buffer, nextIndex);
        ++nextIndex;
        --itemsLeft;
        buffer->write_integer_at(lengthOffset, buffer->_buffer_index);
        return buffer.release();
    }

    const unsigned countOffset = buffer->_buffer_index;
    buffer->write_integer(0);
    unsigned n = itemsLeft < kMaxItemsPerBuffer ? itemsLeft : kMaxItemsPerBuffer;
    const unsigned tableOffset = buffer->_buffer_index;
    buffer->write_repeated_integer(0, n);
    for (unsigned j = 0; j < n; ++j) {
        buffer->write_integer_at(tableOffset + 4 * j, buffer->_buffer_index);
        append_reply(*buffer, nextIndex);
        ++nextIndex;
        --itemsLeft;
        // The j > 0 test lets a second item in however long the first one is, so a count of 1 is
        // found only in the form without an offset table. Slots cut off by the early end stay 0:
        // with n = 10 and a stop at j = 3, the count becomes 4 and six slots are unused.
        if (buffer->length() > kSplitLength && j > 0) {
            n = j + 1;
            break;
        }
    }
    buffer->write_integer_at(countOffset, n);
    buffer->write_integer_at(lengthOffset, buffer->_buffer_index);
    return buffer.release();
}
