/*
 * Keeps the registrations and lets them age. Adding or renewing makes an element's keep-alive
 * count nonzero; a manager pass sets such a count back to zero and removes the elements where it
 * was zero already, so a registration outlives its last renewal by one to two intervals. The same
 * pass closes the ports that no remaining registration claims. lookup, find, findByPort, count and
 * element take no lock themselves: callers hold the registry's lock across the call and for as
 * long as they use an index or pointer from it.
 */
#include "daemon/registry.h"

#include <algorithm>
#include <string>

#include "daemon/controller_server.h"
#include "foundation/cul_exception.h"
#include "foundation/std_thread.h"
#include "foundation/trace.h"

namespace {

std::string text(const DMNCTRLR_DaemonId& id) {
    const EncodedString s = id.toString();
    return std::string(static_cast<const char*>(s), s.length());
}

}  // namespace

// The count starts at 1, so a pass right after the registration does not drop it.
DMNCTRLR_RegistryElement::DMNCTRLR_RegistryElement(const DMNCTRLR_DaemonId& id, const std::vector<unsigned>& ports,
                                                   uid_t owner)
    : id_(id), ports_(ports), owner_(owner), keepAliveCount_(1) {}

void DMNCTRLR_RegistryElement::keepAlive() {
    traceCONNECTION("void DMNCTRLR_RegistryElement::keepAlive()", 0, "keep alive sent for: id = %s", text(id_).c_str());
    // Several renewals between two passes are worth no more than one, since the pass only asks
    // whether the count is zero.
    ++keepAliveCount_;
}

Reference<DMNCTRLR_Registry> DMNCTRLR_Registry::instance() { return Reference<DMNCTRLR_Registry>(new DMNCTRLR_Registry()); }

int DMNCTRLR_Registry::add(const DMNCTRLR_DaemonId& id, const std::vector<unsigned>& ports, uid_t owner) {
    static const char* const origin = "int DMNCTRLR_Registry::add(const DMNCTRLR_DaemonId&, List<unsigned int>)";
    CUL_Section_Hold hold(lock_);
    // find uses the same matching as a lookup pattern, so an id with parts left out must not get
    // as far as the search.
    if (!id.isComplete()) {
        traceCONNECTION(origin, 0, "registry add failed for id = %s", text(id).c_str());
        return kIncomplete;
    }
    const int at = find(id, 0);
    if (at >= 0) {
        DMNCTRLR_RegistryElement& e = *elements_[static_cast<std::size_t>(at)];
        // The owner is compared before anything changes, so another user can neither replace the
        // ports nor prolong the registration.
        if (e.owner() != owner) {
            traceCONNECTION(origin, 0, "registry add failed for id = %s", text(id).c_str());
            return kNotOwner;
        }
        // The new ports replace the old ones. A port that is no longer named loses its claim and
        // is closed by a later pass unless another registration has it.
        e.setPorts(ports);
        e.keepAlive();
    } else {
        elements_.push_back(std::make_unique<DMNCTRLR_RegistryElement>(id, ports, owner));
    }
    traceCONNECTION(origin, 0, "successfully added id = %s", text(id).c_str());
    return kAdded;
}

int DMNCTRLR_Registry::remove(const DMNCTRLR_DaemonId& id, uid_t owner) {
    // The lock is entered again in expire, and request handlers already hold it when they call, so
    // it must admit its own thread repeatedly.
    CUL_Section_Hold hold(lock_);
    // An incomplete id skips the owner test and gets kNotFound from expire.
    const int at = id.isComplete() ? find(id, 0) : -1;
    if (at >= 0 && elements_[static_cast<std::size_t>(at)]->owner() != owner) {
        traceCONNECTION("int DMNCTRLR_Registry::remove(const DMNCTRLR_DaemonId&)", 0,
                        "registry remove failed for id = %s", text(id).c_str());
        return kNotOwner;
    }
    return expire(id);
}

int DMNCTRLR_Registry::expire(const DMNCTRLR_DaemonId& id) {
    static const char* const origin = "int DMNCTRLR_Registry::remove(const DMNCTRLR_DaemonId&)";
    CUL_Section_Hold hold(lock_);
    const int at = id.isComplete() ? find(id, 0) : -1;
    if (at < 0) {
        traceCONNECTION(origin, 0, "registry remove failed for id = %s", text(id).c_str());
        return kNotFound;
    }
    elements_.erase(elements_.begin() + at);
    traceCONNECTION(origin, 0, "successfully removed id = %s", text(id).c_str());
    // kAdded is 0 and stands for success here as well.
    return kAdded;
}

std::vector<DMNCTRLR_DaemonId> DMNCTRLR_Registry::lookup(const DMNCTRLR_DaemonId& pattern) const {
    std::vector<DMNCTRLR_DaemonId> out;
    // Each search resumes one past the last hit, so the indexes only rise and the first -1 ends
    // the loop.
    for (int at = find(pattern, 0); at >= 0; at = find(pattern, static_cast<unsigned>(at) + 1))
        out.push_back(elements_[static_cast<std::size_t>(at)]->getId());
    return out;
}

int DMNCTRLR_Registry::find(const DMNCTRLR_DaemonId& id, unsigned from) const {
    for (std::size_t i = from; i < elements_.size(); ++i)
        if (elements_[i]->getId().matches(id)) return static_cast<int>(i);
    return -1;
}

// Two registrations may claim the same port; the one registered earlier is found.
int DMNCTRLR_Registry::findByPort(unsigned port) const {
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const std::vector<unsigned>& ports = elements_[i]->getPorts();
        if (std::find(ports.begin(), ports.end(), port) != ports.end()) return static_cast<int>(i);
    }
    return -1;
}

// The registry keeps ownership: the pointer is dead once its element is removed.
DMNCTRLR_RegistryElement* DMNCTRLR_Registry::element(unsigned index) const {
    return index < elements_.size() ? elements_[index].get() : nullptr;
}

// ---- manager

DMNCTRLR_RegistryManagerThread::DMNCTRLR_RegistryManagerThread(const Reference<DMNCTRLR_Server>& server,
                                                               const Reference<DMNCTRLR_Registry>& registry,
                                                               unsigned interval)
    : server_(server), registry_(registry), interval_(interval) {
    // A wait of 0 seconds would leave no pause between passes.
    if (interval == 0)
        throw CUL_Exception("DMNCTRLR_RegistryManagerThread::DMNCTRLR_RegistryManagerThread(const "
                            "Reference<DMNCTRLR_Server>&, const Reference<DMNCTRLR_Registry>&, unsigned int)",
                            0, "Invalid argument value for update interval.");
}

int DMNCTRLR_RegistryManagerThread::work() {
    static const char* const origin = "virtual int DMNCTRLR_RegistryManagerThread::work()";
    const int self = static_cast<int>(StdThread::currentThreadId());
    traceCONNECTION(origin, 0, "manager started: thread id = %dl", self);
    // The wait takes an int, and a larger interval would turn negative. The wait is also the pause
    // of the loop: 0 means that stop was called, other results lead to a pass. So stop cuts the
    // pause short, and the first pass comes only after a full interval.
    const int wait = interval_ > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(interval_);
    while (stopEvent_.wait(wait, 0) != 0) pass();
    traceCONNECTION(origin, 0, "manager stopped: thread id = %dl", self);
    return 0;
}

void DMNCTRLR_RegistryManagerThread::pass() {
    // Held for the whole pass, so that no registration can claim a port between the check and its
    // closing. The server's lock is taken inside this one, as in the register request; the
    // opposite order could deadlock.
    CUL_Section_Hold hold(registry_->section());
    std::vector<unsigned> candidates = server_->listeningPorts();
    auto takeOut = [&candidates](unsigned port) {
        auto it = std::find(candidates.begin(), candidates.end(), port);
        if (it != candidates.end()) candidates.erase(it);
    };
    takeOut(server_->getPort());
    // Goes from the end because expire erases: the lower indexes stay valid. With three elements i
    // is 2, 1, 0; with none the body is not entered.
    for (unsigned i = registry_->count(); i-- > 0;) {
        DMNCTRLR_RegistryElement* e = registry_->element(i);
        if (e->keepAliveCount() != 0) {
            // With ports 8001, 9001 and 9002 open, 8001 the main port and 9001 claimed by a
            // renewed element, 9002 is left and gets closed. An expired element takes nothing out,
            // so its ports can close in this same pass.
            for (unsigned port : e->getPorts()) takeOut(port);
            e->resetKeepAlive();
        } else {
            // A copy, because expire destroys the element and still uses the id for its trace.
            const DMNCTRLR_DaemonId id = e->getId();
            registry_->expire(id);
        }
    }
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        traceCONNECTION("virtual int DMNCTRLR_RegistryManagerThread::work()", 0, "stop listening on port = %u", *it);
        server_->stopListening(*it);
    }
}

Reference<DMNCTRLR_RegistryManagerHandle> DMNCTRLR_RegistryManagerHandle::instance(
    const Reference<DMNCTRLR_Server>& server, const Reference<DMNCTRLR_Registry>& registry, unsigned interval) {
    return Reference<DMNCTRLR_RegistryManagerHandle>(
        new DMNCTRLR_RegistryManagerHandle(new DMNCTRLR_RegistryManagerThread(server, registry, interval)));
}

DMNCTRLR_RegistryManagerHandle::DMNCTRLR_RegistryManagerHandle(DMNCTRLR_RegistryManagerThread* manager)
    : manager_(manager), thread_(ThreadListener::instance(*manager)) {}

DMNCTRLR_RegistryManagerHandle::~DMNCTRLR_RegistryManagerHandle() { stop(); }

void DMNCTRLR_RegistryManagerHandle::stop() {
    if (!thread_->isFinished()) manager_->stop();
    // Thread id 0 means that it was never started, so there is nothing to wait for. Otherwise a
    // pass under way is finished first; it needs the locks of the registry and the server, so the
    // caller must hold neither.
    if (thread_->threadId() != 0) thread_->waitFinished(-1);
}
