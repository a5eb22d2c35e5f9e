// Test helper for the command printers' golden tables: the printout of a
// request or reply behind its length line, at a protocol level.
#ifndef TOOLS_PKTVIEW_TESTS_PRINTED_BODY_H
#define TOOLS_PKTVIEW_TESTS_PRINTED_BODY_H

#include <string>

#include "tools/pktview/tests/change_items.h"

namespace printed_body {

using RO = DPLX_Command_StringRO;

struct Golden {
    std::string name;
    int level;
    RO::String_Type type;
    std::string bytes, body;
};

// What the printer writes behind the request or reply length line, the
// dump's closing line end dropped.
inline std::string bodyOf(const std::string& bytes, RO::String_Type type) {
    const std::string out = change_items::printed(bytes, type);
    const std::string length =
        (type == RO::REQUEST ? "Request length:   " : "Reply length:       ") + std::to_string(bytes.size()) + "\n\n";
    const size_t at = out.find(length);
    if (at == std::string::npos || out.empty() || out.back() != '\n') return "NO LENGTH LINE IN:\n" + out;
    return out.substr(at + length.size(), out.size() - at - length.size() - 1);
}

inline Dplx_Rdr_Packet packetOf(const std::string& bytes, RO::String_Type type) {
    return Dplx_Rdr_Packet(type, static_cast<unsigned>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
}

// Whether the live reply passes the replay's comparison with the recorded one.
inline bool repliesMatch(const std::string& recordedBytes, const std::string& liveBytes) {
    Dplx_Rdr_Packet recorded = packetOf(recordedBytes, RO::REPLY), live = packetOf(liveBytes, RO::REPLY);
    std::unique_ptr<Dplx_Rdr_String> expected(createPrinter(recorded)), actual(createPrinter(live));
    try {
        Dplx_Rdr_String::compare(*expected, *actual);
        return true;
    } catch (const Dplx_Rdr_String&) {
        return false;
    }
}

}  // namespace printed_body

#endif
