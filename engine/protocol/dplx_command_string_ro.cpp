/*
 * Reads typed values out of a packet, either at the index, which then moves on, or at a given
 * offset, which leaves the index alone. Both forms test their range against the length before
 * touching the bytes, and failures end in throw_bad_buffer, which traces and throws. Strings and
 * byte arrays first read a signed length prefix through read_length and then test the bytes behind
 * it. Deferred reads take an offset word at the index, treat 0 as nothing there, and otherwise
 * fetch the value from that offset while the index stays just behind the word.
 */
#include "engine/protocol/dplx_command_string_ro.h"

#include <cstdio>
#include <cstring>

#include "foundation/cul_exception.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

const char* typeName(int type) {
    switch (type) {
        case DPLX_Command_StringRO::REQUEST: return "REQUEST";
        case DPLX_Command_StringRO::REPLY: return "REPLY";
        case DPLX_Command_StringRO::CHANGED_INFO: return "CHANGED_INFO";
        default: return "<unknown>";
    }
}

bool negativeAsSigned(unsigned v) { return v > 0x7FFFFFFFu; }

}  // namespace

// A capacity of 0 still allocates one byte, so data_ is not null even for an empty packet, while
// capacity_ stays 0. Without bytes the array is zeroed room for a writer and the length is 0.
DPLX_Command_StringRO::DPLX_Command_StringRO(String_Type type, unsigned capacity,
                                             const unsigned char* bytes)
    : _buffer_index(0),
      data_(new unsigned char[capacity == 0 ? 1 : capacity]()),
      length_(0),
      capacity_(capacity),
      type_(type) {
    if (bytes != nullptr) {
        if (capacity != 0) std::memcpy(data_, bytes, capacity);
        length_ = capacity;
    }
}

// Unused capacity is not carried over: a source with capacity 64 and length 20 gives a copy with
// 20 for both.
DPLX_Command_StringRO::DPLX_Command_StringRO(const DPLX_Command_StringRO& other)
    : DPLX_Command_StringRO(other.type_, other.length_, other.data_) {}

DPLX_Command_StringRO::~DPLX_Command_StringRO() { delete[] data_; }

unsigned DPLX_Command_StringRO::header_size(int type) {
    switch (type) {
        case REQUEST: return kRequestHeaderSize;
        case REPLY: return kReplyHeaderSize;
        case CHANGED_INFO: return kChangedInfoHeaderSize;
        default: return 0;
    }
}

void DPLX_Command_StringRO::throw_bad_buffer(int requested, unsigned offset, const char* where,
                                             unsigned line) const {
    // The code is read here under its own length tests rather than through command_type, which
    // calls this method for a short packet and would recurse. It stays -1 when the packet is too
    // short to hold one.
    int code = -1;
    if ((type_ == REQUEST || type_ == REPLY) && length_ >= 4)
        code = target_bytes::readS32(data_);
    else if (type_ == CHANGED_INFO && length_ >= 8)
        code = target_bytes::readS32(data_ + 4);
    char text[200];
    std::snprintf(text, sizeof text,
                  "Bad DPLX buffer.  Buffer type = 0x%x (%s %d).  Reqested %d bytes at offset %d "
                  "(0x%x).",
                  static_cast<unsigned>(type_), typeName(type_), code, requested,
                  static_cast<int>(target_bytes::toSigned32(offset)), offset);
    traceDPLX(where, line, "%s", text);
    throw CUL_Exception(where, line, text);
}

// Offsets taken from a packet are signed words, so the offset forms refuse values above
// 0x7FFFFFFF; reads at the index skip that test.
void DPLX_Command_StringRO::check(unsigned width, unsigned offset, bool signedOffset,
                                  const char* where) const {
    if ((signedOffset && negativeAsSigned(offset)) || !target_bytes::fits(length_, offset, width))
        throw_bad_buffer(static_cast<int>(width), offset, where, 0);
}

int DPLX_Command_StringRO::command_type() const {
    switch (type_) {
        case REQUEST:
        case REPLY:
            if (length_ < 4) throw_bad_buffer(4, 0, __PRETTY_FUNCTION__, __LINE__);
            return target_bytes::readS32(data_);
        case CHANGED_INFO:
            // The code is the second word here, so 8 bytes must be present although 4 are read.
            if (length_ < 8) throw_bad_buffer(4, 0, __PRETTY_FUNCTION__, __LINE__);
            return target_bytes::readS32(data_ + 4);
        default:
            throw CUL_Exception(__FILE__, __LINE__, "Invalid Command string type");
    }
}

// Sets the index outright, wherever it stood: 8 for a request, 24 for a reply, 20 for changed
// info. A packet shorter than its header throws and leaves the index unmoved.
void DPLX_Command_StringRO::skip_header() {
    const unsigned size = header_size(type_);
    if (size == 0) throw CUL_Exception(__FILE__, __LINE__, "Bad string type");
    if (length_ < size) throw_bad_buffer(static_cast<int>(size), 0, __PRETTY_FUNCTION__, __LINE__);
    _buffer_index = size;
}

int DPLX_Command_StringRO::read_integer() {
    // The check precedes the move, so a failed read leaves the index where it was.
    check(4, _buffer_index, false, __PRETTY_FUNCTION__);
    const int v = target_bytes::readS32(data_ + _buffer_index);
    _buffer_index += 4;
    return v;
}

int DPLX_Command_StringRO::read_integer(unsigned offset) const {
    check(4, offset, true, __PRETTY_FUNCTION__);
    return target_bytes::readS32(data_ + offset);
}

short DPLX_Command_StringRO::read_short() {
    check(2, _buffer_index, false, __PRETTY_FUNCTION__);
    const short v = target_bytes::readS16(data_ + _buffer_index);
    _buffer_index += 2;
    return v;
}

short DPLX_Command_StringRO::read_short(unsigned offset) const {
    check(2, offset, true, __PRETTY_FUNCTION__);
    return target_bytes::readS16(data_ + offset);
}

unsigned char DPLX_Command_StringRO::read_char() {
    check(1, _buffer_index, false, __PRETTY_FUNCTION__);
    return data_[_buffer_index++];
}

void DPLX_Command_StringRO::read_context(Std_Context& context) {
    // The whole context is checked first, so a short one changes nothing.
    check(Std_Context::kWireSize, _buffer_index, false, __PRETTY_FUNCTION__);
    const unsigned char* p = data_ + _buffer_index;
    context.partId = target_bytes::readU16(p);
    context.view = target_bytes::readU16(p + 2);
    context.fileNumber = target_bytes::readU32(p + 4);
    context.line = target_bytes::readU32(p + 8);
    _buffer_index += Std_Context::kWireSize;
}

// With 40 in the word at 24, the context is read from 40 to 51, the index ends at 28 and 40 is
// returned.
unsigned DPLX_Command_StringRO::read_deferred_context(Std_Context& context) {
    const unsigned offset = static_cast<unsigned>(read_integer());
    if (offset == 0) return 0;
    const unsigned saved = _buffer_index;
    // read_context checks at the index and so does not refuse negative offsets; that test has to
    // be made here, before the index moves.
    if (negativeAsSigned(offset))
        throw_bad_buffer(static_cast<int>(Std_Context::kWireSize), offset, __PRETTY_FUNCTION__,
                         __LINE__);
    _buffer_index = offset;
    try {
        read_context(context);
    } catch (...) {
        // Without this a failed read would leave the index at the payload. After the throw it
        // stands behind the offset word, which remains consumed.
        _buffer_index = saved;
        throw;
    }
    _buffer_index = saved;
    return offset;
}

// The result may be negative; each caller decides whether that is a special string or an error.
int DPLX_Command_StringRO::read_length(unsigned offset, TextStringType type,
                                       const char* where) const {
    if (type == kLength32) {
        check(4, offset, true, where);
        return target_bytes::readS32(data_ + offset);
    }
    check(2, offset, true, where);
    return target_bytes::readS16(data_ + offset);
}

EncodedString DPLX_Command_StringRO::special_text(int length, unsigned offset) const {
    char text[100];
    // Widening before the negation keeps the lowest int valid: -2147483648 becomes 2147483648,
    // which an int cannot hold. A prefix of -5 at offset 40 gives "length = 5 at offset +40".
    std::snprintf(text, sizeof text, "Special DPLX 308 string; length = %lld at offset +%u",
                  -static_cast<long long>(length), offset);
    return EncodedString(text, EncodedString::kUTF8);
}

// With a 16-bit prefix of 3 at 28, the index goes to 30, the text is bytes 30 to 32 and the index
// ends at 33. If the bytes do not fit, the throw leaves the index behind the prefix.
EncodedString DPLX_Command_StringRO::read_std_string(TextStringType type) {
    const unsigned prefix = _buffer_index;
    const int length = read_length(prefix, type, __PRETTY_FUNCTION__);
    const unsigned width = type == kLength32 ? 4 : 2;
    _buffer_index = prefix + width;
    // In replies and changed info a negative length stands for a special string and yields a
    // descriptive text, with nothing consumed beyond the prefix. In a request it falls through to
    // the error below.
    if (length < 0 && (type_ == REPLY || type_ == CHANGED_INFO)) return special_text(length, prefix);
    if (length < 0 || !target_bytes::fits(length_, _buffer_index, static_cast<unsigned>(length)))
        throw_bad_buffer(length, _buffer_index, __PRETTY_FUNCTION__, __LINE__);
    ByteString bytes(data_ + _buffer_index, static_cast<unsigned>(length));
    _buffer_index += static_cast<unsigned>(length);
    return EncodedString(bytes, EncodedString::kUTF8);
}

EncodedString DPLX_Command_StringRO::read_std_string(unsigned offset, TextStringType type) const {
    const int length = read_length(offset, type, __PRETTY_FUNCTION__);
    // The sum cannot wrap, because read_length has already refused offsets above 0x7FFFFFFF.
    const unsigned start = offset + (type == kLength32 ? 4 : 2);
    if (length < 0 && (type_ == REPLY || type_ == CHANGED_INFO)) return special_text(length, offset);
    if (length < 0 || !target_bytes::fits(length_, start, static_cast<unsigned>(length)))
        throw_bad_buffer(length, start, __PRETTY_FUNCTION__, __LINE__);
    return EncodedString(ByteString(data_ + start, static_cast<unsigned>(length)),
                         EncodedString::kUTF8);
}

EncodedString DPLX_Command_StringRO::read_deferred_std_string(TextStringType type) {
    const unsigned offset = static_cast<unsigned>(read_integer());
    // This matches the writer, which leaves the word 0 when the deferred text was empty; the
    // caller gets an empty string for it.
    if (offset == 0) return EncodedString();
    return read_std_string(offset, type);
}

ByteString DPLX_Command_StringRO::read_byte_array(TextStringType type) {
    const unsigned prefix = _buffer_index;
    const int length = read_length(prefix, type, __PRETTY_FUNCTION__);
    const unsigned start = prefix + (type == kLength32 ? 4 : 2);
    // Unlike the string reads, a negative length is an error here for every packet type.
    if (length < 0 || !target_bytes::fits(length_, start, static_cast<unsigned>(length)))
        throw_bad_buffer(length, start, __PRETTY_FUNCTION__, __LINE__);
    // The index moves last, so a bad length leaves it at the prefix.
    _buffer_index = start + static_cast<unsigned>(length);
    return ByteString(data_ + start, static_cast<unsigned>(length));
}

ByteString DPLX_Command_StringRO::read_byte_array(unsigned offset, TextStringType type) const {
    const int length = read_length(offset, type, __PRETTY_FUNCTION__);
    const unsigned start = offset + (type == kLength32 ? 4 : 2);
    if (length < 0 || !target_bytes::fits(length_, start, static_cast<unsigned>(length)))
        throw_bad_buffer(length, start, __PRETTY_FUNCTION__, __LINE__);
    return ByteString(data_ + start, static_cast<unsigned>(length));
}

// Only the offset word is consumed at the index; the array is read through the offset form. A word
// of 0 and an array of length 0 both give an empty result.
ByteString DPLX_Command_StringRO::read_deferred_byte_array(TextStringType type) {
    const unsigned offset = static_cast<unsigned>(read_integer());
    if (offset == 0) return ByteString();
    return read_byte_array(offset, type);
}
