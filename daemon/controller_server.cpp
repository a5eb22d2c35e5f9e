/*
 * Takes the service through its states and passes events from finished requests to waiting ones.
 * Starting makes the registry, the TCP server and the manager and then opens the main port;
 * shutting down stops the manager first, then the listeners, then drops the rest. The manager and
 * the request processor refer back to this server, so they have to be released explicitly before
 * it can go away. One lock guards the state, the parts and the list of waiters, and it is given up
 * before waiting for a thread or an event.
 */
#include "daemon/controller_server.h"

#include <algorithm>

#include "daemon/request_processor.h"
#include "foundation/cul_exception.h"
#include "foundation/std_exception.h"

Reference<DMNCTRLR_Server> DMNCTRLR_Server::instance(unsigned port, int timeout, int heartBeat) {
    return Reference<DMNCTRLR_Server>(new DMNCTRLR_Server(port, timeout, heartBeat));
}

DMNCTRLR_Server::DMNCTRLR_Server(unsigned port, int timeout, int heartBeat)
    : timeout_(timeout), port_(port), heartBeat_(heartBeat), state_(kNew) {
    setState(kCreated);
}

DMNCTRLR_Server::~DMNCTRLR_Server() {
    // A server that was never started can take this way too: kCreated to kStopping is allowed, and
    // the missing parts are skipped.
    if (state_ != kStopped) shutdown();
}

int DMNCTRLR_Server::state() const {
    CUL_Section_Hold hold(lock_);
    return state_;
}

int DMNCTRLR_Server::setState(int to) {
    // shutdown and the failing end of start call this with the lock already held, so the section
    // must let its own thread enter again.
    CUL_Section_Hold hold(lock_);
    // The row is the present state, the column the next. Row 5 allows only column 2, so a stopped
    // server can be started again; row 3 allows only column 4, so a running one must pass through
    // kStopping.
    static const bool allowed[6][6] = {
        {false, true, false, false, false, false},  {false, false, true, false, true, false},
        {false, false, false, true, false, true},   {false, false, false, false, true, false},
        {false, false, false, true, false, true},   {false, false, true, false, false, false},
    };
    if (state_ < 0 || state_ > 5 || to < 0 || to > 5 || !allowed[state_][to]) return 4;
    state_ = to;
    return 0;
}

Reference<DMNCTRLR_Registry> DMNCTRLR_Server::registry() {
    CUL_Section_Hold hold(lock_);
    // The copy is made under the lock; the caller's reference keeps the registry alive even when
    // shutdown clears the member.
    return registry_;
}

int DMNCTRLR_Server::start() {
    // The change of state is also the gate: of two callers at once, one gets through and the other
    // gets 5.
    if (setState(kStarting) != 0) return 5;
    try {
        {
            CUL_Section_Hold hold(lock_);
            if (!registry_) registry_ = DMNCTRLR_Registry::instance();
            if (!tcpServer_)
                tcpServer_.reset(new TCPIPServer(
                    new DMNCTRLR_RequestProcessor(Reference<DMNCTRLR_Server>(this), registry_)));
            if (!manager_) {
                // A daemon has two heart-beats' time to renew: 10 gives a pass every 20 seconds.
                // The product is formed in long long so that it cannot overflow, and one out of
                // range becomes 0, which the manager's constructor refuses, so that start fails
                // with 1.
                const long long interval = 2LL * heartBeat_;
                manager_ = DMNCTRLR_RegistryManagerHandle::instance(
                    Reference<DMNCTRLR_Server>(this), registry_,
                    interval <= 0 || interval > 0x7FFFFFFF ? 0u : static_cast<unsigned>(interval));
            }
        }
        if (!manager_->isFinished()) manager_->start();
        if (listen(port_) == 0) {
            setState(kRunning);
            return 0;
        }
    } catch (const CUL_Exception&) {
    } catch (const StdException&) {
    }
    // What was made goes again: the manager's thread would otherwise run on,
    // and the parts' references to this server would keep it for ever.
    std::unique_ptr<TCPIPServer> tcp;
    Reference<DMNCTRLR_RegistryManagerHandle> manager;
    {
        CUL_Section_Hold hold(lock_);
        tcp = std::move(tcpServer_);
        manager = manager_;
        manager_ = Reference<DMNCTRLR_RegistryManagerHandle>();
    }
    if (manager) manager->stop();
    manager = Reference<DMNCTRLR_RegistryManagerHandle>();
    tcp.reset();
    CUL_Section_Hold hold(lock_);
    registry_ = Reference<DMNCTRLR_Registry>();
    // The state is still kStarting, from which kStopped is a permitted step; start may then be
    // tried again.
    setState(kStopped);
    return 1;
}

int DMNCTRLR_Server::shutdown() {
    std::unique_ptr<TCPIPServer> tcp;
    Reference<DMNCTRLR_RegistryManagerHandle> manager;
    {
        CUL_Section_Hold hold(lock_);
        // A second call fails here, since neither kStopping nor kStopped leads to kStopping.
        if (setState(kStopping) != 0) return 2;
        manager = manager_;
        manager_ = Reference<DMNCTRLR_RegistryManagerHandle>();
    }
    // The manager's pass calls back into the server: stopped without the lock.
    if (manager) manager->stop();
    manager = Reference<DMNCTRLR_RegistryManagerHandle>();
    // This must come before the TCP server is moved out, because stopListening finds it through
    // the member.
    stopListening(0);
    {
        CUL_Section_Hold hold(lock_);
        tcp = std::move(tcpServer_);
    }
    // Destroyed without the lock, as a request that is just ending may still need it for
    // postEvent.
    tcp.reset();
    CUL_Section_Hold hold(lock_);
    registry_ = Reference<DMNCTRLR_Registry>();
    setState(kStopped);
    return 0;
}

int DMNCTRLR_Server::listen(unsigned port) {
    TCPIPServer* tcp = nullptr;
    {
        CUL_Section_Hold hold(lock_);
        if (state_ != kStarting && state_ != kRunning) return 2;
        tcp = tcpServer_.get();
    }
    if (tcp == nullptr) return 1;
    const int rc = tcp->addListener(port);
    return rc == 0 || rc == 6 ? 0 : 1;
}

int DMNCTRLR_Server::stopListening(unsigned port) {
    TCPIPServer* tcp = nullptr;
    {
        CUL_Section_Hold hold(lock_);
        if (state_ != kRunning && state_ != kStopping) return 2;
        tcp = tcpServer_.get();
    }
    if (tcp != nullptr) tcp->removeListener(port);
    return 0;
}

bool DMNCTRLR_Server::isListening(unsigned port) {
    CUL_Section_Hold hold(lock_);
    return tcpServer_ && tcpServer_->findListener(port) != 0;
}

std::vector<unsigned> DMNCTRLR_Server::listeningPorts() {
    CUL_Section_Hold hold(lock_);
    if (state_ != kRunning || !tcpServer_) return {};
    return tcpServer_->listeningPorts();
}

int DMNCTRLR_Server::waitUntilStopped(int seconds) {
    Reference<ThreadListener> thread;
    {
        CUL_Section_Hold hold(lock_);
        if (state_ != kRunning || !tcpServer_) return 2;
        const unsigned long id = tcpServer_->findListener(port_);
        if (id == 0) return 6;
        try {
            // The reference is taken under the lock but the wait is made without it, so that
            // shutdown can end the listener being waited for.
            thread = tcpServer_->getThread(id);
        } catch (const StdException&) {
            return 2;
        }
    }
    return thread->waitFinished(seconds) != 0 ? 3 : 0;
}

int DMNCTRLR_Server::waitForEvent(int kind, const DMNCTRLR_DaemonId& id, int seconds) {
    DMNCTRLR_EventWaiter waiter;
    waiter.event.reset();
    waiter.kind = kind;
    waiter.id = id;
    {
        CUL_Section_Hold hold(lock_);
        if (waiters_.size() >= kMaxWaiters) return 2;
        // The list holds the address of a local object, so the entry has to be taken out before
        // this method returns. The wait itself runs without the lock, or postEvent could not get
        // in.
        waiters_.push_back(&waiter);
    }
    // A negative time-out other than -1 ends at once.
    const int rc = seconds < -1 ? waiter.event.wait(0, 0) : waiter.event.wait(seconds, 0);
    CUL_Section_Hold hold(lock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &waiter), waiters_.end());
    return rc != 0 ? 1 : 0;
}

void DMNCTRLR_Server::postEvent(int kind, const DMNCTRLR_DaemonId& id) {
    CUL_Section_Hold hold(lock_);
    // Every matching waiter is woken, not just the first. Nothing is stored: an event posted
    // before a waiter is on the list is not seen by it.
    for (DMNCTRLR_EventWaiter* w : waiters_)
        if (w->kind == kind && w->id.matches(id)) w->event.post();
}

void DMNCTRLR_Server::managerPass() {
    Reference<DMNCTRLR_Registry> r = registry();
    if (!r) return;
    // The interval of 1 only satisfies the constructor; the pass runs once, on the caller's
    // thread.
    DMNCTRLR_RegistryManagerThread manager(Reference<DMNCTRLR_Server>(this), r, 1);
    manager.pass();
}
