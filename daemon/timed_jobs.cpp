/*
 * Moves a blocking accept and the deletion of a connection onto worker threads. A start function
 * makes the job, wraps it in a listener and starts it. An accepted connection waits in the job
 * until it is taken, and stop breaks an accept that still blocks.
 */
#include "daemon/timed_jobs.h"

#include "engine/transport/tcp_connection.h"

DMNCTRLR_AcceptJob::DMNCTRLR_AcceptJob(RemoteConnection* listening) : listening_(listening), accepted_(nullptr) {}

DMNCTRLR_AcceptJob::~DMNCTRLR_AcceptJob() {
    delete accepted_;
    delete listening_;
}

int DMNCTRLR_AcceptJob::work() {
    if (listening_ == nullptr) return 0;
    accepted_ = listening_->acceptConnection();
    return accepted_ != nullptr ? 1 : 0;
}

RemoteConnection* DMNCTRLR_AcceptJob::takeAccepted() {
    // Clearing the field passes ownership on; otherwise the destructor would delete the caller's
    // connection.
    RemoteConnection* c = accepted_;
    accepted_ = nullptr;
    return c;
}

void DMNCTRLR_AcceptJob::stop() {
    // For null or another connection type the cast gives null and nothing happens.
    if (TcpConnection* tcp = dynamic_cast<TcpConnection*>(listening_)) tcp->shutdownListener();
}

DMNCTRLR_DeleteJob::~DMNCTRLR_DeleteJob() { delete object_; }

int DMNCTRLR_DeleteJob::work() {
    delete object_;
    object_ = nullptr;
    return 0;
}

namespace {

Reference<ThreadListener> started(Runnable* job) {
    Reference<ThreadListener> listener = ThreadListener::instance(*job);
    listener->start();
    return listener;
}

}  // namespace

Reference<ThreadListener> DMNCTRLR_startAcceptJob(RemoteConnection* listening, DMNCTRLR_AcceptJob** job) {
    DMNCTRLR_AcceptJob* made = new DMNCTRLR_AcceptJob(listening);
    if (job != nullptr) *job = made;
    return started(made);
}

Reference<ThreadListener> DMNCTRLR_startDeleteJob(RemoteConnection* object) {
    return started(new DMNCTRLR_DeleteJob(object));
}
