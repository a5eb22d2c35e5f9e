/*
 * Gathers output lines under a lock and writes them as a single counted item. The pending count
 * says whether there is an item, not how many lines it has: three added lines still leave it at 1.
 * Writing takes the lines out under the same lock, so a line added meanwhile from another thread
 * lands whole in this item or waits for the next.
 */
#include "engine/changes/dplx_log_packet.h"

#include "foundation/trace.h"

namespace {

constexpr unsigned kInitialLines = 256;
constexpr unsigned kHeaderReservedWords = 8;

}  // namespace

DPLX_Log_Packet::DPLX_Log_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {
    lines_.reserve(kInitialLines);
}

DPLX_Log_Packet::~DPLX_Log_Packet() = default;

void DPLX_Log_Packet::add_packet_item(const EncodedString& text, unsigned lineType, int newLine) {
    CUL_Section_Hold hold(lock_);
    // The flag is stored inverted: newLine 0 becomes suppressNewLine 1, any other value 0.
    lines_.push_back(Line{text, static_cast<unsigned short>(lineType & 0xFFFFu),
                          static_cast<unsigned char>(newLine == 0 ? 1 : 0)});
    if (pendingCount_ == 0) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Lines added to the log packet");
        pendingCount_ = 1;
    }
}

void DPLX_Log_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index != 0) return;
    CUL_Section_Hold hold(lock_);
    if (pendingCount_ == 0) return;
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Appending log packet");
    buffer.write_integer(0);
    buffer.write_integer(static_cast<unsigned>(lines_.size()));
    // Remembers the placeholder's offset; it is patched once the reserved words are written and
    // the first line's position is known.
    const unsigned firstLine = buffer._buffer_index;
    buffer.write_integer(0);
    buffer.write_repeated_integer(0, kHeaderReservedWords);
    if (!lines_.empty()) {
        buffer.write_integer_at(firstLine, buffer._buffer_index);
        for (const Line& line : lines_) {
            buffer.write_integer(0);
            buffer.write_char(0);
            buffer.write_char(line.suppressNewLine);
            buffer.write_short(line.type);
            buffer.write_std_string(line.text, DPLX_Command_StringRO::kLength32);
        }
    }
    lines_.clear();
    pendingCount_ = 0;
}

void DPLX_Log_Packet::reset() {}

// Emptying the list here would lose lines added after the item was written.
void DPLX_Log_Packet::clear() {}
