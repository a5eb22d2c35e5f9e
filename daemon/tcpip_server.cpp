/*
 * Accepts TCP connections on listener threads and hands each to a processor thread that runs a
 * clone of the server's handler. A connection first needs a slot, which bounds how many are served
 * at once; the slot is given back when its processor ends or cannot be started. mapLock_ guards
 * the lists of listeners and processors, and both kinds of thread take it to remove themselves
 * before they end, so nobody may wait for a thread while holding it. Shutdown ends the listeners
 * first, then the processors they started.
 */
#include "daemon/tcpip_server.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "engine/transport/tcp_connection.h"
#include "foundation/std_exception.h"
#include "foundation/std_thread.h"
#include "foundation/trace.h"

namespace {

int threadNumber() { return static_cast<int>(StdThread::currentThreadId()); }

// Enough for bursts of clients; the queue is not visible to peers.
constexpr int kBacklog = 128;

}  // namespace

// ---- listener

TCPIPServer::Listener::Listener(TCPIPServer& server, unsigned port)
    : server_(server), state_(kNew), port_(port), actualPort_(port), listening_(nullptr), accepted_(nullptr) {
    ConnectionMessage status;
    const std::string address = std::to_string(port);
    RemoteConnection* c = port > 65535 ? nullptr
                                       : TcpConnection::create(status, EncodedString(address.c_str(), EncodedString::kUTF8),
                                                               RemoteConnection::kListenMode,
                                                               TcpConnection::Peers::kEvery);
    listening_ = static_cast<TcpConnection*>(c);
    if (listening_ == nullptr || listening_->listen(kBacklog) != 0) {
        delete listening_;
        listening_ = nullptr;
        throw StdException("TCPIPServer::Listener::Listener(TCPIPServer&, unsigned int)", 0,
                           "Server initialization failed.");
    }
    // For port 0 the system picks the port, so look-ups by port compare actualPort_, not the
    // requested one.
    actualPort_ = listening_->localPort();
    state_ = kReady;
}

TCPIPServer::Listener::~Listener() {
    delete accepted_;
    delete listening_;
}

// States only move forward one step at a time, from kNew to kClosed; a skipped or repeated step
// returns 5 and changes nothing.
int TCPIPServer::Listener::setState(int state) {
    const int now = state_.load();
    const bool allowed = (now == kNew && state == kReady) || (now == kReady && state == kListening) ||
                         (now == kListening && state == kClosing) || (now == kClosing && state == kClosed);
    if (!allowed) return 5;
    state_ = state;
    return 0;
}

int TCPIPServer::Listener::work() {
    static const char* const origin = "virtual int TCPIPServer::Listener::work()";
    traceCONNECTION(origin, 0, "listener started: thread id = %dl, port = %u", threadNumber(), actualPort_);
    if (setState(kListening) != 0) {
        server_.listenerEnded(this);
        return 3;
    }
    // The wait with zero timeout is a poll, and 0 means that stop was called. The event is polled
    // again further on, so it has to stay set once posted.
    while (stopEvent_.wait(0, 0) != 0) {
        RemoteConnection* c = nullptr;
        if (listening_->accept() == RemoteConnection::kOK) c = listening_->acceptConnection();
        // A stop may arrive while accept is returning a connection; that connection is deleted
        // here instead of being dispatched.
        if (c == nullptr || stopEvent_.wait(0, 0) == 0) {
            delete c;
            // A failing accept (out of descriptors) is retried after a pause.
            if (c == nullptr) stopEvent_.wait(0, 0) == 0 ? void() : std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!server_.takeSlot()) {
            // Over the bound: the connection is closed at once.
            traceCONNECTION(origin, 0, "connection refused, %u connections open: port = %u", server_.maxConnections_,
                            actualPort_);
            delete c;
            continue;
        }
        accepted_ = c;
        RemoteConnection* handed = accepted_;
        accepted_ = nullptr;
        server_.dispatch(handed);  // the slot goes with the processor
    }
    setState(kClosing);
    int rc = 0;
    {
        // Keeps the close from overlapping the shutdownListener call that stop makes from another
        // thread.
        std::lock_guard<std::mutex> hold(lock_);
        rc = listening_->closeListenSocket();
    }
    int result = 0;
    if (rc != RemoteConnection::kOK) {
        // The state stays at kClosing when the close fails.
        result = 4;
    } else {
        setState(kClosed);
        traceCONNECTION(origin, 0, "listener stopped: thread id = %dl, port = %u", threadNumber(), actualPort_);
    }
    // Comes last: while the entry is in the list, other threads may call this listener through it
    // under mapLock_.
    server_.listenerEnded(this);
    return result;
}

void TCPIPServer::Listener::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Posted before the shutdown, so the woken accept loop finds the stop. In the other order
        // it could take the wake-up for a failed accept, pause and try again.
        stopEvent_.post();
        // Wakes the accept; the descriptor is closed by the listener itself.
        if (listening_ != nullptr) listening_->shutdownListener();
    }
}

// ---- processor

TCPIPServer::Processor::Processor(TCPIPServer& server, RemoteConnection* connection, RequestHandler* handler)
    : server_(server), handler_(handler), connection_(connection) {}

TCPIPServer::Processor::~Processor() {
    delete handler_;
    delete connection_;
}

int TCPIPServer::Processor::work() {
    static const char* const origin = "virtual int TCPIPServer::Processor::work()";
    traceCONNECTION(origin, 0, "processor started: thread id = %dl", threadNumber());
    handler_->processRequest(*connection_);
    traceCONNECTION(origin, 0, "processor stopped: thread id = %dl", threadNumber());
    server_.processorEnded(this);
    return 0;
}

void TCPIPServer::Processor::stop() {
    // The flag is set before the read is woken, so the handler can already see it when its read
    // returns. A connection that is not a TcpConnection gets the flag alone.
    handler_->stopRequested = 1;
    if (TcpConnection* tcp = dynamic_cast<TcpConnection*>(connection_)) tcp->shutdown();
}

// ---- server

TCPIPServer::TCPIPServer(RequestHandler* handler, unsigned maxConnections)
    : handler_(handler), slotsUsed_(0), maxConnections_(maxConnections == 0 ? 1 : maxConnections) {}

// Once the listeners have ended they dispatch nothing more, so the loop over running_ reaches
// every processor they started. Both waits run without mapLock_, which the ending threads need.
// The handler goes last because dispatch clones it.
TCPIPServer::~TCPIPServer() {
    {
        std::lock_guard<std::mutex> map(mapLock_);
        for (Entry& e : entries_) e.listener->stop();
    }
    if (listeners_.count() > 0) listeners_.empty().wait(-1, 0);
    {
        std::lock_guard<std::mutex> map(mapLock_);
        for (Processor* p : running_) p->stop();
    }
    if (processors_.count() > 0) processors_.empty().wait(-1, 0);
    listeners_.orphanThreads();
    processors_.orphanThreads();
    delete handler_;
}

int TCPIPServer::addListener(unsigned port) {
    // Port 0 is never found here, so each call with 0 starts another listener on a port of the
    // system's choice.
    if (findListener(port) != 0) return 6;
    try {
        Listener* listener = new Listener(*this, port);
        std::lock_guard<std::mutex> map(mapLock_);
        // The thread cannot end before it is entered: only stop ends it.
        const unsigned long id = listeners_.add(*listener);
        if (id == 0) return 3;
        // mapLock_ is held from before the thread starts until this entry exists, so listenerEnded
        // cannot look for it too early.
        entries_.push_back({id, listener});
        return 0;
    } catch (const StdException&) {
        return 3;
    }
}

void TCPIPServer::removeListener(unsigned port) {
    std::vector<unsigned> ports;
    if (port == 0)
        ports = listeningPorts();
    else
        ports.push_back(port);
    for (unsigned p : ports) {
        Reference<ThreadListener> thread;
        {
            std::lock_guard<std::mutex> map(mapLock_);
            auto it = std::find_if(entries_.rbegin(), entries_.rend(),
                                   [p](const Entry& e) { return e.listener->actualPort() == p; });
            // The port list was a snapshot; a listener that has ended since then is simply
            // skipped.
            if (it == entries_.rend()) continue;
            try {
                // The reference is taken under the lock, while the entry shows that the listener
                // is still there, and it keeps the thread object usable for the wait below.
                thread = listeners_.getThread(it->id);
            } catch (const StdException&) {
                continue;
            }
            it->listener->stop();
        }
        // Waits after the lock is released, since the listener must take mapLock_ in listenerEnded
        // before it can finish.
        thread->waitFinished(-1);
    }
}

unsigned long TCPIPServer::findListener(unsigned port) {
    if (port == 0) return 0;
    std::lock_guard<std::mutex> map(mapLock_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->listener->actualPort() == port) return it->id;
    return 0;
}

std::vector<unsigned> TCPIPServer::listeningPorts() {
    std::lock_guard<std::mutex> map(mapLock_);
    std::vector<unsigned> ports;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) ports.push_back(it->listener->actualPort());
    return ports;
}

void TCPIPServer::listenerEnded(Listener* listener) {
    std::lock_guard<std::mutex> map(mapLock_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [listener](const Entry& e) { return e.listener == listener; }),
                   entries_.end());
}

void TCPIPServer::dispatch(RemoteConnection* connection) {
    Processor* processor = nullptr;
    try {
        processor = new Processor(*this, connection, handler_->clone());
        std::lock_guard<std::mutex> map(mapLock_);
        // Listed before the thread starts and under the same lock, so even a processor that ends
        // at once finds itself in running_. It also means the pop_back below removes this very
        // processor.
        running_.push_back(processor);
        if (processors_.add(*processor) == 0) {
            // Never started: the manager's entry has gone with the work.
            running_.pop_back();
            releaseSlot();
        }
    } catch (const StdException&) {
        std::lock_guard<std::mutex> map(mapLock_);
        // When clone threw, processor is still null and nothing is removed, but the slot taken for
        // the connection is released all the same.
        running_.erase(std::remove(running_.begin(), running_.end(), processor), running_.end());
        releaseSlot();
    }
}

void TCPIPServer::processorEnded(Processor* processor) {
    {
        std::lock_guard<std::mutex> map(mapLock_);
        // Removal under mapLock_ means the destructor's stop loop never calls a processor that has
        // passed this point.
        running_.erase(std::remove(running_.begin(), running_.end(), processor), running_.end());
    }
    releaseSlot();
}

unsigned TCPIPServer::activeProcessors() {
    std::lock_guard<std::mutex> hold(slotLock_);
    return slotsUsed_;
}

bool TCPIPServer::takeSlot() {
    std::lock_guard<std::mutex> hold(slotLock_);
    // Check and increment share one lock, so listeners on different ports cannot both take the
    // last slot. The constructor raises a bound of 0 to 1, so one connection can always be served.
    if (slotsUsed_ >= maxConnections_) return false;
    ++slotsUsed_;
    return true;
}

void TCPIPServer::releaseSlot() {
    std::lock_guard<std::mutex> hold(slotLock_);
    // dispatch is public and can run without takeSlot; the guard keeps the unsigned count from
    // wrapping below 0, after which every connection would be refused.
    if (slotsUsed_ > 0) --slotsUsed_;
}
