/*
 * Queues storage monitors and writes each as 64 bytes of fixed fields, an optional block for its
 * expression or address, a line table and the line texts. Deleted monitors are kept by id alone;
 * changed ones stay as pointers, so they must live until append_reply or leave through
 * remove_packet_item. acceptsRange bounds the memory range and text sizes that append_reply then
 * computes in 32 bits. Writing a changed monitor also clears its change flags.
 */
#include "engine/changes/dplx_storage_packet.h"

#include <string>

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_storage_manager.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Storage_Packet";
constexpr unsigned kTypeCode = 9;

// Bytes of one line text: a + (w + c) * u + u + 5.
unsigned long long lineTextLength(const DPLX_Storage_Manager& s) {
    // Computed in 64 bits so that acceptsRange sees the true size. With a = 8, w = 8, c = 4 and u
    // = 4 the length is 8 + 48 + 4 + 5 = 65.
    const unsigned long long u = s.unitsPerLine < 0 ? 0 : unsigned(s.unitsPerLine);
    return s.addressDigits() + (static_cast<unsigned long long>(s.unitWidth()) + s.charWidth()) * u + u + 5;
}
}  // namespace

DPLX_Storage_Packet::DPLX_Storage_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_Storage_Packet::~DPLX_Storage_Packet() { clear(); }

void DPLX_Storage_Packet::clear() {
    changed_.removeAll();
    deleted_.removeAll();
}

bool DPLX_Storage_Packet::acceptsRange(const DPLX_Storage_Manager& s) {
    // Both ends are included: offsets 0 to 15 are 16 lines. Widening before the subtraction keeps
    // extreme offsets from overflowing, and an end before the start gives less than 1.
    const long long lines = static_cast<long long>(s.endOffset) - s.startOffset + 1;
    if (lines < 1) return false;
    const unsigned long long bytes = static_cast<unsigned long long>(lines) * s.lineBytes();
    if (bytes >= (1ull << 32)) return false;
    // A line text carries a 16-bit length.
    if (lineTextLength(s) > kMostLineText) return false;
    // At 65 bytes a line, 258111 lines come to 16777215 bytes and still fit under the limit of
    // 16777216.
    return static_cast<unsigned long long>(lines) * lineTextLength(s) <= kMostLineBytes;
}

void DPLX_Storage_Packet::add_packet_item(DPLX_Storage_Manager* storage) {
    traceDPLX(kSource, __LINE__, "Adding item");
    if ((storage->flags & DPLX_Storage_Manager::MonStorDeleted) != 0)
        deleted_.append(storage->id);
    else
        changed_.append(storage);
    ++pendingCount_;
}

void DPLX_Storage_Packet::remove_packet_item(const DPLX_Storage_Manager* storage) {
    // Only the changed list holds pointers, so the ids in deleted_ can stay. The downward walk
    // survives removals and also finds duplicates.
    for (unsigned i = changed_.count(); i-- > 0;) {
        if (changed_[i] != storage) continue;
        changed_.remove(i);
        --pendingCount_;
    }
}

void DPLX_Storage_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index >= pendingCount_) return;
    traceDPLX(kSource, __LINE__, "Appending reply packet for index %d of %d", index, pendingCount_);
    // Deleted monitors come first here: with 2 deleted and 3 changed, index 2 is changed_[0].
    if (index < deleted_.count()) {
        buffer.write_short(static_cast<int>(deleted_[index]));
        // The zeros follow the field widths of a changed monitor, so both kinds have the same 64
        // fixed bytes. Nothing is deferred, so the branch can return at once.
        buffer.write_repeated_integer(0, 6);
        buffer.write_short(0);
        buffer.write_integer(0);
        buffer.write_short(0);
        buffer.write_repeated_integer(0, 6);
        buffer.write_short(DPLX_Storage_Manager::MonStorDeleted);
        buffer.write_integer(0);
        traceDPLX(kSource, __LINE__, "Done reply packet for deleted storage manager %d of %d", index, pendingCount_);
        return;
    }
    if (index - deleted_.count() >= changed_.count()) return;
    DPLX_Storage_Manager& s = *changed_[index - deleted_.count()];
    const unsigned a = s.addressDigits();
    const unsigned u = s.unitsPerLine < 0 ? 0 : unsigned(s.unitsPerLine);
    const unsigned w = s.unitWidth();
    const unsigned c = s.charWidth();
    // Byte positions within a line text, one zero byte between the parts. With a = 8, w = 8, c = 4
    // and u = 4 they are A 10, B 11, C 44 and D 61; the u attribute bytes end at 65, which is L.
    const unsigned A = a + 2, B = A + 1, C = B + w * u + 1, D = C + c * u + 1;
    const unsigned L = static_cast<unsigned>(lineTextLength(s));
    const unsigned n = s.lineCount < 0 ? 0 : unsigned(s.lineCount);
    buffer.write_short(static_cast<int>(s.id));
    buffer.write_integer(static_cast<unsigned>(s.startOffset));
    buffer.write_integer(static_cast<unsigned>(s.endOffset));
    buffer.write_deferred_string(s.addressText, DPLX_Command_String::kLength16);
    buffer.write_integer(0);
    buffer.write_integer(0);
    // The position is kept so that the word can be patched below. It stays 0 when the monitor has
    // neither an expression nor an address text.
    const unsigned blockField = buffer._buffer_index;
    buffer.write_integer(0);
    buffer.write_short(s.unitStyle);
    buffer.write_integer(u);
    buffer.write_short(s.addressStyle);
    buffer.write_integer(1);
    buffer.write_integer(A);
    buffer.write_integer(B);
    buffer.write_integer(C);
    buffer.write_integer(D);
    buffer.write_integer(n);
    buffer.write_short(s.flags);
    const unsigned linesField = buffer._buffer_index;
    buffer.write_integer(0);
    if (s.expression != nullptr) {
        buffer.write_integer_at(blockField, buffer._buffer_index);
        buffer.write_deferred_context(s.context);
        // The expression's text is the one the request gave.
        buffer.write_deferred_string(s.expressionText, DPLX_Command_String::kLength16);
        buffer.write_integer(static_cast<unsigned>(s.duId()));
        buffer.write_integer(s.stackEntry);
    } else if (s.addressText.length() != 0) {
        buffer.write_integer_at(blockField, buffer._buffer_index);
        // Zeros fill the places of the context, the unit id and the stack entry, so a reader finds
        // the text where the expression block has it.
        buffer.write_integer(0);
        buffer.write_deferred_string(s.addressText, DPLX_Command_String::kLength16);
        buffer.write_integer(0);
        buffer.write_integer(0);
    }
    buffer.write_integer_at(linesField, buffer._buffer_index);
    const unsigned table = buffer._buffer_index;
    // Eight bytes a line: its number and the offset of its text, which is patched once the text is
    // placed. For i = 2 that offset is at table + 20.
    for (unsigned i = 0; i < n; ++i) {
        buffer.write_integer(static_cast<unsigned>(s.firstLine) + i);
        buffer.write_integer(0);
    }
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
        // Starting from L zero bytes leaves the gaps between the parts as zeros. The copies below
        // replace as many bytes as they insert, so the length stays L.
        text.assign(L, '\0');
        EncodedString address, unused;
        ByteString units, chars, attributes;
        s.lineAddress(int(i + 1), address, unused);
        s.lineUnits(int(i + 1), units, chars, attributes);
        if (address.length() != 0) text.replace(1, std::min<std::size_t>(address.length(), L - 1), static_cast<const char*>(address), std::min<std::size_t>(address.length(), L - 1));
        auto put = [&](unsigned at, const ByteString& part) {
            const unsigned char* p = part;
            if (p == nullptr || at >= L) return;
            // A part longer than the space left is cut at the end of the line.
            const std::size_t k = std::min<std::size_t>(part.length(), L - at);
            text.replace(at, k, reinterpret_cast<const char*>(p), k);
        };
        put(B, units);
        put(C, chars);
        put(D, attributes);
        buffer.write_integer_at(table + 8 * i + 4, buffer._buffer_index);
        buffer.write_std_string(EncodedString(ByteString(text.data(), L), EncodedString::kUTF8), DPLX_Command_String::kLength16);
    }
    buffer.write_deferred_items();
    // This has to follow the write of s.flags above, or the reply would lose the changes it
    // reports.
    s.clearChangeFlags();
    traceDPLX(kSource, __LINE__, "Done reply packet for Storage manager %d of %d", index, pendingCount_);
}
