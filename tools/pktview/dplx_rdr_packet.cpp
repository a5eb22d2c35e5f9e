/*
 * Builds packets that carry their own read index and time stamp, and reads them from a log file
 * one record at a time. A record is a four-byte head, a length, the optional words its flags
 * announce, and then the packet bytes. The fields have to be read in exactly that order, and a
 * short read at any point gives null.
 */
#include "tools/pktview/dplx_rdr_packet.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "foundation/target_bytes.h"

Dplx_Rdr_Packet::Dplx_Rdr_Packet(String_Type type, unsigned length, const unsigned char* bytes)
    : DPLX_Command_StringRO(type, length, bytes) {}

Dplx_Rdr_Packet::Dplx_Rdr_Packet(const DPLX_Command_StringRO& source) : DPLX_Command_StringRO(source) {
    _buffer_index = source._buffer_index;
}

Dplx_Rdr_Packet::Dplx_Rdr_Packet(const Dplx_Rdr_Packet& other)
    : DPLX_Command_StringRO(other), timeStamp_(other.timeStamp_) {
    _buffer_index = other._buffer_index;
}

Dplx_Rdr_Packet::~Dplx_Rdr_Packet() = default;

namespace {

// Reads up to n bytes; fewer only at the end of the file or on an error.
size_t readFully(int fd, unsigned char* to, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        // A signal can interrupt read before any byte arrives; that is neither an error nor the
        // end of the file, so the read is tried again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

bool readWord(int fd, unsigned& value) {
    unsigned char b[4];
    if (readFully(fd, b, 4) != 4) return false;
    value = target_bytes::readU32(b);
    return true;
}

}  // namespace

Dplx_Rdr_Packet* readLogRecord(int fd) {
    unsigned char head[4];  // marker, flags, string type
    if (readFully(fd, head, 2) != 2) return nullptr;
    if (readFully(fd, head + 2, 1) != 1) return nullptr;
    if (readFully(fd, head + 3, 1) != 1) return nullptr;
    const unsigned char flags = head[2];
    unsigned length = 0;
    if (!readWord(fd, length)) return nullptr;
    unsigned stamp = Dplx_Rdr_Packet::kNoTimeStamp;
    if ((flags & kLogFlagTimeStamp) != 0 && !readWord(fd, stamp)) return nullptr;
    if ((flags & kLogFlagExtraWord) != 0) {
        unsigned extra = 0;
        // The length counts the extra word: a length of 24 leaves 20 packet bytes. The test for
        // less than 4 keeps the unsigned subtraction from wrapping to a huge length.
        if (length < 4 || !readWord(fd, extra)) return nullptr;
        length -= 4;
    }
    // The bytes come in pieces, so a length beyond the file's end costs no
    // more memory than the file holds.
    constexpr size_t kPiece = 64 * 1024;
    std::vector<unsigned char> bytes;
    while (bytes.size() < length) {
        // 150000 bytes, for example, arrive as 65536, 65536 and 18928.
        const size_t want = length - bytes.size() < kPiece ? length - bytes.size() : kPiece;
        const size_t at = bytes.size();
        bytes.resize(at + want);
        if (readFully(fd, bytes.data() + at, want) != want) return nullptr;
    }
    Dplx_Rdr_Packet* packet = new Dplx_Rdr_Packet(
        static_cast<DPLX_Command_StringRO::String_Type>(head[3]), length, bytes.data());
    packet->setTimeStamp(stamp);
    return packet;
}
