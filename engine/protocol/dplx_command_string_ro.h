// DPLX_Command_StringRO: a protocol packet buffer (bytes, packet type and a
// read index) with bounds-checked big-endian reads; Std_Context, the position
// of one line in one view of a part.
#ifndef ENGINE_PROTOCOL_DPLX_COMMAND_STRING_RO_H
#define ENGINE_PROTOCOL_DPLX_COMMAND_STRING_RO_H

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"

// One line in one view of a part. Wire form: 16-bit part id, 16-bit view,
// 32-bit file number, 32-bit line (12 bytes).
struct Std_Context {
    static constexpr unsigned kWireSize = 12;

    unsigned view = 0;        // 1 source, 2 disassembly, 3 mixed
    unsigned partId = 0;
    unsigned fileNumber = 0;
    unsigned line = 0;

    bool operator==(const Std_Context& o) const {
        return view == o.view && partId == o.partId && fileNumber == o.fileNumber &&
               line == o.line;
    }
    bool operator!=(const Std_Context& o) const { return !(*this == o); }
};

class DPLX_Command_StringRO {
public:
    enum String_Type : int {
        REQUEST = 0,
        REPLY = 1,
        CHANGED_INFO = 2,
    };
    // Width of a string's length prefix in bytes.
    enum TextStringType : int {
        kLength16 = 2,  // at most 32767 bytes
        kLength32 = 4,
    };
    static constexpr unsigned kRequestHeaderSize = 8;
    static constexpr unsigned kReplyHeaderSize = 24;
    static constexpr unsigned kChangedInfoHeaderSize = 20;

    // An array of capacity bytes; with bytes, capacity bytes are copied and
    // become the packet, otherwise the packet is empty. Index 0.
    DPLX_Command_StringRO(String_Type type, unsigned capacity, const unsigned char* bytes = nullptr);
    // Capacity and length are the source's length; index 0.
    DPLX_Command_StringRO(const DPLX_Command_StringRO& other);
    DPLX_Command_StringRO& operator=(const DPLX_Command_StringRO&) = delete;
    virtual ~DPLX_Command_StringRO();

    String_Type string_type() const { return type_; }
    const unsigned char* data() const { return data_; }
    unsigned length() const { return length_; }
    unsigned capacity() const { return capacity_; }
    // Header size of the buffer's type; 0 for an unknown type.
    static unsigned header_size(int type);

    // The command code (REQUEST, REPLY: word 0) or packet type
    // (CHANGED_INFO: word 1).
    int command_type() const;
    void skip_header();

    int read_integer();
    int read_integer(unsigned offset) const;
    short read_short();
    short read_short(unsigned offset) const;
    unsigned char read_char();
    void read_context(Std_Context& context);
    // Offset word, then the context there with the index kept behind the
    // word; offset 0 leaves the context alone. Returns the offset word.
    unsigned read_deferred_context(Std_Context& context);

    EncodedString read_std_string(TextStringType type);
    EncodedString read_std_string(unsigned offset, TextStringType type) const;
    EncodedString read_deferred_std_string(TextStringType type);
    ByteString read_byte_array(TextStringType type);
    ByteString read_byte_array(unsigned offset, TextStringType type) const;
    ByteString read_deferred_byte_array(TextStringType type);

    // Traces the bad-buffer text under DPLX and throws CUL_Exception.
    [[noreturn]] void throw_bad_buffer(int requested, unsigned offset, const char* where,
                                       unsigned line) const;

    // Read and write position; callers may save, move and restore it.
    unsigned _buffer_index;

protected:
    unsigned char* data_;
    unsigned length_;
    unsigned capacity_;
    String_Type type_;

private:
    // Checks that width bytes at offset lie in the packet (and, for the
    // offset forms, that the offset is not negative as a signed number).
    void check(unsigned width, unsigned offset, bool signedOffset, const char* where) const;
    // Length prefix at offset; the bytes follow it.
    int read_length(unsigned offset, TextStringType type, const char* where) const;
    EncodedString special_text(int length, unsigned offset) const;
};

#endif
