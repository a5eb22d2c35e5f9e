// Dplx_Rdr_Packet: one protocol packet read from a packet log or received
// from an engine, with its log time stamp; readLogRecord reads one record.
#ifndef TOOLS_PKTVIEW_DPLX_RDR_PACKET_H
#define TOOLS_PKTVIEW_DPLX_RDR_PACKET_H

#include "engine/protocol/dplx_command_string_ro.h"

class Dplx_Rdr_Packet : public DPLX_Command_StringRO {
public:
    static constexpr unsigned kNoTimeStamp = 0xFFFFFFFFu;

    // A copy of the bytes; read index 0, no time stamp.
    Dplx_Rdr_Packet(String_Type type, unsigned length, const unsigned char* bytes);
    // A copy of the source's bytes and type; the source's read index.
    explicit Dplx_Rdr_Packet(const DPLX_Command_StringRO& source);
    Dplx_Rdr_Packet(const Dplx_Rdr_Packet& other);
    ~Dplx_Rdr_Packet() override;

    unsigned timeStamp() const { return timeStamp_; }
    void setTimeStamp(unsigned t) { timeStamp_ = t; }
    bool hasTimeStamp() const { return timeStamp_ != kNoTimeStamp; }

private:
    unsigned timeStamp_ = kNoTimeStamp;
};

// Log record flags.
constexpr unsigned char kLogFlagTimeStamp = 0x01;
constexpr unsigned char kLogFlagExtraWord = 0x02;

// The next record of the log at fd as a new packet (the caller owns it), or
// null at the end of the log. A record cut short, or one whose length
// reaches past what the file holds, ends the log; memory grows only with
// the bytes that actually arrive.
Dplx_Rdr_Packet* readLogRecord(int fd);

#endif
