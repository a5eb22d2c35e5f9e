// The registry of user-interface daemons: each registration is a daemon id,
// the ports it wants engines on and the user who made it; registrations are
// kept alive by renewals, and a manager thread drops those not renewed and
// stops listening on ports nobody claims.
#ifndef DAEMON_REGISTRY_H
#define DAEMON_REGISTRY_H

#include <sys/types.h>

#include <memory>
#include <vector>

#include "daemon/common/daemon_id.h"
#include "daemon/common/worker_thread.h"
#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"
#include "foundation/reference_counted.h"

class DMNCTRLR_Server;

class DMNCTRLR_RegistryElement {
public:
    DMNCTRLR_RegistryElement(const DMNCTRLR_DaemonId& id, const std::vector<unsigned>& ports, uid_t owner);
    const DMNCTRLR_DaemonId& getId() const { return id_; }
    const std::vector<unsigned>& getPorts() const { return ports_; }
    void setPorts(const std::vector<unsigned>& ports) { ports_ = ports; }
    uid_t owner() const { return owner_; }
    void keepAlive();
    unsigned keepAliveCount() const { return keepAliveCount_; }
    void resetKeepAlive() { keepAliveCount_ = 0; }

private:
    DMNCTRLR_DaemonId id_;
    std::vector<unsigned> ports_;
    uid_t owner_;
    unsigned keepAliveCount_;
};

class DMNCTRLR_Registry : public ReferenceCounted {
public:
    static constexpr int kAdded = 0;
    static constexpr int kIncomplete = 1;
    static constexpr int kNotFound = 2;
    static constexpr int kNotOwner = 3;

    static Reference<DMNCTRLR_Registry> instance();

    // Adds a registration, or renews the one whose id matches (keeping its
    // id): 0, 1 for an incomplete id, 3 when that registration belongs to
    // another user.
    int add(const DMNCTRLR_DaemonId& id, const std::vector<unsigned>& ports, uid_t owner);
    // 0 when removed, 2 for an incomplete or unknown id, 3 when it belongs
    // to another user.
    int remove(const DMNCTRLR_DaemonId& id, uid_t owner);
    // Removes whatever the owner; for the manager.
    int expire(const DMNCTRLR_DaemonId& id);
    // Copies of the matching ids, in registry order.
    std::vector<DMNCTRLR_DaemonId> lookup(const DMNCTRLR_DaemonId& pattern) const;
    // Index of the first element at or after from that matches; -1.
    int find(const DMNCTRLR_DaemonId& id, unsigned from) const;
    // Index of the first element that claims the port; -1.
    int findByPort(unsigned port) const;
    unsigned count() const { return static_cast<unsigned>(elements_.size()); }
    DMNCTRLR_RegistryElement* element(unsigned index) const;

    void lock() { lock_.request(); }
    void unlock() { lock_.release(); }
    UNIX_Critical_Section& section() { return lock_; }

private:
    DMNCTRLR_Registry() = default;
    std::vector<std::unique_ptr<DMNCTRLR_RegistryElement>> elements_;
    UNIX_Critical_Section lock_;
};

// Every interval seconds: drops the registrations not renewed since the
// previous pass and stops listening on the ports no registration claims
// (never the main port).
class DMNCTRLR_RegistryManagerThread : public Runnable {
public:
    // An interval of 0 throws CUL_Exception.
    DMNCTRLR_RegistryManagerThread(const Reference<DMNCTRLR_Server>& server,
                                   const Reference<DMNCTRLR_Registry>& registry, unsigned interval);
    int work() override;
    void stop() { stopEvent_.post(); }
    // One pass, as the loop makes it.
    void pass();

private:
    Reference<DMNCTRLR_Server> server_;
    Reference<DMNCTRLR_Registry> registry_;
    unsigned interval_;
    UNIX_Event_Semaphore stopEvent_;
};

// Runs the manager on a thread of its own; stop ends and waits for it.
class DMNCTRLR_RegistryManagerHandle : public ReferenceCounted {
public:
    static Reference<DMNCTRLR_RegistryManagerHandle> instance(const Reference<DMNCTRLR_Server>& server,
                                                              const Reference<DMNCTRLR_Registry>& registry,
                                                              unsigned interval);
    ~DMNCTRLR_RegistryManagerHandle() override;
    unsigned long start() { return thread_->start(); }
    bool isFinished() { return thread_->isFinished(); }
    void stop();

private:
    explicit DMNCTRLR_RegistryManagerHandle(DMNCTRLR_RegistryManagerThread* manager);
    DMNCTRLR_RegistryManagerThread* manager_;  // owned by the thread's listener
    Reference<ThreadListener> thread_;
};

#endif
