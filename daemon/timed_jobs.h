// The background jobs of the daemon-controller library: accepting one
// connection on a listening connection, and deleting a connection. Each runs
// on a worker thread of its own and is owned by its ThreadListener, so that
// a caller may give up waiting for it at once.
#ifndef DAEMON_TIMED_JOBS_H
#define DAEMON_TIMED_JOBS_H

#include <atomic>

#include "daemon/common/worker_thread.h"
#include "engine/transport/remote_connection.h"

// Accepts one connection. The job owns the listening connection and the
// accepted one until the starter takes it, and deletes both when it goes:
// a starter whose wait timed out leaves nothing behind that the job uses.
class DMNCTRLR_AcceptJob : public Runnable {
public:
    explicit DMNCTRLR_AcceptJob(RemoteConnection* listening);
    ~DMNCTRLR_AcceptJob() override;

    // 1 when a connection was accepted, else 0.
    int work() override;
    // The accepted connection, handed over once; null when none. Only after
    // the job's listener has finished.
    RemoteConnection* takeAccepted();
    // Wakes a blocked accept (a TCP listener is shut down), so that an
    // abandoned job ends.
    void stop();

private:
    RemoteConnection* listening_;  // owned
    RemoteConnection* accepted_;   // owned until taken
};

// Deletes a connection in the background.
class DMNCTRLR_DeleteJob : public Runnable {
public:
    explicit DMNCTRLR_DeleteJob(RemoteConnection* object) : object_(object) {}
    ~DMNCTRLR_DeleteJob() override;
    // 0.
    int work() override;

private:
    RemoteConnection* object_;  // owned
};

// Each makes its job, wraps it in a listener and starts the thread at once.
// job, when given, receives the accept job (valid while the reference is
// held).
Reference<ThreadListener> DMNCTRLR_startAcceptJob(RemoteConnection* listening, DMNCTRLR_AcceptJob** job = nullptr);
Reference<ThreadListener> DMNCTRLR_startDeleteJob(RemoteConnection* object);

#endif
