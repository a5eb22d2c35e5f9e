// Demonstration client: plays the user interface for one scripted session
// with the engine program and prints every request and reply in readable
// form. Exits 0 when the engine answered as expected, 1 otherwise. With a
// debuggee it prepares that program, sets a line breakpoint in main, starts
// it, runs to the breakpoint, shows the registers, the stack and the source
// around the stop, evaluates a local, a structure member and an array
// element of main there (they must equal what the program prints), steps
// over that line and runs the program to its end.
// With the debuggee's source file as well, the source lines the engine
// shows are compared with that file.
//   session_client ENGINE_PROGRAM [DEBUGGEE [SOURCE]]
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "foundation/target_bytes.h"

namespace {

using engine_peer::bigEndian32;

constexpr uint32_t kVersion = 66;
constexpr uint32_t kInitialize = 29;
constexpr uint32_t kStatus = 228;
constexpr uint32_t kHalt = 204;
constexpr uint32_t kAsynchronousChange = 75;
constexpr uint32_t kUnknown = 59;
constexpr uint32_t kTerminateEngine = 42;
constexpr uint32_t kPrepare = 30;
constexpr uint32_t kStart = 31;
constexpr uint32_t kExecute = 2;
constexpr uint32_t kExpression = 3;
constexpr uint32_t kBreakpointLocation = 1;
constexpr uint32_t kRegisters = 11;
constexpr uint32_t kExecuteStepOver = 2;
constexpr uint32_t kExecuteGo = 5;
constexpr uint32_t kPartGet = 8;
constexpr uint32_t kEntrySearch = 10;
constexpr uint32_t kStack = 13;
constexpr uint32_t kViewsVerify = 28;
constexpr uint32_t kPStateType = 3;
constexpr uint32_t kStackType = 10;
constexpr uint32_t kBreakpointType = 2;
constexpr uint32_t kRegisterType = 14;
constexpr uint32_t kExpressionType = 4;
constexpr uint16_t kReasonEnded = 3;
constexpr uint32_t kLevel = 308;
constexpr uint32_t kFCTType = 17;
constexpr uint32_t kFCTChange = 0x00008000u;

const char* const kTitle = "scripted session";
const char* const kProgram = "hello";
const char* const kArgument = "world";

const char* commandName(uint32_t code) {
    switch (code) {
    case kVersion: return "RemoteVersion";
    case kInitialize: return "RemoteInitializeDebugEngine";
    case kStatus: return "RemoteGetStatusInfo";
    case kHalt: return "RemoteHalt";
    case kAsynchronousChange: return "RemoteAsynchronousChange";
    case kTerminateEngine: return "RemoteTerminateDebugEngine";
    case kPrepare: return "RemotePreparePgm";
    case kStart: return "RemoteStartPgm";
    case kPartGet: return "RemotePartGet";
    case kEntrySearch: return "RemoteEntrySearch";
    case kStack: return "RemoteStack";
    case kViewsVerify: return "RemoteViewsVerify";
    case kExecute: return "RemoteExecute";
    case kBreakpointLocation: return "RemoteBreakpointLocation";
    case kRegisters: return "RemoteRegisters";
    case kExpression: return "RemoteExpression";
    default: return "unknown code";
    }
}

struct ChangeBit {
    uint32_t bit;
    const char* name;
};
const ChangeBit kChangeBits[] = {
    {0x80000000u, "part"},    {0x40000000u, "breakpoint"}, {0x20000000u, "program state"},
    {0x10000000u, "expression"}, {0x00800000u, "storage"},  {0x00400000u, "stack"},
    {0x00100000u, "module"},  {0x00040000u, "register"},   {kFCTChange, "function customisation table"},
    {0x00004000u, "log"},
};

const char* const kFCTWords[] = {
    "DE startup options", "General Function options", "File options",      "Storage options",
    "Breakpoint options", "Monitor options",          "Window options",    "Run options",
    "Exception options",  "Stack options",
};

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buffer[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

std::string changeNames(uint32_t flags) {
    std::string out;
    for (const ChangeBit& c : kChangeBits) {
        if ((flags & c.bit) == 0) continue;
        out += out.empty() ? "" : ", ";
        out += c.name;
    }
    return out.empty() ? "none" : out;
}

// A text as the transcript shows it: in double quotes, bytes outside
// printable ASCII as \xNN.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') out += char(c);
        else out += format("\\x%02X", c);
    }
    return out + "\"";
}

// A line of text as it is, bytes outside printable ASCII as \xNN.
std::string plain(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) out += char(c);
        else out += format("\\x%02X", c);
    }
    return out.empty() ? "(empty)" : out;
}

// Bounded big-endian reads of one packet; bytes past the end read as 0.
class Packet {
public:
    explicit Packet(const std::string& bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    uint8_t u8(size_t at) const { return has(at, 1) ? target_bytes::readU8(bytes_.data() + at) : 0; }
    uint16_t u16(size_t at) const { return has(at, 2) ? target_bytes::readU16(bytes_.data() + at) : 0; }
    uint32_t u32(size_t at) const { return has(at, 4) ? target_bytes::readU32(bytes_.data() + at) : 0; }
    int32_t s32(size_t at) const { return target_bytes::toSigned32(u32(at)); }

    // The string with a 16-bit length at `offset`, read into `text`; false
    // when it does not fit in the packet.
    bool string16(size_t offset, std::string& text) const {
        if (!has(offset, 2)) return false;
        const size_t n = u16(offset);
        if (!has(offset + 2, n)) return false;
        text = bytes_.substr(offset + 2, n);
        return true;
    }
    // The same for the transcript: "none" for offset 0.
    std::string shown16(uint32_t offset) const {
        if (offset == 0) return "none";
        std::string text;
        if (!string16(offset, text)) return format("<bad offset %u>", offset);
        return quoted(text);
    }

    // The bytes from `from` on, 16 to a line with their offsets.
    void dump(size_t from, const char* what) const {
        if (from >= bytes_.size()) return;
        std::printf("     %s, %zu bytes:\n", what, bytes_.size() - from);
        for (size_t line = from; line < bytes_.size(); line += 16) {
            std::string hex;
            std::string chars;
            for (size_t i = line; i < line + 16; ++i) {
                if (i < bytes_.size()) {
                    const unsigned char c = static_cast<unsigned char>(bytes_[i]);
                    hex += format("%02x ", c);
                    chars += c >= 0x20 && c < 0x7F ? char(c) : '.';
                } else {
                    hex += "   ";
                }
            }
            std::printf("       %04zx: %s |%s|\n", line, hex.c_str(), chars.c_str());
        }
    }

private:
    const std::string& bytes_;
};

std::string hexLine(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += format(out.empty() ? "%02x" : " %02x", c);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A 16-bit length string at an offset, or "" for none.
std::string text16(const Packet& p, uint32_t offset) {
    std::string text;
    if (offset != 0) p.string16(offset, text);
    return text;
}

// One scripted session: requests out, replies in, each printed and checked.
class Session {
public:
    explicit Session(engine_peer::UiPeer& peer) : peer_(peer) {}

    int failures() const { return failures_; }

    void check(bool ok, const std::string& what) {
        if (ok) return;
        std::printf("     CHECK FAILED: %s\n", what.c_str());
        ++failures_;
    }

    void registration(const std::string& text) {
        std::printf("<- registration text, count word %zu:\n", text.size());
        const std::vector<std::string> lines = splitLines(text);
        const char* const names[] = {"engine host", "engine port", "title", "line count"};
        for (size_t i = 0; i < lines.size(); ++i)
            std::printf("     %-12s %s\n", i < 4 ? names[i] : format("line %zu", i + 1).c_str(),
                        plain(lines[i]).c_str());
        const std::vector<std::string> expected = {
            "0", kTitle, "3", "--", std::string("\"") + kProgram + "\"", std::string("\"") + kArgument + "\""};
        check(!text.empty() && text.back() == '\n', "the text ends with a line feed");
        check(lines.size() == 7, format("7 lines (got %zu)", lines.size()));
        for (size_t i = 0; i < expected.size() && i + 1 < lines.size(); ++i)
            check(lines[i + 1] == expected[i], format("line %zu is %s", i + 2, quoted(expected[i]).c_str()));
    }

    // Sends one request and prints it.
    bool send(uint32_t code, const std::string& body, const std::string& fields) {
        const std::string packet = engine_peer::request(code, body);
        std::printf("\n-> request %s (%u), %zu bytes: %s\n", commandName(code), code, packet.size(), fields.c_str());
        std::printf("     bytes: %s\n", hexLine(packet).c_str());
        const bool sent = peer_.sendBytes(engine_peer::frame(packet));
        check(sent, "the request was sent");
        return sent;
    }

    // The version request has a reply layout of its own.
    bool versionReply() {
        std::string bytes;
        if (!receive(kVersion, bytes)) return false;
        const Packet p(bytes);
        const uint32_t rc = p.u32(8);
        std::printf("<- reply %s (%u), %zu bytes: fixed length %u, return code %u (%s), engine level %u, "
                    "word 16 %u, message %s\n",
                    commandName(kVersion), kVersion, p.size(), p.u32(4), rc, rc == 0 ? "accepted" : "refused",
                    p.u32(12), p.u32(16), p.shown16(p.u32(20)).c_str());
        p.dump(24, "rest");
        check(p.size() == 24 && p.u32(4) == 24, "a 24-byte reply");
        check(rc == 0 && p.u32(12) == kLevel, format("level %u accepted", kLevel));
        return true;
    }

    // One reply with the 24-byte header, its body and the change packets
    // its change flags announce. `message` receives the message text.
    bool reply(uint32_t code, std::string& message) {
        std::string bytes;
        if (!receive(code, bytes)) return false;
        lastReply_ = bytes;
        changes_.clear();
        registers_.clear();
        expressions_.clear();
        const Packet p(bytes);
        const uint32_t flags = p.u32(8);
        const uint32_t messageOffset = p.u32(12);
        message.clear();
        if (messageOffset != 0) p.string16(messageOffset, message);
        std::printf("<- reply %s (%u), %zu bytes: return code %d, change flags 0x%08X (%s), message %s, "
                    "word 16 0x%08X, total length %u\n",
                    commandName(code), code, p.size(), p.s32(4), flags, changeNames(flags).c_str(),
                    p.shown16(messageOffset).c_str(), p.u32(16), p.u32(20));
        check(p.size() >= 24 && p.u32(20) == p.size(), "the total length word matches the packet");
        check(p.s32(4) == 0, "return code 0");
        size_t decoded = 24;
        if (code == kInitialize) decoded = initializeBody(p);
        if (code == kStatus) decoded = statusBody(p);
        if (code == kPrepare) decoded = prepareBody(p);
        if (code == kStart) decoded = startBody(p);
        if (code == kExecute) decoded = executeBody(p);
        // The message text is the first deferred payload.
        if (messageOffset == decoded) decoded += 2 + message.size();
        p.dump(decoded, decoded == 24 ? "body and deferred payloads" : "deferred payloads");
        lastFlags_ = flags;
        return changes(flags);
    }

    uint32_t lastFlags() const { return lastFlags_; }
    // The last reply and the change packets that followed it.
    const std::string& lastReply() const { return lastReply_; }
    const std::vector<std::string>& lastChanges() const { return changes_; }
    const std::vector<uint32_t>& fctWords() const { return fctWords_; }
    uint16_t statusKind() const { return statusKind_; }
    uint32_t statusLines() const { return statusLines_; }
    uint32_t statusText() const { return statusText_; }
    const std::string& processId() const { return processId_; }
    const std::string& programName() const { return programName_; }
    uint16_t stopReason() const { return stopReason_; }

private:
    // The next packet; it must answer `code`.
    bool receive(uint32_t code, std::string& bytes) {
        bytes = peer_.readPacket();
        if (bytes.empty()) {
            std::printf("<- no reply to %s (%u): the connection ended or nothing came in time\n", commandName(code),
                        code);
            ++failures_;
            return false;
        }
        const uint32_t got = Packet(bytes).u32(0);
        if (got != code) {
            std::printf("<- packet of %zu bytes for code %u where the reply to %u was due:\n", bytes.size(), got,
                        code);
            Packet(bytes).dump(0, "packet");
            ++failures_;
            return false;
        }
        return true;
    }

    size_t initializeBody(const Packet& p) {
        const unsigned views = p.u16(52);
        const unsigned representations = p.u16(54);
        const uint32_t languages = p.u32(56);
        const uint32_t exceptions = p.u32(60);
        std::printf("     engine type %u, platform subtype %u, platform id %u, default settings %u, "
                    "process disposition %u\n",
                    p.u16(28), p.u8(30), p.u8(31), p.u32(32), p.u32(48));
        std::printf("     views %u, representations %u, languages %u, exceptions %u\n", views, representations,
                    languages, exceptions);
        std::printf("     help file %s, information file %s\n", p.shown16(p.u32(96)).c_str(),
                    p.shown16(p.u32(100)).c_str());
        size_t at = p.u32(72);
        std::printf("     view table at %zu:\n", at);
        for (unsigned i = 0; i < views && p.has(at, 10); ++i, at += 10)
            std::printf("       view %u: type %u, class %u, name %s, attributes 0x%02X\n", i + 1, p.u16(at),
                        p.u16(at + 2), p.shown16(p.u32(at + 4)).c_str(), p.u8(at + 8));
        if (p.u32(76) != 0) {
            std::string names;
            size_t name = p.u32(76);
            std::string text;
            for (unsigned i = 0; i < representations && p.string16(name, text); ++i, name += 2 + text.size())
                names += (i == 0 ? "" : ", ") + quoted(text);
            std::printf("     representations at %u: %s\n", p.u32(76), names.c_str());
        }
        if (p.u32(80) != 0) {
            at = p.u32(80);
            std::printf("     language table at %zu:\n", at);
            for (uint32_t i = 0; i < languages && p.has(at, 8); ++i, at += 8)
                std::printf("       language %u, name %s\n", p.u32(at), p.shown16(p.u32(at + 4)).c_str());
        }
        if (p.u32(84) != 0) {
            at = p.u32(84);
            std::printf("     exception table at %zu:\n", at);
            for (uint32_t i = 0; i < exceptions && p.has(at, 8); ++i, at += 8)
                std::printf("       default status %u, name %s\n", p.u32(at), p.shown16(p.u32(at + 4)).c_str());
        }
        check(p.u16(28) == 4, "engine type 4");
        check(p.u8(31) == 10, "platform id 10 (Linux)");
        check(p.u8(30) == 5 || p.u8(30) == 6, "platform subtype 5 or 6 (PowerPC)");
        check(views == 3 && p.u32(72) == 104, "three views at 104");
        check(p.u32(96) == 0 && p.u32(100) == 0, format("no file names at level %u", kLevel));
        return 104 + 10 * size_t(views) + (p.u32(80) != 0 ? 8 * size_t(languages) : 0) +
               (p.u32(84) != 0 ? 8 * size_t(exceptions) : 0);
    }

    size_t statusBody(const Packet& p) {
        statusKind_ = p.u16(24);
        statusLines_ = p.u32(26);
        statusText_ = p.u32(30);
        std::printf("     kind %u, newlines %u, text %s\n", statusKind_, statusLines_, p.shown16(statusText_).c_str());
        return 34;
    }

    // Level 308: date, machine, program name, process id text, profile name.
    size_t prepareBody(const Packet& p) {
        std::string date;
        for (size_t i = 24; i < 36; ++i) date += format("%02x", p.u8(i));
        programName_.clear();
        processId_.clear();
        p.string16(p.u32(40), programName_);
        p.string16(p.u32(44), processId_);
        std::printf("     date %s, machine %u, program %s, process id %s, profile %s\n", date.c_str(), p.u32(36),
                    p.shown16(p.u32(40)).c_str(), p.shown16(p.u32(44)).c_str(), p.shown16(p.u32(48)).c_str());
        return 52;
    }

    size_t startBody(const Packet& p) {
        stopReason_ = p.u16(28);
        std::printf("     unit %u, stop reason %u, event message %s\n", p.u32(24), stopReason_,
                    p.shown16(p.u32(30)).c_str());
        return 34;
    }

    size_t executeBody(const Packet& p) {
        stopReason_ = p.u16(28);
        const uint32_t hits = p.u32(34);
        std::printf("     unit %u, stop reason %u, exception message %s, breakpoints hit %u\n", p.u32(24), stopReason_,
                    p.shown16(p.u32(30)).c_str(), hits);
        size_t at = 38;
        for (uint32_t i = 0; i < hits && p.has(at, 8); ++i, at += 8)
            std::printf("       breakpoint %u, type %u\n", p.u32(at), p.u8(at + 4));
        return at;
    }

    // The change packets of one reply: for each change bit, CHANGED_INFO
    // buffers until they have carried all the packet's items.
    bool changes(uint32_t flags) {
        for (const ChangeBit& c : kChangeBits) {
            if ((flags & c.bit) == 0) continue;
            uint32_t carried = 0;
            uint32_t total = 0;
            do {
                const std::string bytes = peer_.readPacket();
                if (bytes.empty()) {
                    std::printf("<- no %s change packet although the reply announced it\n", c.name);
                    ++failures_;
                    return false;
                }
                const Packet p(bytes);
                total = p.u32(12);
                const uint32_t count = p.u32(16);
                std::printf("<- change packet (CHANGED_INFO) type %u, %zu bytes: word 0 %u, total length %u, "
                            "items %u of %u\n",
                            p.u32(4), p.size(), p.u32(0), p.u32(8), count, total);
                check(p.u32(0) == 0 && p.u32(8) == p.size(), "a CHANGED_INFO header that matches the packet");
                if (count == 0 || total == 0) {
                    std::printf("     CHECK FAILED: a change packet that carries items\n");
                    ++failures_;
                    return false;
                }
                size_t decoded = 20;
                if (p.u32(4) == kFCTType && count == 1 && p.has(20, 40)) {
                    fctWords_.clear();
                    for (unsigned i = 0; i < 10; ++i) {
                        fctWords_.push_back(p.u32(20 + 4 * i));
                        std::printf("     %-25s 0x%08X\n", kFCTWords[i], fctWords_.back());
                    }
                    decoded = 60;
                }
                if (p.u32(4) == kBreakpointType) decoded = breakpointItems(p);
                if (p.u32(4) == kRegisterType) decoded = registerItems(p);
                if (p.u32(4) == kExpressionType) decoded = expressionItems(p);
                p.dump(decoded, "items");
                changes_.push_back(bytes);
                carried += count;
            } while (carried < total);
        }
        return true;
    }

    // The items of a change packet: one at 20, else a table of offsets.
    static std::vector<uint32_t> offsetsOf(const Packet& p) {
        const uint32_t count = p.u32(16);
        if (count == 1) return {20};
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i < count && i < 4096 && p.has(20 + 4 * i, 4); ++i) at.push_back(p.u32(20 + 4 * i));
        return at;
    }

    // Breakpoint items: id, state, type, counters, names, the installed
    // addresses and the source position. The whole packet counts as shown.
    size_t breakpointItems(const Packet& p) {
        for (uint32_t o : offsetsOf(p)) {
            std::printf("     breakpoint %u: state 0x%04X, type %u, attributes 0x%04X, every %u, to %u, from %u\n",
                        p.u32(o), p.u16(o + 4), p.u16(o + 6), p.u16(o + 12), p.u32(o + 14), p.u32(o + 18),
                        p.u32(o + 22));
            std::printf("       module %s, part %s, file %s, %u installed at %s\n", p.shown16(p.u32(o + 30)).c_str(),
                        p.shown16(p.u32(o + 34)).c_str(), p.shown16(p.u32(o + 38)).c_str(), p.u32(o + 46),
                        p.shown16(p.u32(o + 74)).c_str());
            std::printf("       source position: part %u, view %u, file %u, line %u\n", p.u16(o + 58), p.u16(o + 60),
                        p.u32(o + 62), p.u32(o + 66));
        }
        return p.size();
    }

    // Register items: unit, group, id, name, value, flags; four to a line.
    size_t registerItems(const Packet& p) {
        std::string line;
        unsigned onLine = 0;
        for (uint32_t o : offsetsOf(p)) {
            std::string name, value;
            if (p.u32(o + 12) != 0) p.string16(p.u32(o + 12), name);
            if (p.u32(o + 16) != 0) p.string16(p.u32(o + 16), value);
            registers_.push_back({name, value});
            line += format("  %s = %s", name.c_str(), value.c_str());
            if (++onLine == 4) {
                std::printf("    %s\n", line.c_str());
                line.clear();
                onLine = 0;
            }
        }
        if (!line.empty()) std::printf("    %s\n", line.c_str());
        return p.size();
    }

    // Expression items (level 308): id, state, monitor type, the text, then
    // the root node of the result tree: its name, type and value text.
    size_t expressionItems(const Packet& p) {
        for (uint32_t o : offsetsOf(p)) {
            Expression e;
            e.id = p.u16(o);
            e.state = p.u16(o + 24);
            e.text = text16(p, p.u32(o + 14));
            const uint32_t root = p.u32(o + 2);
            e.kind = root != 0 ? p.u16(root + 40) : 0;
            // Scalars: name, type, value; pointers have a word before the
            // value and a short before the name.
            const uint32_t names = e.kind == kPointerKind ? root + 46 : root + 44;
            if (root != 0) {
                e.name = text16(p, p.u32(names));
                e.type = text16(p, p.u32(names + 4));
                if (e.kind == kScalarKind) e.value = text16(p, p.u32(names + 8));
                if (e.kind == kPointerKind) e.value = text16(p, p.u32(names + 12));
            }
            std::printf("     monitor %u: state 0x%04X, type %u, text %s; root: kind %u, name %s, type %s, value %s\n",
                        e.id, e.state, p.u16(o + 28), quoted(e.text).c_str(), e.kind, quoted(e.name).c_str(),
                        quoted(e.type).c_str(), quoted(e.value).c_str());
            expressions_.push_back(e);
        }
        return p.size();
    }

public:
    static constexpr uint16_t kScalarKind = 3;
    static constexpr uint16_t kPointerKind = 8;
    struct Expression {
        uint32_t id = 0;
        uint16_t state = 0;
        uint16_t kind = 0;
        std::string text, name, type, value;
    };
    // The register names and value texts of the last reply's change packets.
    const std::vector<std::pair<std::string, std::string>>& registers() const { return registers_; }
    // The expression items of the last reply's change packets.
    const std::vector<Expression>& expressions() const { return expressions_; }

private:
    std::vector<std::pair<std::string, std::string>> registers_;
    std::vector<Expression> expressions_;
    engine_peer::UiPeer& peer_;
    std::string lastReply_;
    std::vector<std::string> changes_;
    int failures_ = 0;
    uint32_t lastFlags_ = 0;
    std::vector<uint32_t> fctWords_;
    uint16_t statusKind_ = 0;
    uint32_t statusLines_ = 0;
    uint32_t statusText_ = 0;
    std::string processId_;
    std::string programName_;
    uint16_t stopReason_ = 0;
};

// The initialize request: encoding byte, 3 reserved bytes, platform,
// language, then five unaligned offset words (0: no string).
std::string initializeBody() {
    std::string body;
    body += char(0x40);
    body += std::string(3, '\0');
    body += std::string(2, '\0');
    body += '\0';
    body += std::string(5 * 4, '\0');
    return body;
}

// The prepare request: offsets of the program name, the parameters, two
// words, the offset of the child names, four words, the language byte (2,
// C), a reserved byte and a reserved short; the name behind.
std::string prepareBody(const std::string& program) {
    std::string body = bigEndian32(48) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0);
    for (int i = 0; i < 4; ++i) body += bigEndian32(0);
    body += char(2);
    body += std::string(3, '\0');
    body += char(program.size() >> 8);
    body += char(program.size());
    return body + program;
}

std::string shortBody(uint16_t v) {
    const char b[2] = {char(v >> 8), char(v)};
    return std::string(b, 2);
}

void printOutput(const char* what, const std::string& path) {
    const std::string text = readFile(path);
    if (text.empty()) {
        std::printf("engine %s: (empty)\n", what);
        return;
    }
    std::printf("engine %s:\n", what);
    for (const std::string& line : splitLines(text)) std::printf("  | %s\n", line.c_str());
}

// The item offsets of a change packet.
std::vector<uint32_t> itemOffsets(const Packet& p) {
    const uint32_t count = p.u32(16);
    if (count == 1) return {20};
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < count && i < 4096; ++i) at.push_back(p.u32(20 + 4 * i));
    return at;
}

// The source line of unit 1 in the program state items of a reply's
// change packets (part, file, line); false when none came.
bool unitLine(const Session& session, uint32_t& partId, uint32_t& file, uint32_t& line) {
    for (const std::string& bytes : session.lastChanges()) {
        const Packet p(bytes);
        if (p.u32(4) != kPStateType) continue;
        for (uint32_t o : itemOffsets(p)) {
            if (p.u32(o + 12) != 1) continue;
            const uint32_t views = o + 16 + 3 * 12;
            partId = p.u16(views);
            file = p.u32(views + 4);
            line = p.u32(views + 8);
            return true;
        }
    }
    return false;
}

// The line texts of a part get reply with their attribute bytes.
std::vector<std::pair<uint8_t, std::string>> partLines(const Packet& p) {
    std::vector<std::pair<uint8_t, std::string>> out;
    const uint32_t n = p.u32(24);
    for (uint32_t i = 0; i < n && i < 4096; ++i) {
        const uint32_t r = n == 1 ? 28 : p.u32(28 + 4 * i);
        out.push_back({p.u8(r), text16(p, p.u32(r + 1))});
    }
    return out;
}

std::string partGetBody(uint32_t partId, uint16_t view, uint32_t file, uint32_t first, uint32_t count) {
    return shortBody(uint16_t(partId)) + shortBody(view) + bigEndian32(file) + bigEndian32(first) +
           bigEndian32(count);
}

const char* const kColumns[] = {"entry", "name", "file", "return address", "recursion", "frame base", "stack base",
                                "size"};

// Prints the frames of the stack items of the last reply, innermost first;
// the number of frames of the last item.
uint32_t showStack(const Session& session) {
    uint32_t frames = 0;
    for (const std::string& bytes : session.lastChanges()) {
        const Packet p(bytes);
        if (p.u32(4) != kStackType) continue;
        for (uint32_t o : itemOffsets(p)) {
            const uint32_t entries = p.u32(o + 4), first = p.u32(o + 8);
            std::printf("     stack of unit %u: %u frames, changed from entry %u, status %u\n", p.u32(o), entries,
                        first, p.u32(o + 12));
            frames = entries;
            const uint32_t changed = entries >= first ? entries - first + 1 : 0;
            for (uint32_t i = changed; i-- > 0;) {
                const uint32_t f = entries > 1 ? p.u32(o + 16 + 4 * i) : o + 16;
                std::printf("       frame %u:", p.u16(f));
                for (uint32_t c = 0; c < 8; ++c)
                    std::printf(" %s %s;", kColumns[c], quoted(text16(p, p.u32(f + 2 + 4 * c))).c_str());
                std::printf(" part %u\n", p.u16(p.u32(f + 2 + 4 * 12)));
            }
        }
    }
    return frames;
}

// The number that a hexadecimal address text begins with ("0x" optional);
// false when it begins with none.
bool hexAddress(const std::string& text, unsigned long long& value) {
    size_t at = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
    const size_t from = at;
    value = 0;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) && at - from < 16; ++at)
        value = value << 4 | std::stoull(std::string(1, text[at]), nullptr, 16);
    return at > from;
}

// Line `line` (from 1) of a text file; false when it has fewer lines.
bool fileLine(const std::string& path, uint32_t line, std::string& text) {
    const std::vector<std::string> lines = splitLines(readFile(path));
    if (line == 0 || line > lines.size()) return false;
    text = lines[line - 1];
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
}

// Whether a source view line shows line `n` of a file as `text`: its
// number, blanks, then the text.
bool showsLine(const std::string& shown, uint32_t n, const std::string& text) {
    if (shown.size() < text.size() || shown.compare(shown.size() - text.size(), text.size(), text) != 0) return false;
    std::istringstream prefix(shown.substr(0, shown.size() - text.size()));
    unsigned long number = 0;
    std::string more;
    return (prefix >> number) && number == n && !(prefix >> more);
}

// The context of an execute request: part, view 1, file, line; part 0 is
// the current position.
std::string executeRequest(uint32_t unit, uint8_t kind) {
    std::string body = bigEndian32(unit);
    body += char(kind);
    body += '\0';
    body += shortBody(0) + shortBody(1) + bigEndian32(0) + bigEndian32(0) + bigEndian32(1);
    return body;
}

// A line breakpoint: set, line type, enabled, every 1, to 0, from 1, no
// texts or names, no condition, every thread, no replace or entry; the
// position as part, source view, file and line.
std::string lineBreakpointBody(uint32_t partId, uint32_t file, uint32_t line) {
    std::string body = shortBody(1) + shortBody(0) + shortBody(0x8000) + bigEndian32(1) + bigEndian32(0) +
                       bigEndian32(1);
    for (int i = 0; i < 9; ++i) body += bigEndian32(0);
    return body + shortBody(uint16_t(partId)) + shortBody(1) + bigEndian32(file) + bigEndian32(line);
}

// The breakpoint's id and installed address text from the breakpoint items
// of the last reply; false when none came.
bool breakpointMade(const Session& session, uint32_t& id, std::string& address) {
    for (const std::string& bytes : session.lastChanges()) {
        const Packet p(bytes);
        if (p.u32(4) != kBreakpointType) continue;
        for (uint32_t o : itemOffsets(p)) {
            id = p.u32(o);
            address = text16(p, p.u32(o + 74));
            return true;
        }
    }
    return false;
}

// Finds main and, after the first of its lines with code, the next one,
// whose part, file and line it gives; false when the session broke off.
bool lineInMain(Session& session, uint32_t& partId, uint32_t& file, uint32_t& line) {
    std::string message;
    if (!session.send(kEntrySearch, shortBody(0) + bigEndian32(19) + bigEndian32(0) + std::string(1, '\0') +
                                        shortBody(4) + "main",
                      "entry \"main\" in every part") ||
        !session.reply(kEntrySearch, message))
        return false;
    Packet found(session.lastReply());
    const uint32_t o = found.u32(24) == 1 ? 28 : found.u32(28);
    partId = found.u16(o + 16);
    file = found.u32(o + 20);
    const uint32_t entryLine = found.u32(o + 24);
    std::printf("     %u entries; first: id %u, name %s, part %u, view %u, file %u, line %u\n", found.u32(24),
                found.u32(o), found.shown16(found.u32(o + 4)).c_str(), partId, found.u16(o + 18), file, entryLine);
    session.check(found.u32(24) == 1 && text16(found, found.u32(o + 4)) == "main", "one entry named main");
    session.check(partId != 0 && entryLine != 0, "main has a part and a source line");
    if (partId == 0 || entryLine == 0) return false;

    // The part's views are built before their lines can be read.
    if (!session.send(kViewsVerify, shortBody(uint16_t(partId)) + bigEndian32(file),
                      format("part %u, file %u", partId, file)) ||
        !session.reply(kViewsVerify, message))
        return false;
    const uint32_t count = 12;
    if (!session.send(kPartGet, partGetBody(partId, 1, file, entryLine, count),
                      format("source lines %u to %u of part %u", entryLine, entryLine + count - 1, partId)) ||
        !session.reply(kPartGet, message))
        return false;
    // The entry's line has code (the prologue); the first line with code
    // after it is where a stop at main lands; the breakpoint goes after it.
    line = 0;
    unsigned codeLines = 0;
    const std::vector<std::pair<uint8_t, std::string>> lines = partLines(Packet(session.lastReply()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool code = (lines[i].first & 0x80) != 0;
        std::printf("     %s %s\n", code ? "code" : "    ", lines[i].second.c_str());
        if (i > 0 && code && ++codeLines == 2 && line == 0) line = entryLine + uint32_t(i);
    }
    session.check(line != 0, "main has two lines with code after its first");
    return line != 0;
}

// The line of unit 1 after an execute reply, checked to be `wanted` (any
// line but `not` when `wanted` is 0).
uint32_t stopLine(Session& session, uint32_t wanted, uint32_t after) {
    uint32_t atPart = 0, atFile = 0, atLine = 0;
    const bool known = unitLine(session, atPart, atFile, atLine);
    std::printf("     stopped in part %u, file %u, line %u\n", atPart, atFile, atLine);
    if (wanted != 0)
        session.check(known && atLine == wanted, format("stopped at line %u", wanted));
    else
        session.check(known && atLine > after, format("stopped at a line after %u", after));
    return atLine;
}

// A program monitor of `text` in unit `unit` at a line: enabled, no
// module, part or file names; its record (context, text, unit, entry)
// behind the names.
std::string expressionBody(uint32_t unit, uint32_t partId, uint32_t file, uint32_t line, const std::string& text) {
    std::string body = std::string(1, char(0x80)) + '\0' + shortBody(0) + bigEndian32(28) + bigEndian32(0) +
                       bigEndian32(0) + bigEndian32(0);
    body += bigEndian32(44) + bigEndian32(56) + bigEndian32(unit) + bigEndian32(0);
    body += shortBody(uint16_t(partId)) + shortBody(1) + bigEndian32(file) + bigEndian32(line);
    return body + shortBody(uint16_t(text.size())) + text;
}

// The expressions the session evaluates at the breakpoint in main.
const char* const kEvaluated[] = {"local", "shown.count", "shown.steps[2]"};

// The debuggee's part of the session: prepare, a line breakpoint in main,
// start, go to the breakpoint, registers, stack and source there, the
// evaluated expressions (their value texts into `values`), step over, go to
// the end. False when the session broke off.
bool runDebuggee(Session& session, const std::string& debuggee, const std::string& source,
                 std::vector<std::pair<std::string, std::string>>& values) {
    std::string message;
    bool going = session.send(kPrepare, prepareBody(debuggee),
                              format("program %s, no parameters or child names, language 2 (C)",
                                     quoted(debuggee).c_str())) &&
                 session.reply(kPrepare, message);
    if (!going) return false;
    session.check(!session.processId().empty() &&
                      session.processId().find_first_not_of("0123456789") == std::string::npos,
                  "a process id in decimal");
    session.check(!session.programName().empty(), "the program's name");

    uint32_t partId = 0, file = 0, target = 0;
    if (!lineInMain(session, partId, file, target)) return false;
    if (!session.send(kBreakpointLocation, lineBreakpointBody(partId, file, target),
                      format("set a line breakpoint at part %u, source view, file %u, line %u; enabled, every hit",
                             partId, file, target)) ||
        !session.reply(kBreakpointLocation, message))
        return false;
    uint32_t breakpoint = 0;
    std::string address;
    session.check(breakpointMade(session, breakpoint, address) && breakpoint != 0, "the breakpoint is reported");
    unsigned long long breakpointAddress = 0;
    session.check(hexAddress(address, breakpointAddress), "the breakpoint has an address");

    // The start answers at once, or at a stop in main.
    if (!session.send(kStart, "", "start the program") || !session.reply(kStart, message)) return false;
    if (!session.send(kExecute, executeRequest(0, kExecuteGo), "go, the current unit") ||
        !session.reply(kExecute, message))
        return false;
    const Packet hit(session.lastReply());
    const uint32_t unit = hit.u32(24);
    session.check(hit.u32(34) == 1 && hit.u32(38) == breakpoint,
                  format("the stop lists breakpoint %u as hit", breakpoint));
    stopLine(session, target, 0);

    if (!session.send(kRegisters, bigEndian32(unit) + bigEndian32(0) + bigEndian32(0x80000000u),
                      format("the registers of unit %u, every group, monitored", unit)) ||
        !session.reply(kRegisters, message))
        return false;
    bool iarSeen = false;
    for (const auto& r : session.registers()) {
        if (r.first != "IAR") continue;
        unsigned long long iar = 0;
        iarSeen = hexAddress(r.second, iar);
        std::printf("     IAR %s, the breakpoint at %s\n", r.second.c_str(), address.c_str());
        session.check(iarSeen && iar == breakpointAddress, "IAR is the breakpoint's address");
    }
    session.check(iarSeen, "the registers include IAR");

    if (!session.send(kStack, bigEndian32(unit), format("the stack of unit %u", unit)) ||
        !session.reply(kStack, message))
        return false;
    session.check(showStack(session) >= 1, "the stack has frames");

    const uint32_t first = target > 2 ? target - 2 : 1, count = 5;
    if (!session.send(kPartGet, partGetBody(partId, 1, file, first, count),
                      format("source lines %u to %u around the stop", first, first + count - 1)) ||
        !session.reply(kPartGet, message))
        return false;
    const std::vector<std::pair<uint8_t, std::string>> around = partLines(Packet(session.lastReply()));
    for (size_t i = 0; i < around.size(); ++i) {
        const uint32_t n = first + uint32_t(i);
        std::printf("     %s %s\n", n == target ? "=>" : "  ", around[i].second.c_str());
        std::string expected;
        if (!source.empty())
            session.check(fileLine(source, n, expected) && showsLine(around[i].second, n, expected),
                          format("line %u as in %s", n, source.c_str()));
    }
    session.check(around.size() == count, format("%u source lines", count));

    // Through the evaluator plug-in beside the engine: one monitor each.
    for (const char* text : kEvaluated) {
        if (!session.send(kExpression, expressionBody(unit, partId, file, target, text),
                          format("monitor %s in unit %u at line %u, enabled", quoted(text).c_str(), unit, target)) ||
            !session.reply(kExpression, message))
            return false;
        const std::vector<Session::Expression>& shown = session.expressions();
        const bool one = shown.size() == 1 && shown[0].text == text;
        session.check(one, format("one expression item for %s", quoted(text).c_str()));
        if (!one) continue;
        session.check(shown[0].kind == Session::kScalarKind && !shown[0].value.empty(),
                      format("%s has a scalar value", text));
        session.check(shown[0].type == "int", format("%s is an int", text));
        values.push_back({text, shown[0].value});
    }

    if (!session.send(kExecute, executeRequest(unit, kExecuteStepOver), format("step over, unit %u", unit)) ||
        !session.reply(kExecute, message))
        return false;
    stopLine(session, 0, target);

    if (!session.send(kExecute, executeRequest(unit, kExecuteGo), format("go, unit %u", unit)) ||
        !session.reply(kExecute, message))
        return false;
    session.check(session.stopReason() == kReasonEnded, "the program ran to its end (stop reason 3)");
    session.check(message == "The program has run to completion.", "the end's message (149)");
    return true;
}

// The values the session evaluated against the line the program printed:
// "local L, shown.count C, shown.steps[2] S".
void compareEvaluated(Session& session, const std::vector<std::pair<std::string, std::string>>& evaluated,
                      const std::string& printed) {
    std::map<std::string, std::string> said;
    for (const std::string& line : splitLines(printed)) {
        if (line.compare(0, 6, "local ") != 0) continue;
        std::istringstream fields(line);
        std::string name, value;
        while (fields >> name >> value) {
            if (!value.empty() && value.back() == ',') value.pop_back();
            said[name] = value;
        }
    }
    std::printf("evaluated at the breakpoint, against what the program printed:\n");
    for (const auto& e : evaluated) {
        const auto found = said.find(e.first);
        const std::string p = found != said.end() ? found->second : "(not printed)";
        std::printf("  %-16s %-8s printed %s\n", e.first.c_str(), e.second.c_str(), p.c_str());
        session.check(found != said.end() && found->second == e.second,
                      format("%s as the program printed it", e.first.c_str()));
    }
    session.check(evaluated.size() == sizeof kEvaluated / sizeof kEvaluated[0], "every expression evaluated");
}

int run(const std::string& program, const std::string& debuggee, const std::string& source) {
    std::printf("Scripted session of a user interface with the debug engine\n");
    std::printf("Engine program: %s\n", program.c_str());
    if (!debuggee.empty()) std::printf("Debuggee: %s\n", debuggee.c_str());
    if (!source.empty()) std::printf("Its source: %s\n", source.c_str());

    engine_peer::UiPeer peer;
    if (!peer.listening()) {
        std::printf("FAILED: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/session_client.XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) {
        std::printf("FAILED: cannot make a scratch directory from %s\n", templ.c_str());
        return 1;
    }
    const std::string out = templ + "/stdout";
    const std::string err = templ + "/stderr";

    const std::vector<std::string> args = {"-qquiet", peer.hostOption(), std::string("-qtitle=") + kTitle, kProgram,
                                           kArgument};
    std::string line = program;
    for (const std::string& a : args) line += " " + (a.find(' ') != std::string::npos ? quoted(a) : a);
    std::printf("User interface listening on 127.0.0.1:%u\n", peer.port());
    std::printf("Starting: %s\n\n", line.c_str());
    std::fflush(stdout);

    Session session(peer);
    int exitCode = -1;
    std::vector<std::pair<std::string, std::string>> evaluated;
    {
        engine_peer::EngineProcess engine;
        if (!engine.start(program, args, out, err)) {
            std::printf("FAILED: cannot start the engine\n");
            return 1;
        }
        bool going = peer.accept();
        if (!going) {
            std::printf("<- the engine did not connect within 30 s\n");
            session.check(false, "the engine connects");
        } else {
            session.registration(peer.readRegistration());
        }

        std::string message;
        going = going && session.send(kVersion, bigEndian32(kLevel), format("user interface level %u", kLevel)) &&
                session.versionReply();

        going = going &&
                session.send(kInitialize, initializeBody(),
                             "encoding 0x40 (UTF-8), platform 0, language 0, no code page, locale, prefix, "
                             "arguments or search path") &&
                session.reply(kInitialize, message);
        if (going) {
            session.check(session.lastFlags() == kFCTChange, "the function customisation table follows alone");
            session.check(session.fctWords().size() == 10, "ten capability words");
        }

        if (!debuggee.empty()) {
            going = going && runDebuggee(session, debuggee, source, evaluated);
        } else {
            // Without a debuggee: the engine-level requests.
            going = going && session.send(kStatus, shortBody(1), "status kind 1") && session.reply(kStatus, message);
            if (going)
                session.check(session.statusKind() == 1 && session.statusLines() == 0 && session.statusText() == 0,
                              "kind 1, no text without a debuggee");
            going = going && session.send(kHalt, "", format("(no reply at level %u or below)", kLevel));
            going = going && session.send(kAsynchronousChange, bigEndian32(0x4000) + bigEndian32(0),
                                          format("change mask 0x00004000 (commands of level 309 and above: refused "
                                                 "at level %u)",
                                                 kLevel));
            // A reply to the halt would come first and fail here.
            going = going && session.reply(kAsynchronousChange, message);
            if (going) session.check(message == "Unsupported DPLX Command: 75", "answered as an unsupported command");
            going = going && session.send(kUnknown, "", "a code without a definition") &&
                    session.reply(kUnknown, message);
            if (going) session.check(message == "Unsupported DPLX Command: 59", "answered as an unsupported command");
        }

        going = going && session.send(kTerminateEngine, "", "end the engine") &&
                session.reply(kTerminateEngine, message);
        // The engine ends once the user interface has closed its end.
        if (going) std::printf("\n-> the user interface closes the connection\n");
        peer.closeConnection();
        if (going) {
            exitCode = engine.finish();
            std::printf("\nEngine exit code: %d\n", exitCode);
            session.check(exitCode == 0, "exit code 0 after terminate engine");
        } else {
            std::printf("\nThe session broke off: the engine is ended.\n");
        }
    }
    printOutput("standard output", out);
    if (!debuggee.empty()) compareEvaluated(session, evaluated, readFile(out));
    printOutput("standard error", err);
    unlink(out.c_str());
    unlink(err.c_str());
    rmdir(templ.c_str());

    if (session.failures() == 0) {
        std::printf("Session: passed\n");
        return 0;
    }
    std::printf("Session: FAILED (%d problems)\n", session.failures());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s ENGINE_PROGRAM [DEBUGGEE [SOURCE]]\n", argc > 0 ? argv[0] : "session_client");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rc = run(argv[1], argc >= 3 ? argv[2] : "", argc == 4 ? argv[3] : "");
    std::fflush(stdout);
    return rc;
}
