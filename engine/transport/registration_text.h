// RegistrationText: the text with which the engine announces itself to a
// user-interface daemon before any protocol packet: engine host, engine
// port, title, line count and the debuggee lines, after a 4-byte big-endian
// byte count.
#ifndef ENGINE_TRANSPORT_REGISTRATION_TEXT_H
#define ENGINE_TRANSPORT_REGISTRATION_TEXT_H

#include "engine/transport/connection_message.h"
#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"

class RemoteConnection;

class RegistrationText {
public:
    // Results of registerWithDaemon.
    static constexpr int kRegistered = 0;
    static constexpr int kNoDaemon = 1;
    static constexpr int kSendFailed = 2;

    // debuggeeLines: lineCount lines, each ended by a line feed, in UTF-8
    // (remote options and program as quoted tokens, "--" before the
    // program). They travel one byte per character: a character above 0xFF
    // is traced and ends the process with exit code 99.
    RegistrationText(const EncodedString& engineHost, const EncodedString& enginePort,
                     const EncodedString& title, unsigned lineCount, const EncodedString& debuggeeLines);

    // The text that follows the byte count.
    const ByteString& bytes() const { return bytes_; }
    // The text as trace lines show it: the -startupKey value is masked.
    ByteString traceForm() const;

    // Traces the text and sends the byte count, then the text: 0, or the
    // result of the send that failed.
    int send(RemoteConnection& connection) const;

    // Registers on a short connection of its own to the daemon at the
    // address "host port" (listen mode): kRegistered; kNoDaemon when no
    // connection could be made; kSendFailed when the text did not go out.
    // status is that connection's status message.
    int registerWithDaemon(const EncodedString& daemonAddress, ConnectionMessage& status) const;

private:
    ByteString bytes_;
    unsigned headLength_;  // bytes of the first four lines
};

#endif
