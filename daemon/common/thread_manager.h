// ThreadManager: a set of worker threads that forget themselves when their
// work ends; the owner finds a thread by its id, stops the works and waits
// until none is left. ThreadHandle is the listener of one managed thread.
#ifndef DAEMON_COMMON_THREAD_MANAGER_H
#define DAEMON_COMMON_THREAD_MANAGER_H

#include <condition_variable>
#include <mutex>

#include "daemon/common/worker_thread.h"
#include "foundation/list.h"

class ThreadManager;

// The listener of a managed thread: when its work ends it takes itself out
// of its manager.
class ThreadHandle : public ThreadListener {
public:
    // A listener attached to the manager; the thread is not started.
    static Reference<ThreadHandle> instance(ThreadManager& manager, Runnable& runnable);

    // Attaches or, with null, detaches.
    void setManager(ThreadManager* manager);
    void threadFinished(unsigned long threadId, int result) override;

protected:
    ThreadHandle(ThreadManager& manager, Runnable& runnable);

private:
    ThreadManager* manager_;  // not owned; null when detached
};

class ThreadManager {
public:
    ThreadManager();
    // Orphans every thread; no finishing thread calls into the manager after.
    ~ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    // Enters a handle for the work and starts its thread; the thread's id, 0
    // when it could not be started. Throws StdException when no thread can
    // be made.
    unsigned long add(Runnable& runnable);
    // The ids of all entries, in list order.
    List<unsigned long> threadIds();
    // A new reference to the entry with that id; throws StdException
    // "Thread not found." when there is none.
    const Reference<ThreadListener> getThread(unsigned long id) const;
    // Index of the entry with that id, or of the one holding that handle; -1
    // when none.
    int findThread(unsigned long id) const;
    int findThread(Reference<ThreadHandle>& handle) const;
    // Removes the entry at index and gives back its reference, posting the
    // empty event when it was the last: 0, or 1 when the index is out of
    // range.
    int destroy(unsigned int index);
    // Takes the entry with that id out, detaching its handle when its work
    // still runs.
    void remove(unsigned long id);
    // Detaches and gives back every entry, posts the empty event, and waits
    // until no finishing thread is still inside the manager. Not to be
    // called with the manager's lock held.
    void orphanThreads();

    // Whoever stops the works holds the lock, tells them to stop, releases
    // it and waits for the empty event.
    UNIX_Critical_Section& lock() { return lock_; }
    UNIX_Event_Semaphore& empty() { return empty_; }
    unsigned count() const;

private:
    friend class ThreadHandle;

    // A finishing thread announces itself (under its handle's lock) before it
    // calls into the manager, and leaves when it is done.
    void enterFinisher();
    void leaveFinisher();
    void waitForFinishers();

    List<Reference<ThreadHandle>*> handles_;  // owned
    UNIX_Event_Semaphore empty_;
    mutable UNIX_Critical_Section lock_;

    std::mutex finishersLock_;
    std::condition_variable finishersGone_;
    unsigned finishers_;
};

#endif
