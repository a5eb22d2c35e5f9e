// The packet log: one record per protocol packet received or sent, appended
// to the engine's log file. Record layout, all numbers big-endian: "00",
// flags 0x01 (a time follows the length), the buffer type, the packet
// length, milliseconds since the process's first record, the packet bytes.
#ifndef ENGINE_PROTOCOL_PACKET_LOG_H
#define ENGINE_PROTOCOL_PACKET_LOG_H

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"

class DPLX_Command_StringRO;

struct PacketLogRecord {
    static constexpr unsigned kHeaderSize = 12;
    static constexpr unsigned char kMarker = 0x30;  // both marker bytes
    static constexpr unsigned char kTimeFlag = 0x01;

    // The whole record of the packet stamped with time (milliseconds).
    static ByteString build(const DPLX_Command_StringRO& packet, unsigned time);
};

// Appends the packet's record to the engine object's packet-log file;
// nothing when the engine has no log name or the file cannot be written.
void writePacketLog(const DPLX_Command_StringRO& packet);
// The same for a named file. The file is made by the first record (mode
// 0600, never through a symbolic link or over an existing file) and later
// records go only to that same file.
void writePacketLog(const EncodedString& fileName, const DPLX_Command_StringRO& packet);

#endif
