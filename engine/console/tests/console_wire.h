// The wire of the console tests, written for them: readers of what a typed
// command answers (the log lines of the log packets, the execute body of the
// reply), the console's request body, and a location breakpoint request as
// the user interface writes it.
#ifndef ENGINE_CONSOLE_TESTS_CONSOLE_WIRE_H
#define ENGINE_CONSOLE_TESTS_CONSOLE_WIRE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace console_tests {

inline unsigned word(const std::string& b, size_t at) {
    if (at + 4 > b.size()) {
        ADD_FAILURE() << "word at " << at << " past " << b.size();
        return 0;
    }
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}
inline unsigned half(const std::string& b, size_t at) {
    if (at + 2 > b.size()) {
        ADD_FAILURE() << "half at " << at;
        return 0;
    }
    return unsigned((unsigned char)b[at]) << 8 | (unsigned char)b[at + 1];
}

// One log line of a log item: type, new-line flag, text.
struct LogLine {
    unsigned type;
    bool newLine;
    std::string text;
    bool operator==(const LogLine& o) const { return type == o.type && newLine == o.newLine && text == o.text; }
};
// An echo goes into the log as a line of type 1 behind ">> ".
inline bool isEcho(const LogLine& l) { return l.type == 1 && l.text.compare(0, 3, ">> ") == 0; }
inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    return os << "{" << l.type << "," << l.newLine << ",\"" << l.text << "\"}";
}

// The lines of every log packet among the frames: a CHANGED_INFO header of
// five words (type 13), an item of eleven words whose third is the offset of
// the first line, then per line a word, a byte, the no-new-line byte, the
// 16-bit type, the 32-bit length and the text.
inline std::vector<LogLine> logLines(const std::vector<std::string>& frames) {
    std::vector<LogLine> lines;
    for (const std::string& f : frames) {
        if (f.size() < 20 || word(f, 4) != 13) continue;
        const unsigned count = word(f, 24);
        size_t at = word(f, 28);
        for (unsigned i = 0; i < count; ++i) {
            const bool noNewLine = at + 5 < f.size() && f[at + 5] != 0;
            const unsigned type = half(f, at + 6);
            const unsigned n = word(f, at + 8);
            if (at + 12 + n > f.size()) {
                ADD_FAILURE() << "line past the packet";
                break;
            }
            lines.push_back({type, !noNewLine, f.substr(at + 12, n)});
            at += 12 + n;
        }
    }
    return lines;
}

// The texts of the log lines, echoes included.
inline std::vector<std::string> logTexts(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const LogLine& l : logLines(frames)) out.push_back(l.text);
    return out;
}

// The reply of a typed command (the execute body): unit, reason, the
// stop message's offset, the hit count and the hits.
struct Reply {
    explicit Reply(const std::string& f) : bytes(f) {}
    unsigned code() const { return word(bytes, 0); }
    unsigned returnCode() const { return word(bytes, 4); }
    unsigned unit() const { return word(bytes, 24); }
    unsigned why() const { return half(bytes, 28); }
    unsigned messageAt() const { return word(bytes, 30); }
    unsigned hits() const { return word(bytes, 34); }
    std::string bytes;
};

inline std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
inline std::string be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The console's request body: a word, then the line (32-bit length, UTF-8).
inline std::string typed(const std::string& line) { return be32(0) + be32(unsigned(line.size())) + line; }

// A location request's body (header not included): the fixed fields, then
// the texts behind their offsets and the condition record.
struct LocationBody {
    unsigned action = 1, type = 0, attributes = 0xC000, every = 1, to = 0, from = 1, unit = 0, id = 0, line = 0;
    unsigned view = 0, part = 0, file = 0;
    std::string text, moduleName, partName, fileName, condition;
    std::string bytes() const {
        constexpr unsigned kFixed = 8 + 66;
        std::string tail;
        auto at = [&](const std::string& t) -> std::string {
            if (t.empty()) return be32(0);
            const unsigned offset = kFixed + unsigned(tail.size());
            tail += be16(unsigned(t.size())) + t;
            return be32(offset);
        };
        std::string b = be16(action) + be16(type) + be16(attributes) + be32(every) + be32(to) + be32(from);
        b += at(text) + at(moduleName) + at(partName) + at(fileName);
        if (condition.empty()) {
            b += be32(0);
        } else {
            // Context offset, text offset, unit, stack entry; the context.
            const unsigned record = kFixed + unsigned(tail.size());
            const unsigned text = record + 16 + 12;
            tail += be32(record + 16) + be32(text) + be32(0) + be32(0) + std::string(12, '\0');
            tail += be16(unsigned(condition.size())) + condition;
            b += be32(record);
        }
        b += be32(unit) + be32(id) + be32(0) + be32(0) + be16(part) + be16(view) + be32(file) + be32(line);
        return b + tail;
    }
};

}  // namespace console_tests

#endif
