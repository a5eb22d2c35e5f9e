/*
 * Lays out the registration bytes once in the constructor; the other methods only read them.
 * registerWithDaemon opens a connection and calls send, which traces the masked form and then
 * writes the byte count and the text. headLength_ marks where the debuggee lines begin, so that
 * masking skips the four head lines.
 */
#include "engine/transport/registration_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/transport/tcp_connection.h"
#include "foundation/char_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

// The quoted token of a startup key, as the debuggee lines hold it.
const char kKeyToken[] = "\"-startupKey=";

}  // namespace

RegistrationText::RegistrationText(const EncodedString& engineHost, const EncodedString& enginePort,
                                   const EncodedString& title, unsigned lineCount,
                                   const EncodedString& debuggeeLines) {
    const EncodedString lf("\n", EncodedString::kUTF8);
    const EncodedString head =
        engineHost + lf + enginePort + lf + title + lf + EncodedString::number(lineCount) + lf;
    bytes_ = head.convert(EncodedString::kUTF8);
    headLength_ = bytes_.length();
    // With no lines the text is the head alone, and debuggeeLines is not looked at.
    if (lineCount == 0) return;

    CharString wide;
    wide.loadFrom(static_cast<const char*>(debuggeeLines), EncodedString::kUTF8);
    ByteString lines;
    lines.makeBuffer(wide.length());
    // Positions run from 1 to the length, so the unsigned index can count down and stop at 0; an
    // empty text skips the loop.
    for (unsigned i = wide.length(); i >= 1; --i) {
        const wchar_t c = wide[i];
        // Each character must fit one byte: 0xE9 goes out as that byte, not as its two UTF-8
        // bytes. The unsigned cast also turns a negative wchar_t into a large value, which is
        // rejected here.
        if (static_cast<unsigned long>(c) > 0xFF) {
            traceCONNECTION(__FILE__, __LINE__, "Invalid command line character");
            std::exit(99);
        }
        lines[i] = static_cast<unsigned char>(c);
    }
    bytes_ += lines;
}

ByteString RegistrationText::traceForm() const {
    const std::string all(reinterpret_cast<const char*>(static_cast<const unsigned char*>(bytes_)), bytes_.length());
    std::string out = all.substr(0, headLength_);
    // Only the remote options, before the "--" line, can hold a key. Lines
    // are taken token by token, since a quoted token may hold line feeds.
    bool options = true;
    for (std::size_t at = headLength_; at < all.size();) {
        std::size_t end = at;
        if (all[at] == '"') {
            // Finds the closing quote; the character after a backslash is skipped, so an escaped
            // quote does not end the token.
            for (++end; end < all.size() && all[end] != '"'; ++end)
                if (all[end] == '\\') ++end;
        }
        // A backslash as the last character can leave end one past the text, hence the limit. The
        // search then takes the rest of the line, with its line feed if there is one.
        end = all.find('\n', std::min(end, all.size()));
        end = end == std::string::npos ? all.size() : end + 1;
        std::string line = all.substr(at, end - at);
        if (line == "--\n") options = false;
        // sizeof counts the terminating zero, hence the - 1. A line "-startupKey=abc" in quotes
        // becomes "-startupKey=********" in quotes, with the same number of stars for a key of any
        // length.
        if (options && line.compare(0, sizeof kKeyToken - 1, kKeyToken) == 0)
            line = std::string(kKeyToken) + "********\"" + (line.back() == '\n' ? "\n" : "");
        out += line;
        at = end;
    }
    return ByteString(out.data(), unsigned(out.size()));
}

int RegistrationText::send(RemoteConnection& connection) const {
    const ByteString shown = traceForm();
    traceCONNECTION(__FILE__, __LINE__, "Daemon Connection string = %s",
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(shown)));
    unsigned char count[4];
    // The count covers the text only, not its own four bytes: 300 bytes give 00 00 01 2C.
    target_bytes::writeU32(count, bytes_.length());
    unsigned sent = 0;
    const int rc = connection.sendAll(count, 4, sent);
    if (rc != 0) return rc;
    return connection.sendAll(static_cast<const unsigned char*>(bytes_), bytes_.length(), sent);
}

int RegistrationText::registerWithDaemon(const EncodedString& daemonAddress, ConnectionMessage& status) const {
    std::unique_ptr<RemoteConnection> daemon(
        TcpConnection::create(status, daemonAddress, RemoteConnection::kConnectMode));
    if (!daemon || daemon->state() != RemoteConnection::kConnected) return kNoDaemon;
    if (send(*daemon) != 0) {
        // Copied now, because the connection and its status are destroyed on return.
        status = daemon->status();
        traceError(__FILE__, __LINE__, "Registration with the daemon failed");
        return kSendFailed;
    }
    return kRegistered;
}
