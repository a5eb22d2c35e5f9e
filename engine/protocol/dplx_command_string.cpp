/*
 * Builds a packet in a growing byte array, written through one index. put and write_fill advance
 * the index and raise the length only when the index passes it, so after moving the index back,
 * writes replace bytes already there. Payloads are queued first: add_deferred puts a zero word in
 * the body and keeps a block for it, and write_deferred_items later writes the payloads and
 * patches their offsets into those words. That call belongs after the body is complete, with the
 * index at the packet's end, since payloads go wherever the index stands.
 */
#include "engine/protocol/dplx_command_string.h"

#include <cstring>
#include <new>

#include "foundation/assertion.h"
#include "foundation/char_string.h"
#include "foundation/file_name.h"
#include "foundation/message.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

// Reported as the place of a patch outside the packet.
static const char kWriterSource[] = "dplx/src/DPLX_Command_String";

DPLX_Command_String::DeferredItem::~DeferredItem() = default;

DPLX_Command_String::DeferredString::DeferredString(const EncodedString& text, TextStringType type)
    : DeferredItem(text.length() != 0), text_(text), type_(type) {}

DPLX_Command_String::DeferredString::DeferredString(const CUL_Message& message,
                                                    TextStringType type)
    : DeferredItem(!message.isBlank()), type_(type) {
    // A blank message keeps the default text_; add_item destroys such an absent item, so its text
    // is not needed.
    if (present_) text_ = message.text();
}

void DPLX_Command_String::DeferredString::write(DPLX_Command_String& packet) {
    packet.write_std_string(text_, type_);
}

void DPLX_Command_String::DeferredContext::write(DPLX_Command_String& packet) {
    packet.write_context(context_);
}

// Keeps the low bytes of the value: 0x12345 with size 2 goes out as 0x2345. A size other than 1 or
// 2 writes four bytes.
void DPLX_Command_String::DeferredInteger::write(DPLX_Command_String& packet) {
    switch (size_) {
        case 1: packet.write_char(static_cast<int>(value_ & 0xFFu)); break;
        case 2: packet.write_short(static_cast<int>(value_ & 0xFFFFu)); break;
        default: packet.write_integer(value_); break;
    }
}

void DPLX_Command_String::DeferredBlock::add_item(DeferredItem* item) {
    if (item == nullptr) return;
    // Ownership is taken before the test, so an absent item is freed on return and a throwing
    // push_back leaks nothing. A block whose items were all absent stays empty, which leaves its
    // word in the body at 0.
    std::unique_ptr<DeferredItem> owned(item);
    if (owned->isPresent()) items_.push_back(std::move(owned));
}

DPLX_Command_String::DPLX_Command_String(String_Type type, unsigned capacity,
                                         const unsigned char* bytes)
    : DPLX_Command_StringRO(type, capacity, bytes) {}

DPLX_Command_String::~DPLX_Command_String() = default;

// Grows to twice the capacity or to the need, whichever is larger: with capacity 16, 4 bytes at
// offset 14 need 18 and the array becomes 32. The sum is 64-bit so that it cannot wrap before the
// test against the 32-bit limit. Growth invalidates pointers obtained earlier from data().
void DPLX_Command_String::ensure_capacity(unsigned long long n, unsigned at) {
    const unsigned long long need = static_cast<unsigned long long>(at) + n;
    if (need <= capacity_) return;
    if (need > 0xFFFFFFFFull) throw std::bad_alloc();
    unsigned long long grown = 2ull * capacity_;
    if (grown < need) grown = need;
    if (grown > 0xFFFFFFFFull) grown = need;
    // Zeroed, so that bytes skipped by an index set beyond the length read 0.
    unsigned char* bigger = new unsigned char[static_cast<std::size_t>(grown)]();
    std::memcpy(bigger, data_, length_);
    // The old array goes only after the new one is allocated and filled, so a throwing allocation
    // leaves the packet as it was.
    delete[] data_;
    data_ = bigger;
    capacity_ = static_cast<unsigned>(grown);
}

// The source must not lie in this packet's own array, because growing frees that array before the
// copy.
void DPLX_Command_String::put(const unsigned char* bytes, unsigned n) {
    ensure_capacity(n, _buffer_index);
    if (n != 0) std::memcpy(data_ + _buffer_index, bytes, n);
    _buffer_index += n;
    if (_buffer_index > length_) length_ = _buffer_index;
}

void DPLX_Command_String::write_integer(unsigned v) {
    unsigned char b[4];
    target_bytes::writeU32(b, v);
    put(b, 4);
}

void DPLX_Command_String::write_repeated_integer(unsigned v, unsigned n) {
    // One reservation for the whole run spares repeated growth in the loop. The product is 64-bit:
    // in 32 bits, n = 0x40000000 would give 0.
    ensure_capacity(4ull * n, _buffer_index);
    for (unsigned i = 0; i < n; ++i) write_integer(v);
}

void DPLX_Command_String::write_short(int v) {
    unsigned char b[2];
    target_bytes::writeU16(b, static_cast<std::uint16_t>(static_cast<unsigned>(v) & 0xFFFFu));
    put(b, 2);
}

void DPLX_Command_String::write_repeated_short(unsigned v, unsigned n) {
    ensure_capacity(2ull * n, _buffer_index);
    for (unsigned i = 0; i < n; ++i) write_short(static_cast<int>(v & 0xFFFFu));
}

void DPLX_Command_String::write_char(int v) {
    const unsigned char b = static_cast<unsigned char>(static_cast<unsigned>(v) & 0xFFu);
    put(&b, 1);
}

void DPLX_Command_String::write_fill(int byte, unsigned n) {
    ensure_capacity(n, _buffer_index);
    if (n != 0) std::memset(data_ + _buffer_index, static_cast<unsigned char>(byte), n);
    _buffer_index += n;
    if (_buffer_index > length_) length_ = _buffer_index;
}

void DPLX_Command_String::write_std_string(const EncodedString& text, TextStringType type) {
    unsigned len = text.length();
    if (type == kLength32) {
        ensure_capacity(4ull + len, _buffer_index);
        write_integer(len);
    } else {
        // The reader takes a 16-bit prefix as signed, so a longer text would come back with a
        // negative length. A text of 40000 bytes is cut to 32767, prefix 0x7FFF; the 32-bit form
        // is not cut.
        if (len > kMaxShortString) {
            traceDPLX(__PRETTY_FUNCTION__, __LINE__, "String truncated");
            len = kMaxShortString;
        }
        ensure_capacity(2ull + len, _buffer_index);
        write_short(static_cast<int>(len));
    }
    put(reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)), len);
}

// The wire order starts with the part id while the struct starts with the view, so the fields are
// placed one by one instead of copying the struct.
void DPLX_Command_String::write_context(const Std_Context& context) {
    unsigned char b[Std_Context::kWireSize];
    target_bytes::writeU16(b, static_cast<std::uint16_t>(context.partId & 0xFFFFu));
    target_bytes::writeU16(b + 2, static_cast<std::uint16_t>(context.view & 0xFFFFu));
    target_bytes::writeU32(b + 4, context.fileNumber);
    target_bytes::writeU32(b + 8, context.line);
    put(b, sizeof b);
}

namespace {

// The two words of view v of a location: file number and line.
void viewWords(const DPLX_LocationViews& location, int v, unsigned& first, unsigned& second) {
    if (v == 1) {
        first = location.fileNumber;
        second = location.sourceLine;
    } else if (v == 2) {
        // The disassembly view carries the constant 1 as its file number, not the location's own.
        first = 1;
        second = location.disassemblyLine;
    } else {
        first = location.fileNumber;
        second = location.mixedLine;
    }
}

}  // namespace

// Each round writes the 12-byte layout of write_context, so n = 3 adds 36 bytes and n = 0 adds
// none.
void DPLX_Command_String::write_view_contexts(int n, const DPLX_LocationViews& location) {
    for (int v = 1; v <= n; ++v) {
        unsigned first = 0, second = 0;
        viewWords(location, v, first, second);
        write_short(static_cast<int>(location.partId & 0xFFFFu));
        write_short(v);
        write_integer(first);
        write_integer(second);
    }
}

unsigned DPLX_Command_String::write_integer_at(unsigned offset, unsigned v) {
    // The bound is the length, not the capacity: reserved room that has not been written yet
    // cannot be patched.
    if (offset > 0x7FFFFFFFu || !target_bytes::fits(length_, offset, 4))
        throw_bad_buffer(4, offset, kWriterSource, __LINE__);
    target_bytes::writeU32(data_ + offset, v);
    return offset + 4;
}

void DPLX_Command_String::write_length_word(unsigned v) {
    if (_buffer_index < 8) {
        CUL_assert(__FILE__, __LINE__, "_buffer_index >= 8");
        // Going on would write past the packet's end.
        if (length_ < 8) return;
    }
    write_integer_at(4, v);
}

DPLX_Command_String::DeferredBlock* DPLX_Command_String::add_deferred(DeferredItem* item) {
    // The item is owned from the first line, so a later throw frees it. The block must record the
    // index before write_integer moves it, and the queue's room is reserved before the zero word
    // is written, so that queueing the block cannot fail once the word is in the packet.
    std::unique_ptr<DeferredItem> owned(item);
    std::unique_ptr<DeferredBlock> block(new DeferredBlock(_buffer_index));
    deferred_.reserve(deferred_.size() + 1);
    write_integer(0);
    DeferredBlock* result = block.get();
    deferred_.push_back(std::move(block));
    result->add_item(owned.release());
    return result;
}

void DPLX_Command_String::write_deferred_string(const EncodedString& text, TextStringType type) {
    add_deferred(new DeferredString(text, type));
}

void DPLX_Command_String::write_deferred_string(const wchar_t* text, TextStringType type) {
    add_deferred(new DeferredString(EncodedString(text), type));
}

void DPLX_Command_String::write_deferred_string(const CharString& text, TextStringType type) {
    add_deferred(new DeferredString(text.encoded(), type));
}

void DPLX_Command_String::write_deferred_string(const CUL_Message& message, TextStringType type) {
    add_deferred(new DeferredString(message, type));
}

void DPLX_Command_String::write_deferred_string(const FileName& name, TextStringType type) {
    add_deferred(new DeferredString(name.text(), type));
}

void DPLX_Command_String::write_deferred_context(const Std_Context& context) {
    add_deferred(new DeferredContext(context));
}

void DPLX_Command_String::write_deferred_view_contexts(int n, const DPLX_LocationViews& location) {
    // A single offset word covers all n contexts, as 4 * n integers in one block. Integers count
    // as present even when 0, so no field drops out and the layout keeps its 12 bytes per view.
    DeferredBlock* block = add_deferred(nullptr);
    for (int v = 1; v <= n; ++v) {
        unsigned first = 0, second = 0;
        viewWords(location, v, first, second);
        block->add_item(new DeferredInteger(location.partId & 0xFFFFu, 2));
        block->add_item(new DeferredInteger(static_cast<unsigned>(v), 2));
        block->add_item(new DeferredInteger(first, 4));
        block->add_item(new DeferredInteger(second, 4));
    }
}

void DPLX_Command_String::write_deferred_items() {
    // An item may queue blocks of its own; they follow in a further round.
    while (!deferred_.empty()) {
        std::vector<std::unique_ptr<DeferredBlock>> blocks;
        // Taking the queue away first lets items add blocks without disturbing the loop over this
        // round. The blocks die at the end of the round, and with them the pointers add_deferred
        // returned.
        blocks.swap(deferred_);
        for (auto& block : blocks) {
            // An empty block keeps its 0 word, which the deferred reads take as no payload.
            // Otherwise, with a word at 24 and the index at 28, the word becomes 28; the text
            // "abc" with a 16-bit prefix then fills 28 to 32 and leaves the index at 33.
            if (block->items_.empty()) continue;
            write_integer_at(block->placeholder_, _buffer_index);
            for (auto& item : block->items_) item->write(*this);
        }
    }
}
