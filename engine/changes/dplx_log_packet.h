// DPLX_Log_Packet: the command-log and program-console lines of one reply,
// all in one item; writing the item empties the packet.
#ifndef ENGINE_CHANGES_DPLX_LOG_PACKET_H
#define ENGINE_CHANGES_DPLX_LOG_PACKET_H

#include <vector>

#include "engine/protocol/change_packet.h"
#include "foundation/critical_section.h"
#include "foundation/encoded_string.h"

class DPLX_Log_Packet : public DPLX_Change_Packet {
public:
    static constexpr unsigned kTypeCode = 13;
    // Line types: 1 log, 2 stdout, 3 stderr, 4 stdin, 5 echo.

    explicit DPLX_Log_Packet(DPLX_Session& session);
    ~DPLX_Log_Packet() override;

    // newLine 0: the line must not end with a new line.
    void add_packet_item(const EncodedString& text, unsigned lineType, int newLine);
    // Item 0 holds every line; other indexes write nothing.
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    // Leave the lines alone: writing the item has emptied the packet.
    void reset() override;
    void clear() override;

private:
    struct Line {
        EncodedString text;
        unsigned short type;
        unsigned char suppressNewLine;
    };
    std::vector<Line> lines_;
    UNIX_Critical_Section lock_;
};

#endif
