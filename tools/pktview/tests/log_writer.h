// Test-side writer of packet logs: records and packets built byte by byte
// from the documented layouts, independent of the reader's classes.
#ifndef TOOLS_PKTVIEW_TESTS_LOG_WRITER_H
#define TOOLS_PKTVIEW_TESTS_LOG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace log_writer {

inline std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string text16(const std::string& s) { return be16(uint32_t(s.size())) + s; }
inline std::string text32(const std::string& s) { return be32(uint32_t(s.size())) + s; }

enum Kind : unsigned char { kRequest = 0, kReply = 1, kChange = 2 };

// One log record: "00", flags, kind, length, [time], [extra], packet.
inline std::string record(unsigned char flags, unsigned char kind, const std::string& packet, uint32_t time = 0) {
    std::string r = std::string("00") + char(flags) + char(kind);
    const bool extra = (flags & 2) != 0;
    r += be32(uint32_t(packet.size() + (extra ? 4 : 0)));
    if (flags & 1) r += be32(time);
    if (extra) r += "XTRA";
    return r + packet;
}
// The engine's form: flags 1, time stamped.
inline std::string timed(unsigned char kind, const std::string& packet, uint32_t time) {
    return record(1, kind, packet, time);
}

inline std::string request(uint32_t code, const std::string& body = "") {
    return be32(code) + be32(uint32_t(8 + body.size())) + body;
}

// A reply: code, return code, change flags, message offset, mode word
// (the GX status word below level 309, else mode byte and three reserved
// bytes), length; then the body and, when not empty, the message.
inline std::string reply(uint32_t code, uint32_t rc, uint32_t flags, const std::string& body = "",
                         const std::string& message = "", uint32_t modeWord = 0) {
    const uint32_t messageAt = message.empty() ? 0 : uint32_t(24 + body.size());
    const std::string tail = message.empty() ? "" : text16(message);
    const uint32_t length = uint32_t(24 + body.size() + tail.size());
    return be32(code) + be32(rc) + be32(flags) + be32(messageAt) + be32(modeWord) + be32(length) + body + tail;
}

inline std::string versionRequest(uint32_t level) { return request(66, be32(level)); }
// Version reply: code, length, error word, level, zero, message offset.
inline std::string versionReply(uint32_t error, uint32_t level, const std::string& message = "") {
    const std::string tail = message.empty() ? "" : text16(message);
    const uint32_t length = uint32_t(24 + tail.size());
    return be32(66) + be32(length) + be32(error) + be32(level) + be32(0) + be32(message.empty() ? 0 : 24) + tail;
}

// A change packet: reserved, type, length, total, count, then the items
// (one in place, or an offset table).
inline std::string changePacket(uint32_t type, uint32_t total, const std::vector<std::string>& items) {
    std::string body;
    if (items.size() == 1) {
        body = items[0];
    } else {
        uint32_t at = uint32_t(20 + 4 * items.size());
        std::string table, data;
        for (const std::string& i : items) {
            table += be32(at);
            at += uint32_t(i.size());
            data += i;
        }
        body = table + data;
    }
    return be32(0) + be32(type) + be32(uint32_t(20 + body.size())) + be32(total) + be32(uint32_t(items.size())) +
           body;
}

struct LogLine {
    unsigned kind;
    unsigned flags;
    std::string text;
};
// A command-log item placed at `itemOffset` of its packet: header, count,
// the offset of the first line (right behind these words), the lines.
inline std::string logItem(uint32_t itemOffset, const std::vector<LogLine>& lines, uint32_t header = 0) {
    std::string item = be32(header) + be32(uint32_t(lines.size())) + be32(itemOffset + 12);
    for (const LogLine& l : lines) item += be32(0) + char(0) + char(l.flags) + be16(l.kind) + text32(l.text);
    return item;
}
inline std::string fctItem(const std::vector<uint32_t>& words) {
    std::string item;
    for (uint32_t w : words) item += be32(w);
    return item;
}

}  // namespace log_writer

#endif
