/*
 * Runs a StdThread on a POSIX thread and settles who frees what. start_thread makes a
 * StdThreadRun, whose start() creates the thread with itself as the argument; StdThreadRunFF then
 * calls its run(), which runs and deletes the thread object, and deletes the runner last. A
 * Termination, if given, makes the thread joinable and receives its handle.
 */
#include "foundation/std_thread.h"

#include <sched.h>
#include <unistd.h>

#include "foundation/fatal_error.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

const char kThreadSource[] = "utilities/src/UNIX/UNIXStdThread";

extern "C" void* StdThreadRunFF(void* arg) {
    StdThreadRun* runner = static_cast<StdThreadRun*>(arg);
    try {
        runner->run();
    } catch (const StdException& e) {
        traceError(kThreadSource, __LINE__, "Internal error at %s(%d) on thread %ld.",
                   e.file(), static_cast<int>(e.line()),
                   static_cast<long>(StdThread::currentThreadId()));
        // Ends the whole process at once, without atexit handlers or static destructors, so no
        // other thread goes on after an internal fault.
        _exit(99);
    } catch (const StdException* e) {
        traceError(kThreadSource, __LINE__, "Internal error at %s(%d) on thread %ld.",
                   e->file(), static_cast<int>(e->line()),
                   static_cast<long>(StdThread::currentThreadId()));
        _exit(99);
    } catch (...) {
        traceError(kThreadSource, __LINE__, "Internal error on thread %ld.",
                   static_cast<long>(StdThread::currentThreadId()));
        _exit(99);
    }
    delete runner;
    return nullptr;
}

}  // namespace

StdThread::Termination::Termination() : handle_(0), thread_(nullptr) {}

int StdThread::Termination::wait(unsigned short timeout) const {
    // After a join this gives 0, because the thread deleted its object before ending and the
    // destructor cleared thread_.
    if (handle_ == 0) return thread_ != nullptr ? -1 : 0;
    return systemWait(timeout);
}

int StdThread::Termination::systemWait(unsigned short) const {
    int rc = pthread_join(handle_, nullptr);
    // A joined handle is gone; joining it again would be undefined.
    if (rc == 0) handle_ = 0;
    return rc;
}

StdThread::StdThread(unsigned stackSize, Termination* termination)
    : termination_(nullptr), handle_(0),
      stackSize_(stackSize > defaultStackSize() ? stackSize : defaultStackSize()), started_(0) {
    if (termination != nullptr) {
        // Throwing before the tie is made leaves the other thread's link intact, as no destructor
        // runs for this object.
        if (termination->thread_ != nullptr)
            StdException::throwException(__FILE__, __LINE__, "Termination object used for 2 threads");
        termination->thread_ = this;
        termination_ = termination;
    }
}

StdThread::~StdThread() {
    if (termination_ != nullptr) termination_->thread_ = nullptr;
}

pthread_t StdThread::start_thread(unsigned stackSize) {
    if (started_) return 0;
    if (stackSize > stackSize_) stackSize_ = stackSize;
    // Everything is recorded before the thread exists: a thread whose run()
    // returns at once may delete this object before pthread_create returns.
    started_ = 1;
    StdThreadRun* runner = new StdThreadRun(this);
    try {
        return runner->start(this);
    } catch (...) {
        // start() throws only while no new thread exists, so the runner still belongs to this
        // side, and clearing started_ allows another attempt.
        delete runner;
        started_ = 0;
        throw;
    }
}

unsigned StdThread::defaultStackSize() { return 131072; }

pthread_t StdThread::currentThreadId() { return pthread_self(); }

void StdThread::thread_yield() { sched_yield(); }

pthread_t StdThreadRun::start(StdThread* thread) {
    // Read what is needed before the thread exists; see start_thread.
    StdThread::Termination* termination = thread->termination_;
    const unsigned stackSize = thread->stackSize_;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) StdException::throwException(__FILE__, __LINE__, -1);
    if (stackSize != 0) pthread_attr_setstacksize(&attr, stackSize);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    // Only a joinable thread may be passed to pthread_join; a detached one releases its resources
    // by itself when it ends.
    pthread_attr_setdetachstate(&attr, termination != nullptr ? PTHREAD_CREATE_JOINABLE
                                                              : PTHREAD_CREATE_DETACHED);
    pthread_t handle = 0;
    const int rc = pthread_create(&handle, &attr, StdThreadRunFF, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) StdException::throwException(__FILE__, __LINE__, -1);
    // From pthread_create on, both the thread object and this runner may already be deleted, so
    // only locals and the Termination are used.
    if (termination != nullptr) termination->handle_ = handle;
    return handle;
}

void StdThreadRun::run() {
    registerErrorHandlers();
    // Stored before the body starts, so threadHandle() is valid throughout run().
    thread_->handle_.store(pthread_self(), std::memory_order_release);
    thread_->run();
    delete thread_;
}
