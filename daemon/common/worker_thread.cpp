/*
 * Runs a work object on its own thread and hands the result to a counted listener. start() gives
 * the worker a reference to the listener and launches it; run() does the work and calls
 * threadFinished(), which stores the result and posts the event that waiters sleep on. The
 * worker's reference keeps listener and work alive until the worker is deleted.
 */
#include "daemon/common/worker_thread.h"

#include "foundation/trace.h"

WorkerThread::WorkerThread(const Reference<ThreadListener>& listener, Runnable& runnable)
    : StdThread(0, nullptr), listener_(listener), runnable_(&runnable), result_(0), threadId_(0),
      state_(WORKERTHREAD_NONE) {
    setState(WORKERTHREAD_READY);
}

WorkerThread::~WorkerThread() = default;

void WorkerThread::run() {
    const unsigned long self = static_cast<unsigned long>(currentThreadId());
    {
        CUL_Section_Hold hold(lock_);
        threadId_ = self;
    }
    setState(WORKERTHREAD_RUNNING);
    const int result = runnable_->work();
    {
        CUL_Section_Hold hold(lock_);
        result_ = result;
    }
    setState(WORKERTHREAD_FINISHED);
    // The id of this very thread: the starter may not have recorded it yet.
    listener_->threadFinished(self, result);
}

int WorkerThread::setState(WORKERTHREAD_STATE state) {
    CUL_Section_Hold hold(lock_);
    if (static_cast<int>(state) != static_cast<int>(state_) + 1) return 1;
    state_ = state;
    return 0;
}

WORKERTHREAD_STATE WorkerThread::state() const {
    CUL_Section_Hold hold(lock_);
    return state_;
}

ThreadListener::ThreadListener(Runnable& runnable)
    : runnable_(&runnable), worker_(nullptr), threadId_(0), result_(0), started_(false) {
    finished_.reset();
    // The worker takes its reference to this listener when its thread
    // starts, so that a listener that never ran goes with its last user.
    worker_ = new WorkerThread(Reference<ThreadListener>(), runnable);
}

ThreadListener::~ThreadListener() {
    // A started worker deletes itself, so worker_ may dangle here; it is deleted just when its
    // thread was never started.
    if (!started_) delete worker_;
    delete runnable_;
}

Reference<ThreadListener> ThreadListener::instance(Runnable& runnable) {
    return Reference<ThreadListener>(new ThreadListener(runnable));
}

unsigned long ThreadListener::start() {
    // threadFinished() needs this same lock, so started_ and the id are set before the new thread
    // can finish and its worker go.
    CUL_Section_Hold hold(lock_);
    // After a start worker_ may already be deleted; returning here keeps it from being touched.
    if (started_ || isFinished()) return threadId();
    if (worker_->state() != WORKERTHREAD_READY) {
        threadId_.store(0, std::memory_order_release);
        return 0;
    }
    worker_->listener_ = Reference<ThreadListener>(this);
    unsigned long id = 0;
    try {
        // From here on the worker belongs to its thread.
        id = static_cast<unsigned long>(worker_->start_thread(0));
    } catch (...) {
        // Without this the listener and its unstarted worker would keep each other, and neither
        // would be deleted.
        worker_->listener_ = Reference<ThreadListener>();
        throw;
    }
    started_ = true;
    threadId_.store(id, std::memory_order_release);
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Thread %dl started", static_cast<int>(id));
    return id;
}

void ThreadListener::threadFinished(unsigned long threadId, int result) {
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Thread %dl finished, result = %d",
                    static_cast<int>(threadId), result);
    CUL_Section_Hold hold(lock_);
    // Stored before the post, and result() takes the same lock, so a woken waiter reads the final
    // value.
    result_ = result;
    finished_.post();
}

bool ThreadListener::isFinished() { return finished_.wait(0, 0) == 0; }

int ThreadListener::waitFinished(int seconds) { return finished_.wait(seconds, 0); }

int ThreadListener::result() const {
    CUL_Section_Hold hold(lock_);
    return result_;
}
