/*
 * Keeps a list of counted handles, one per managed thread, whose entries disappear as works end.
 * add() enters a handle and starts it; when the work returns, the worker thread calls
 * threadFinished(), which records the result and removes its own entry through the manager. The
 * empty event is posted when the list runs out and reset by add(). The manager's lock comes before
 * a handle's lock, and nested calls take it again on the same thread. Finishing threads are
 * counted apart, so that orphanThreads() can wait for them.
 */
#include "daemon/common/thread_manager.h"

#include "foundation/std_exception.h"
#include "foundation/trace.h"

ThreadHandle::ThreadHandle(ThreadManager& manager, Runnable& runnable)
    : ThreadListener(runnable), manager_(&manager) {}

Reference<ThreadHandle> ThreadHandle::instance(ThreadManager& manager, Runnable& runnable) {
    return Reference<ThreadHandle>(new ThreadHandle(manager, runnable));
}

void ThreadHandle::setManager(ThreadManager* manager) {
    CUL_Section_Hold hold(lock_);
    manager_ = manager;
}

void ThreadHandle::threadFinished(unsigned long threadId, int result) {
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Thread %dl finished, result = %d",
                    static_cast<int>(threadId), result);
    ThreadManager* manager;
    {
        CUL_Section_Hold hold(lock_);
        result_ = result;
        finished_.post();
        // The pointer is read and cleared under the handle's lock, so setManager() either comes
        // before and leaves null here, or comes after and finds the thread already announced.
        manager = manager_;
        manager_ = nullptr;
        // While announced, the manager waits for this thread before it can
        // be orphaned and destroyed.
        if (manager != nullptr) manager->enterFinisher();
    }
    if (manager == nullptr) return;
    // The handle's lock is released by now. Asking for the manager's lock while holding it could
    // deadlock with orphanThreads(), which takes the two the other way round.
    manager->lock_.request();
    manager->remove(threadId);
    if (manager->handles_.count() == 0) manager->empty_.post();
    manager->lock_.release();
    manager->leaveFinisher();
}

ThreadManager::ThreadManager() : finishers_(0) { empty_.post(); }

ThreadManager::~ThreadManager() { orphanThreads(); }

unsigned long ThreadManager::add(Runnable& runnable) {
    // Held across start(): a work that ends at once must wait in threadFinished() until its id is
    // recorded, or remove() would not find the entry.
    CUL_Section_Hold hold(lock_);
    Reference<ThreadHandle>* entry = new Reference<ThreadHandle>(ThreadHandle::instance(*this, runnable));
    handles_.append(entry);
    empty_.reset();
    unsigned long id;
    try {
        id = (*entry)->start();
    } catch (...) {
        // The lock has been held since the append, so the new entry is still the last one.
        // Dropping it also deletes the handle and the work.
        destroy(handles_.count() - 1);
        if (handles_.count() == 0) empty_.post();
        throw;
    }
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Thread %dl added", static_cast<int>(id));
    return id;
}

List<unsigned long> ThreadManager::threadIds() {
    CUL_Section_Hold hold(lock_);
    List<unsigned long> ids(handles_.count());
    for (Reference<ThreadHandle>* entry : handles_) ids.append((*entry)->threadId());
    return ids;
}

const Reference<ThreadListener> ThreadManager::getThread(unsigned long id) const {
    CUL_Section_Hold hold(lock_);
    const int index = findThread(id);
    if (index < 0)
        throw StdException("const Reference<ThreadListener> ThreadManager::getThread(long unsigned int) const",
                           __LINE__, "Thread not found.");
    return Reference<ThreadListener>(*handles_[static_cast<unsigned>(index)]);
}

int ThreadManager::findThread(unsigned long id) const {
    CUL_Section_Hold hold(lock_);
    for (unsigned i = 0; i < handles_.count(); ++i)
        if ((*handles_[i])->threadId() == id) return static_cast<int>(i);
    return -1;
}

int ThreadManager::findThread(Reference<ThreadHandle>& handle) const {
    CUL_Section_Hold hold(lock_);
    for (unsigned i = 0; i < handles_.count(); ++i)
        if (*handles_[i] == handle) return static_cast<int>(i);
    return -1;
}

int ThreadManager::destroy(unsigned int index) {
    CUL_Section_Hold hold(lock_);
    if (index >= handles_.count()) return 1;
    Reference<ThreadHandle>* entry = handles_[index];
    handles_.remove(index);
    delete entry;
    if (handles_.count() == 0) empty_.post();
    return 0;
}

void ThreadManager::remove(unsigned long id) {
    CUL_Section_Hold hold(lock_);
    const int index = findThread(id);
    if (index < 0) return;
    Reference<ThreadHandle>& handle = *handles_[static_cast<unsigned>(index)];
    if (!handle->isFinished()) handle->setManager(nullptr);
    destroy(static_cast<unsigned>(index));
}

void ThreadManager::orphanThreads() {
    {
        CUL_Section_Hold hold(lock_);
        while (handles_.count() != 0) {
            (*handles_[0])->setManager(nullptr);
            destroy(0);
        }
        empty_.post();
    }
    // Waits with the lock released, because an announced thread still needs it to take its entry
    // out.
    waitForFinishers();
}

unsigned ThreadManager::count() const {
    CUL_Section_Hold hold(lock_);
    return handles_.count();
}

void ThreadManager::enterFinisher() {
    std::lock_guard<std::mutex> hold(finishersLock_);
    ++finishers_;
}

void ThreadManager::leaveFinisher() {
    // Notified under the mutex: the waiter cannot return, and the manager
    // cannot go, before this thread has let go of it.
    std::lock_guard<std::mutex> hold(finishersLock_);
    if (--finishers_ == 0) finishersGone_.notify_all();
}

void ThreadManager::waitForFinishers() {
    std::unique_lock<std::mutex> hold(finishersLock_);
    finishersGone_.wait(hold, [this] { return finishers_ == 0; });
}
