// The replay's side of the engine: EngineManager starts the engine program
// as a child, takes its connection on a loopback server socket and
// exchanges length-framed packets; ConTCPIP2 is the TCP connection under
// it; fatalError ends the run with the engine-error trailer and code 10.
#ifndef TOOLS_PKTVIEW_ENGINE_MANAGER_H
#define TOOLS_PKTVIEW_ENGINE_MANAGER_H

#include <string>
#include <vector>

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/byte_string.h"
#include "foundation/critical_section.h"

class ConTCPIP2 {
public:
    enum ClientOrServer { kClient = 0, kServer = 1 };
    static constexpr int kDefaultChunk = 32767;

    // Server: address is the port ("0": any free one), bound to 127.0.0.1.
    // Client: "host port". result is 0 on success.
    ConTCPIP2(ClientOrServer mode, const char* address, int& result);
    virtual ~ConTCPIP2();
    ConTCPIP2(const ConTCPIP2&) = delete;
    ConTCPIP2& operator=(const ConTCPIP2&) = delete;

    virtual int _sendData(const void* bytes, int length, int* sent);
    virtual int _receiveData(void* bytes, int length, int* received);
    int sendChunks(const void* bytes, int length, int* sent);
    int receiveChunks(void* bytes, int length, int* received);
    int receive(ByteString& into, unsigned n);
    int send(const ByteString& bytes);
    int port() const;
    int connectToClient();
    void close();

    int receiveChunkLimit() const { return receiveChunk_; }

private:
    void setBufSize(int socket);
    void updateStatus(int failed);

    int state_ = 2;  // 1 connected, 2 not
    ClientOrServer mode_;
    int receiveChunk_ = kDefaultChunk;
    int sendChunk_ = kDefaultChunk;
    UNIX_Critical_Section lock_;
    int data_ = -1;
    int listener_ = -1;
    ByteString host_;
    int port_ = 0;
    bool listening_ = false;
};

class EngineManager {
public:
    static EngineManager& instance();

    // Starts the engine on a free loopback port.
    void startEngine();
    // Accepts the engine and drops its registration text.
    void waitForEngine();
    void send(const DPLX_Command_StringRO& packet);
    ByteString receive();
    DPLX_Command_StringRO receiveResponse(DPLX_Command_StringRO::String_Type type);

    // The engine's argument vector for a port; the program is its first word.
    static std::vector<std::string> engineArguments(int port);
    // <install>/bin/vxrengine, or vxrengine on the search path.
    static std::string engineProgram();

    int port() const { return port_; }
    int enginePid() const { return pid_; }

private:
    ConTCPIP2* connection_ = nullptr;
    int port_ = 0;
    int pid_ = 0;
};

// The loopback address the server listens on and the engine connects to.
constexpr const char* kLoopbackHost = "127.0.0.1";

long startQUEN(int count, char** arguments);

[[noreturn]] void fatalError(int line, const char* where, const char* format, ...);
[[noreturn]] void fatalError(const char* format, ...);
void warningMessage(int line, const char* where, const char* format, ...);
void warningMessage(const char* format, ...);

#endif
