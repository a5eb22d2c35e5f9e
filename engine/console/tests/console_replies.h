// Readers, written for the tests, of what a typed console command answers:
// the log lines of the log packets (4.238's items) and the execute body of
// the reply (2.144's layout); and the console's request body.
#ifndef ENGINE_CONSOLE_TESTS_CONSOLE_REPLIES_H
#define ENGINE_CONSOLE_TESTS_CONSOLE_REPLIES_H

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

// The reply of a typed command (2.144's execute body): unit, reason, the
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

// The console's request body: a word, then the line (32-bit length, UTF-8).
inline std::string typed(const std::string& line) {
    const unsigned n = unsigned(line.size());
    return std::string(4, '\0') + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + line;
}

}  // namespace console_tests

#endif
