// Worker threads, listeners, handles and the thread manager: detached
// threads that delete themselves, listeners that live as long as their
// threads, and managers that forget finished threads and can be orphaned
// and destroyed while threads are still finishing.
#include "daemon/common/thread_manager.h"
#include "daemon/common/worker_thread.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/std_exception.h"
#include "foundation/trace.h"
#include "testing/test_trace.h"

namespace {

// The counters are shared by the tests in this process and rise on several threads. A test
// therefore sets one to zero first or compares it with a value read at its start.
std::atomic<int> worksMade{0};
std::atomic<int> worksDeleted{0};
std::atomic<int> worksRun{0};

// A gate that works wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> hold(m_);
        open_ = true;
        // Several works may wait at one gate, so all are woken. open_ stays true, which lets a
        // work that arrives later pass without blocking.
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(m_);
        cv_.wait(hold, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Work whose life can be followed from outside: making, running and deleting it each raise a
// counter, and an optional flag tells about this one object. Gate and flag are borrowed and must
// outlive the work, whose destructor may run on the worker thread.
class CountedWork : public Runnable {
public:
    explicit CountedWork(int result, Gate* gate = nullptr, std::atomic<bool>* deleted = nullptr)
        : result_(result), gate_(gate), deleted_(deleted) {
        ++worksMade;
    }
    ~CountedWork() override {
        ++worksDeleted;
        if (deleted_ != nullptr) *deleted_ = true;
    }
    int work() override {
        ++worksRun;
        if (gate_ != nullptr) gate_->wait();
        return result_;
    }

private:
    int result_;
    Gate* gate_;
    std::atomic<bool>* deleted_;
};

// Counts the threads of this process from /proc/self/task, where Linux keeps one directory per
// thread. Skipping names that begin with a dot leaves out the . and .. entries. If the directory
// cannot be opened the count is 0.
int taskCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Detached threads leave a little after their work: wait for the count.
bool tasksReturnTo(int count) {
    // At most 1000 polls of 5 ms, about 5 seconds. A count below the starting one also passes,
    // since a thread alive at the start may have ended meanwhile.
    for (int i = 0; i < 1000; ++i) {
        if (taskCount() <= count) return true;
        usleep(5000);
    }
    return false;
}

// Polls for something another thread will make true, again for about 5 seconds, so that a slow
// machine delays a test instead of failing it at once.
template <typename Predicate>
bool eventually(Predicate p) {
    for (int i = 0; i < 1000; ++i) {
        if (p()) return true;
        usleep(5000);
    }
    return false;
}

class Counted : public ReferenceCounted {
public:
    explicit Counted(std::atomic<int>& deleted) : deleted_(deleted) {}
    ~Counted() override { ++deleted_; }

private:
    std::atomic<int>& deleted_;
};

}  // namespace

TEST(DaemonReference, CountsCopiesAndDeletesWithTheLast) {
    std::atomic<int> deleted{0};
    Counted* object = new Counted(deleted);
    {
        Reference<Counted> a(object);
        EXPECT_EQ(1, object->referenceCount());
        {
            Reference<Counted> b = a;
            Reference<Counted> c;
            c = b;
            // Assignment to itself through an alias must leave the count at 3 for a, b and c.
            // Releasing before taking the new reference could delete an object with a single
            // holder.
            Reference<Counted>& same = c;
            c = same;
            EXPECT_EQ(3, object->referenceCount());
            Reference<ReferenceCounted> base(a);
            EXPECT_EQ(4, object->referenceCount());
        }
        EXPECT_EQ(1, object->referenceCount());
        EXPECT_EQ(0, deleted.load());
    }
    EXPECT_EQ(1, deleted.load());
}

TEST(DaemonReference, TakenAndDroppedOnManyThreads) {
    std::atomic<int> deleted{0};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        {
            // The block ends while threads may still be copying, so the test's own reference can
            // go before theirs and the deletion can fall on one of the threads.
            Reference<Counted> shared(new Counted(deleted));
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([shared] {
                    for (int i = 0; i < 1000; ++i) {
                        Reference<Counted> copy(shared);
                        Reference<Counted> other;
                        other = copy;
                    }
                });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(round + 1, deleted.load());
    }
}

TEST(DaemonThreadListener, RunsTheWorkOnceAndKeepsItsResult) {
    const int tasks = taskCount();
    worksRun = 0;
    Gate gate;
    // The gate holds the work back, so the checks up to gate.open() see unfinished work however
    // the threads are scheduled.
    Reference<ThreadListener> listener = ThreadListener::instance(*new CountedWork(42, &gate));
    EXPECT_EQ(0u, listener->threadId());
    const unsigned long id = listener->start();
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, listener->start());  // a second start starts nothing
    EXPECT_EQ(id, listener->threadId());
    EXPECT_FALSE(listener->isFinished());
    EXPECT_NE(0, listener->waitFinished(0));
    gate.open();
    EXPECT_EQ(0, listener->waitFinished(10));
    EXPECT_TRUE(listener->isFinished());
    EXPECT_EQ(42, listener->result());
    EXPECT_EQ(id, listener->start());
    EXPECT_EQ(1, worksRun.load());
    EXPECT_TRUE(tasksReturnTo(tasks));
}

TEST(DaemonThreadListener, TracesThreadIdsWithAnL) {
    static testing_support::TraceFile trace("daemon-threads", "CONNECTION");
    // The first line opens the file; lines of other threads meanwhile are lost.
    traceCONNECTION("threads_test", __LINE__, "open");
    testing_support::TraceMark mark(trace);
    Reference<ThreadListener> listener = ThreadListener::instance(*new CountedWork(9));
    const unsigned long id = listener->start();
    ASSERT_EQ(0, listener->waitFinished(10));
    // The trace format is %dl, a decimal int followed by the letter l, so the expected text casts
    // the id to int in the same way and appends the letter.
    const std::string number = std::to_string(static_cast<int>(id)) + "l";
    // Both lines are written by now: start() traces before it returns, and threadFinished() traces
    // before it posts the event waited for above.
    const std::string text = mark.since();
    EXPECT_NE(std::string::npos, text.find("Thread " + number + " started")) << text;
    EXPECT_NE(std::string::npos, text.find("Thread " + number + " finished, result = 9")) << text;
}

TEST(DaemonThreadListener, WorkerStates) {
    class Noop : public Runnable {
        int work() override { return 0; }
    } noop;
    Reference<ThreadListener> none;
    // No thread is started here, so the test deletes the worker itself. noop can be a local
    // because the worker does not own its work.
    WorkerThread* worker = new WorkerThread(none, noop);
    EXPECT_EQ(WORKERTHREAD_READY, worker->state());
    EXPECT_EQ(1, worker->setState(WORKERTHREAD_READY));
    // The state must rise by exactly one: the constructor left READY (1), so FINISHED (3) is
    // refused because the next step is 2.
    EXPECT_EQ(1, worker->setState(WORKERTHREAD_FINISHED));
    EXPECT_EQ(0, worker->setState(WORKERTHREAD_RUNNING));
    EXPECT_EQ(1, worker->setState(WORKERTHREAD_NONE));
    EXPECT_EQ(0, worker->setState(WORKERTHREAD_FINISHED));
    EXPECT_EQ(1, worker->setState(WORKERTHREAD_RUNNING));
    delete worker;
}

TEST(DaemonThreadListener, LivesUntilItsThreadHasEnded) {
    const int tasks = taskCount();
    Gate gate;
    std::atomic<bool> deleted{false};
    {
        Reference<ThreadListener> listener = ThreadListener::instance(*new CountedWork(1, &gate, &deleted));
        listener->start();
    }
    // The owner has let go; the running worker keeps listener and work.
    usleep(50000);
    // Had the listener gone with its owner, its destructor would have deleted the work and set the
    // flag during the 50 ms.
    EXPECT_FALSE(deleted.load());
    gate.open();
    EXPECT_TRUE(eventually([&] { return deleted.load(); }));
    EXPECT_TRUE(tasksReturnTo(tasks));
}

TEST(DaemonThreadListener, NeverStartedGoesWithItsOwner) {
    std::atomic<bool> deleted{false};
    { Reference<ThreadListener> listener = ThreadListener::instance(*new CountedWork(1, nullptr, &deleted)); }
    // Checked without polling: no thread exists, so dropping the last reference deletes listener
    // and work right at the end of the block.
    EXPECT_TRUE(deleted.load());
}

TEST(DaemonThreadManager, FinishedWorkLeavesTheManager) {
    const int tasks = taskCount();
    ThreadManager manager;
    EXPECT_EQ(0, manager.empty().wait(0, 0));
    const unsigned long id = manager.add(*new CountedWork(0));
    EXPECT_NE(0u, id);
    EXPECT_EQ(0, manager.empty().wait(10, 0));
    EXPECT_TRUE(eventually([&] { return manager.count() == 0; }));
    EXPECT_EQ(-1, manager.findThread(id));
    EXPECT_TRUE(tasksReturnTo(tasks));
}

TEST(DaemonThreadManager, FindsRunningThreadsById) {
    const int tasks = taskCount();
    Gate gate;
    ThreadManager manager;
    const unsigned long a = manager.add(*new CountedWork(5, &gate));
    const unsigned long b = manager.add(*new CountedWork(6, &gate));
    EXPECT_NE(a, b);
    List<unsigned long> ids = manager.threadIds();
    ASSERT_EQ(2u, ids.count());
    // Entries keep the order of add(), and the indexes from findThread() refer to it. Both works
    // wait at the gate, so neither entry can vanish between these checks.
    EXPECT_EQ(a, ids[0]);
    EXPECT_EQ(b, ids[1]);
    EXPECT_EQ(0, manager.findThread(a));
    EXPECT_EQ(1, manager.findThread(b));
    EXPECT_NE(0, manager.empty().wait(0, 0));
    // This extra reference keeps the handle, and with it the result, after the finishing thread
    // has taken its entry out of the manager.
    Reference<ThreadListener> listener = manager.getThread(b);
    EXPECT_EQ(b, listener->threadId());
    EXPECT_EQ(1, manager.destroy(2));
    gate.open();
    EXPECT_EQ(0, listener->waitFinished(10));
    EXPECT_EQ(6, listener->result());
    EXPECT_EQ(0, manager.empty().wait(10, 0));
    EXPECT_TRUE(tasksReturnTo(tasks));
}

TEST(DaemonThreadManager, UnknownThreadIsNotFound) {
    ThreadManager manager;
    try {
        manager.getThread(12345);
        FAIL() << "no exception";
    } catch (const StdException& e) {
        EXPECT_STREQ("Thread not found.", e.text());
        // file() gives back the first constructor argument, for which getThread() passes its
        // signature as a literal; the two must match character for character.
        EXPECT_STREQ("const Reference<ThreadListener> ThreadManager::getThread(long unsigned int) const", e.file());
    }
    EXPECT_EQ(-1, manager.findThread(12345));
}

TEST(DaemonThreadManager, RemovedThreadRunsOnDetached) {
    const int tasks = taskCount();
    Gate gate;
    std::atomic<bool> deleted{false};
    ThreadManager manager;
    const unsigned long id = manager.add(*new CountedWork(3, &gate, &deleted));
    EXPECT_NE(0, manager.empty().wait(0, 0));
    manager.remove(id);
    EXPECT_EQ(0u, manager.count());
    // Removing the last entry posts the empty event although the work still waits at its gate:
    // empty means no entries, not no threads.
    EXPECT_EQ(0, manager.empty().wait(0, 0));
    EXPECT_FALSE(deleted.load());
    gate.open();
    // The handle goes after its thread, and its end touches no manager.
    EXPECT_TRUE(eventually([&] { return deleted.load(); }));
    EXPECT_TRUE(tasksReturnTo(tasks));
}

TEST(DaemonThreadManager, OrphanedThreadsFinishWithoutTheManager) {
    const int tasks = taskCount();
    Gate gate;
    const int deletedBefore = worksDeleted.load();
    {
        ThreadManager manager;
        for (int i = 0; i < 5; ++i) manager.add(*new CountedWork(i, &gate));
        EXPECT_EQ(5u, manager.count());
        manager.orphanThreads();
        EXPECT_EQ(0u, manager.count());
        EXPECT_EQ(0, manager.empty().wait(0, 0));
    }
    // The manager is gone; the threads end afterwards.
    gate.open();
    EXPECT_TRUE(eventually([&] { return worksDeleted.load() == deletedBefore + 5; }));
    EXPECT_TRUE(tasksReturnTo(tasks));
}

// Many short works while others remove and orphan: no entry survives its
// thread, no finishing thread reaches a destroyed manager, every work object
// is deleted and every thread ends.
TEST(DaemonThreadManager, ShortWorksWhileRemovingAndOrphaning) {
    const int tasks = taskCount();
    const int madeBefore = worksMade.load();
    const int deletedBefore = worksDeleted.load();
    for (int round = 0; round < 10; ++round) {
        // On the heap so that the manager is destroyed at a chosen point, after the three threads
        // using it are joined but possibly before its workers have ended.
        ThreadManager* manager = new ThreadManager;
        std::atomic<bool> stop{false};
        std::thread adder([&] {
            for (int i = 0; i < 40; ++i) manager->add(*new CountedWork(i));
        });
        std::thread remover([&] {
            while (!stop) {
                List<unsigned long> ids = manager->threadIds();
                // The snapshot may be out of date: a work may have ended or been orphaned since,
                // and remove() ignores an id it does not find.
                for (unsigned long id : ids) manager->remove(id);
                std::this_thread::yield();
            }
        });
        std::thread orphaner([&] {
            while (!stop) {
                manager->orphanThreads();
                std::this_thread::yield();
            }
        });
        adder.join();
        stop = true;
        remover.join();
        orphaner.join();
        delete manager;
    }
    // Ten rounds of 40 make 400 works; deletions catch up with creations once the last detached
    // threads have gone.
    EXPECT_TRUE(eventually([&] { return worksDeleted.load() - deletedBefore == worksMade.load() - madeBefore; }));
    EXPECT_TRUE(tasksReturnTo(tasks));
}
