// TCPIPServer: the daemon controller's network front. It listens on any
// number of TCP ports, one listener thread per port, and serves every
// accepted connection on a processor thread of its own with a fresh copy of
// its request handler.
#ifndef DAEMON_TCPIP_SERVER_H
#define DAEMON_TCPIP_SERVER_H

#include <atomic>
#include <mutex>
#include <vector>

#include "daemon/common/thread_manager.h"
#include "engine/transport/remote_connection.h"
#include "foundation/event_semaphore.h"

class TcpConnection;

class TCPIPServer {
public:
    // What the server runs on each accepted connection.
    class RequestHandler {
    public:
        virtual ~RequestHandler() = default;
        // A new handler of the same kind and state, owned by the caller.
        virtual RequestHandler* clone() const = 0;
        virtual void processRequest(RemoteConnection& connection) = 0;
        // Set when the server shuts down; a handler that waits reads it.
        std::atomic<int> stopRequested{0};
    };

    class Listener : public Runnable {
    public:
        enum State { kNew = 0, kReady = 1, kListening = 3, kClosing = 4, kClosed = 5 };
        // Throws StdException "Server initialization failed." when the port
        // cannot be listened on.
        Listener(TCPIPServer& server, unsigned port);
        ~Listener() override;
        int work() override;
        // Ends work: the listening socket is shut down, which wakes accept.
        virtual void stop();
        // The port listened on (the system's choice for port 0).
        unsigned actualPort() const { return actualPort_; }
        int state() const { return state_.load(); }

    private:
        // 0 when changed, 5 when the change is not allowed.
        int setState(int state);

        TCPIPServer& server_;
        std::atomic<int> state_;
        unsigned port_;
        unsigned actualPort_;
        TcpConnection* listening_;   // owned
        RemoteConnection* accepted_;  // owned while not handed on
        UNIX_Event_Semaphore stopEvent_;
        std::mutex lock_;
    };

    class Processor : public Runnable {
    public:
        Processor(TCPIPServer& server, RemoteConnection* connection, RequestHandler* handler);
        ~Processor() override;  // deletes the connection (closing it) and the handler
        int work() override;
        // Asks the handler to stop and wakes a read it is blocked in.
        virtual void stop();

    private:
        TCPIPServer& server_;
        RequestHandler* handler_;
        RemoteConnection* connection_;
    };

    // Connections open at once, each on its own processor thread (a relay
    // or a waiting notification included); one accepted beyond them is
    // closed at once, with a trace.
    static constexpr unsigned kMaxConnections = 512;

    // Takes the handler over.
    explicit TCPIPServer(RequestHandler* handler, unsigned maxConnections = kMaxConnections);
    // Stops every listener and processor and waits for them.
    ~TCPIPServer();
    TCPIPServer(const TCPIPServer&) = delete;
    TCPIPServer& operator=(const TCPIPServer&) = delete;

    // 0 when a listener was started, 6 when the port has one, 3 when it
    // could not be made.
    int addListener(unsigned port);
    // Stops the port's listener, or every listener for 0, and waits.
    void removeListener(unsigned port);
    // The listener thread's id for an actual port; 0 when none (always for 0).
    unsigned long findListener(unsigned port);
    // Actual ports, the most recently started first.
    std::vector<unsigned> listeningPorts();
    const Reference<ThreadListener> getThread(unsigned long id) const { return listeners_.getThread(id); }
    // Serves an accepted connection on a new processor thread (owning it).
    void dispatch(RemoteConnection* connection);
    // Connections open now (their processors running).
    unsigned activeProcessors();

private:
    friend class Listener;
    friend class Processor;
    struct Entry {
        unsigned long id;
        Listener* listener;
    };
    // True with a connection's slot taken; false when all are in use.
    bool takeSlot();
    void releaseSlot();
    void listenerEnded(Listener* listener);
    void processorEnded(Processor* processor);

    RequestHandler* handler_;
    ThreadManager listeners_;
    ThreadManager processors_;
    std::mutex mapLock_;
    std::vector<Entry> entries_;            // listeners in start order
    std::vector<Processor*> running_;       // processors whose work runs
    std::mutex slotLock_;
    unsigned slotsUsed_;
    unsigned maxConnections_;
};

#endif
