/*
 * Drives event dispatchers, which run posted events one after another on a thread of their own, by
 * urgency level. The usual pattern is to hold that thread inside a BlockingEvent, fill or purge
 * the queue while nothing can run, then open a gate and compare the recorded order. Events are
 * created with new and handed over; the dispatcher deletes them, and their destructors report to a
 * Recorder whether they were purged. A test dispatcher is deleted by its own thread after
 * destroy(), so tests wait on a gate instead of deleting it. Gates and recorders are often locals,
 * so a test must wait for its events before it returns.
 */
#include "foundation/event_dispatcher.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/trace.h"

namespace {

// Generous: the target build runs under user-mode emulation.
constexpr std::chrono::seconds kLongWait(120);
// Only for checks that something does NOT happen; a slow machine can only
// make them pass too easily, never fail wrongly.
constexpr std::chrono::milliseconds kShortWait(200);

// A one-way signal between threads: once open, it stays open. Each round that has to block again
// needs new gates.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        // Notifying under the lock keeps a waiter from returning, and perhaps destroying a local
        // gate, before notify_all is done.
        cv_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wakeups and a gate that was opened before the wait began.
        // The result is false if the limit passes with the gate still closed.
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }
    // The limit turns a hung dispatcher into a failed test instead of an endless one.
    bool wait() { return waitFor(kLongWait); }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What happened to the events of one test: which ran (in order) and which
// were deleted, with their purged flag at deletion.
class Recorder {
public:
    void ran(int id) {
        // Needed because events run on the dispatch thread, while purged ones are deleted on
        // whichever thread called purge(), destroy() or post().
        std::lock_guard<std::mutex> lock(mutex_);
        ran_.push_back(id);
    }
    void deleted(int id, bool purged) {
        std::lock_guard<std::mutex> lock(mutex_);
        (purged ? purged_ : unpurged_).push_back(id);
    }
    std::vector<int> ranIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ran_;
    }
    std::vector<int> purgedIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> ids = purged_;
        // Purged ids are sorted, so tests do not depend on the order in which a purge walks the
        // queue. ranIds() keeps the running order, because that is what the tests check.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<int> unpurgedIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> ids = unpurged_;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    std::mutex mutex_;
    std::vector<int> ran_, purged_, unpurged_;
};

class RecordingEvent : public CUL_Event {
public:
    RecordingEvent(Recorder& recorder, int id) : recorder_(recorder), id_(id) {}
    RecordingEvent(Recorder& recorder, int id, void* owner)
        : CUL_Event(owner), recorder_(recorder), id_(id) {}
    // The recorder is used at deletion too, so it must outlive the event and not just its run.
    ~RecordingEvent() override { recorder_.deleted(id_, purged()); }
    void handle_it() override { recorder_.ran(id_); }

protected:
    Recorder& recorder_;
    int id_;
};

// Keeps the dispatch thread busy until released.
class BlockingEvent : public RecordingEvent {
public:
    BlockingEvent(Recorder& recorder, int id, Gate& started, Gate& release)
        : RecordingEvent(recorder, id), started_(started), release_(release) {}
    // Records the run only after the release. While this event waits, ranIds() does not show it
    // yet, and no other event of the dispatcher can run.
    void handle_it() override {
        started_.open();
        release_.wait();
        RecordingEvent::handle_it();
    }

private:
    Gate& started_;
    Gate& release_;
};

// Opens a gate when it runs.
class GateEvent : public CUL_Event {
public:
    explicit GateEvent(Gate& gate) : gate_(gate) {}
    void handle_it() override { gate_.open(); }

private:
    Gate& gate_;
};

// Runs a function on the dispatch thread.
template <typename F>
class CallEvent : public CUL_Event {
public:
    explicit CallEvent(F f) : f_(f) {}
    void handle_it() override { f_(); }

private:
    F f_;
};
template <typename F>
CUL_Event& callEvent(F f) {
    // Returns a reference because post() takes one. The dispatcher becomes the owner, and whatever
    // f captured by reference must live until the event has run.
    return *new CallEvent<F>(f);
}

// A dispatcher that says when its thread has deleted it.
class TestDispatcher : public CUL_EventDispatcher {
public:
    // The gate belongs to the fixture or the test and must outlive the dispatcher, whose
    // destructor opens it on another thread.
    explicit TestDispatcher(Gate& gone) : CUL_EventDispatcher(0), gone_(gone) {}
    ~TestDispatcher() override { gone_.open(); }

private:
    Gate& gone_;
};

class DispatcherTest : public ::testing::Test {
protected:
    // Kept as a plain pointer because the dispatcher is deleted by its own thread. No test may
    // delete it.
    void SetUp() override { dispatcher_ = new TestDispatcher(gone_); }
    void TearDown() override {
        if (!destroyed_) destroy();
    }
    void destroy() {
        // Set before the wait, so that TearDown does not destroy a second time if the wait fails.
        // Tests that call dispatcher_->destroy() directly must set this flag themselves.
        destroyed_ = true;
        dispatcher_->destroy();
        ASSERT_TRUE(gone_.wait()) << "dispatch thread did not end";
    }
    // Posts an event that holds the dispatch thread until release_ opens.
    void block() {
        dispatcher_->post(*new BlockingEvent(recorder_, kBlockerId, blockerStarted_, release_), 1);
        // Without this wait the blocker might still be queued, which would change num_events() and
        // let a level 0 event overtake it. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(blockerStarted_.wait());
    }
    // Releases the dispatch thread and waits until everything posted so far
    // has run.
    void drain() {
        Gate done;
        // Level 4 is the least urgent and runs in posting order, so this event comes after
        // everything already queued. It is posted before the release so that nothing depends on
        // timing. The release gate never closes again, so block() can hold the thread only once
        // per test.
        dispatcher_->post(*new GateEvent(done), 4);
        release_.open();
        ASSERT_TRUE(done.wait());
    }

    // Lies above the ids that tests give to their other events, the highest of which is 49.
    static constexpr int kBlockerId = 1000;
    Gate gone_, blockerStarted_, release_;
    Recorder recorder_;
    TestDispatcher* dispatcher_ = nullptr;
    bool destroyed_ = false;
};

// A level, or kPriority for _priority_enqueue.
constexpr int kPriority = -1;

struct OrderCase {
    const char* name;
    std::vector<int> levels;    // posting order; event i gets id i
    std::vector<int> expected;  // ids in running order
};

// Takes the "interleaved" case as an example: levels 2 0 2 0 4 1 go to ids 0 to 5. Level 0 yields
// ids 1 and 3, level 1 yields 5, level 2 yields 0 and 2, and level 4 yields 4. An event given to
// _priority_enqueue joins the end of level 0, so it runs after level 0 events posted earlier.
TEST_F(DispatcherTest, RunsMostUrgentLevelFirstAndFifoWithinALevel) {
    const OrderCase cases[] = {
        {"3 1 1", {3, 1, 1}, {1, 2, 0}},
        {"all levels backwards", {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}},
        {"all levels forwards", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"priority enqueue before levels 1 to 4", {1, 2, 3, 4, kPriority}, {4, 0, 1, 2, 3}},
        {"priority enqueue queues behind level 0", {1, 0, kPriority, 0}, {1, 2, 3, 0}},
        {"interleaved", {2, 0, 2, 0, 4, 1}, {1, 3, 5, 0, 2, 4}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // New gates for each case, because the fixture's gates stay open after their first use.
        Gate started, release, done;
        dispatcher_->post(*new BlockingEvent(recorder, kBlockerId, started, release), 1);
        ASSERT_TRUE(started.wait());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            CUL_Event& e = *new RecordingEvent(recorder, static_cast<int>(i));
            if (c.levels[i] == kPriority)
                dispatcher_->_priority_enqueue(e);
            else
                dispatcher_->post(e, static_cast<Event_Priority_Level>(c.levels[i]));
        }
        // The running event is not counted.
        EXPECT_EQ(c.levels.size(), dispatcher_->num_events());
        dispatcher_->post(*new GateEvent(done), 4);
        release.open();
        ASSERT_TRUE(done.wait());
        std::vector<int> expected = {kBlockerId};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(expected, recorder.ranIds());
        EXPECT_TRUE(recorder.purgedIds().empty());
        // The gate event is running or finished by now. Either way it has left the queue and is
        // not counted.
        EXPECT_EQ(0u, dispatcher_->num_events());
    }
}

struct PurgeCase {
    const char* name;
    int owner;                        // 0: A, 1: B, 2: event 4 itself, 3: nobody
    std::vector<int> expectedPurged;  // ids
    std::vector<int> expectedRun;     // ids in running order
};

// With nothing purged, the seven events run as 3 5 0 1 4 2 6. Purging owner A removes 0, 2 and 5
// and leaves 3 1 4 6, so a purge must keep the order of the remaining events across all levels.
TEST_F(DispatcherTest, PurgeByOwnerDeletesExactlyThatOwnersQueuedEvents) {
    const PurgeCase cases[] = {
        {"owner A", 0, {0, 2, 5}, {3, 1, 4, 6}},
        {"owner B", 1, {1, 3, 6}, {5, 0, 4, 2}},
        {"an event that owns itself", 2, {4}, {3, 5, 0, 1, 2, 6}},
        {"an owner without events", 3, {}, {3, 5, 0, 1, 4, 2, 6}},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        int a = 0, b = 0, nobody = 0;
        struct Posted {
            void* owner;  // null: the event itself
            Event_Priority_Level level;
        };
        // The index is the event's id. Owners are mixed within levels, and each of A and B has
        // events on several levels.
        const Posted posted[] = {{&a, 1}, {&b, 1}, {&a, 3}, {&b, 0}, {nullptr, 2}, {&a, 0}, {&b, 4}};
        Recorder recorder;
        Gate started, release, done;
        dispatcher_->post(*new BlockingEvent(recorder, kBlockerId, started, release), 1);
        ASSERT_TRUE(started.wait());
        void* selfOwned = nullptr;
        for (int i = 0; i < 7; ++i) {
            RecordingEvent* e = posted[i].owner != nullptr
                                    ? new RecordingEvent(recorder, i, posted[i].owner)
                                    : new RecordingEvent(recorder, i);
            if (posted[i].owner == nullptr) {
                // An event built without an owner is its own owner, so purging by its address
                // deletes just that event.
                EXPECT_EQ(static_cast<void*>(e), e->owner());
                selfOwned = e;
            }
            dispatcher_->post(*e, posted[i].level);
        }
        void* const owners[] = {&a, &b, selfOwned, &nobody};
        // Runs on the test thread while the dispatch thread is held, so the events must be gone by
        // the time the call returns.
        dispatcher_->purge(owners[c.owner]);
        // Deleted at once, flagged, and never run.
        EXPECT_EQ(c.expectedPurged, recorder.purgedIds());
        EXPECT_EQ(7u - c.expectedPurged.size(), dispatcher_->num_events());
        dispatcher_->post(*new GateEvent(done), 4);
        release.open();
        ASSERT_TRUE(done.wait());
        std::vector<int> expectedRun = {kBlockerId};
        expectedRun.insert(expectedRun.end(), c.expectedRun.begin(), c.expectedRun.end());
        EXPECT_EQ(expectedRun, recorder.ranIds());
        // Checked again after the queue has run empty: the events that did run must not be flagged
        // as purged.
        EXPECT_EQ(c.expectedPurged, recorder.purgedIds());
    }
}

TEST_F(DispatcherTest, PurgeDeletesEveryQueuedEventButNotTheRunningOne) {
    block();
    // The loop index is also the level, so each of the five levels holds one event.
    for (int i = 0; i < 5; ++i) dispatcher_->post(*new RecordingEvent(recorder_, i), i);
    EXPECT_EQ(5u, dispatcher_->num_events());
    dispatcher_->purge();
    EXPECT_EQ(0u, dispatcher_->num_events());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), recorder_.purgedIds());
    drain();
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.ranIds());
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.unpurgedIds());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), recorder_.purgedIds());
}

TEST_F(DispatcherTest, LongQueueKeepsItsOrderWhilePartlyTakenAndPurged) {
    block();
    // Event 35 holds the thread again once 35 events of the queue are taken.
    Gate secondStarted, secondRelease;
    for (int i = 0; i < 40; ++i) {
        if (i == 35)
            dispatcher_->post(*new BlockingEvent(recorder_, i, secondStarted, secondRelease), 2);
        else
            dispatcher_->post(*new RecordingEvent(recorder_, i), 2);
    }
    release_.open();
    ASSERT_TRUE(secondStarted.wait());
    // Events 0 to 34 have run and 35 is running, which leaves 36 to 39.
    EXPECT_EQ(4u, dispatcher_->num_events());
    int owner = 0;
    for (int i = 40; i < 50; ++i) {
        // Even ids get the owner and odd ids own themselves, so the purge has to take every second
        // event from the end of a queue that is already partly used up.
        if (i % 2 == 0)
            dispatcher_->post(*new RecordingEvent(recorder_, i, &owner), 2);
        else
            dispatcher_->post(*new RecordingEvent(recorder_, i), 2);
    }
    dispatcher_->purge(&owner);
    EXPECT_EQ((std::vector<int>{40, 42, 44, 46, 48}), recorder_.purgedIds());
    // Four events from the first batch and the five odd ones from 41 to 49.
    EXPECT_EQ(9u, dispatcher_->num_events());
    Gate done;
    dispatcher_->post(*new GateEvent(done), 4);
    secondRelease.open();
    ASSERT_TRUE(done.wait());
    std::vector<int> expected = {kBlockerId};
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    for (int i = 41; i < 50; i += 2) expected.push_back(i);
    EXPECT_EQ(expected, recorder_.ranIds());
}

TEST_F(DispatcherTest, RunEventsAreDeletedUnpurged) {
    for (int i = 0; i < 3; ++i) dispatcher_->post(*new RecordingEvent(recorder_, i), 2);
    drain();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), recorder_.ranIds());
    // Relies on each event being deleted before the next one runs. Otherwise event 2 might not be
    // recorded yet when drain() returns.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), recorder_.unpurgedIds());
    EXPECT_TRUE(recorder_.purgedIds().empty());
}

TEST_F(DispatcherTest, RunsEventsOneAtATimeInPostingOrderPerPoster) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 300;
    std::atomic<int> running(0);
    std::atomic<int> overlaps(0);
    std::vector<std::vector<int>> seen(kPosters);  // touched on the dispatch thread only
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerPoster; ++i) {
                dispatcher_->post(callEvent([&, p, i] {
                                      // fetch_add returns the old value, so anything but 0 means
                                      // another event is running at the same time.
                                      if (running.fetch_add(1) != 0) ++overlaps;
                                      seen[p].push_back(i);
                                      // Gives other threads a chance to run in the middle of an
                                      // event, so that an overlap would show.
                                      sched_yield();
                                      running.fetch_sub(1);
                                  }),
                                  1);
            }
        });
    }
    // All posts must be done before drain() queues its gate event, or later ones could still be
    // running during the checks.
    for (std::thread& t : posters) t.join();
    drain();
    EXPECT_EQ(0, overlaps.load());
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(static_cast<size_t>(kPerPoster), seen[p].size());
        // Events of different posters may mix freely, so the order is checked for each poster
        // alone. Reading the vectors here is ordered after the writes by the gate inside drain().
        EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end())) << "poster " << p;
    }
}

TEST_F(DispatcherTest, AnEventMayPostToItsOwnDispatcher) {
    constexpr int kChain = 100;
    Gate done;
    std::atomic<int> links(0);
    // Each link posts the next one from inside handle_it. The chain would hang if the dispatcher
    // held a non-recursive queue lock while running an event.
    struct Link : CUL_Event {
        Link(CUL_EventDispatcher& d, std::atomic<int>& links, Gate& done, int left)
            : d_(d), links_(links), done_(done), left_(left) {}
        void handle_it() override {
            ++links_;
            if (left_ == 0)
                done_.open();
            else
                d_.post(*new Link(d_, links_, done_, left_ - 1), static_cast<Event_Priority_Level>(left_ % 5));
        }
        CUL_EventDispatcher& d_;
        std::atomic<int>& links_;
        Gate& done_;
        int left_;
    };
    dispatcher_->post(*new Link(*dispatcher_, links, done, kChain), 1);
    ASSERT_TRUE(done.wait());
    // left_ goes from 100 down to 0, which makes 101 links. On the way, left_ % 5 passes through
    // every level.
    EXPECT_EQ(kChain + 1, links.load());
}

TEST_F(DispatcherTest, OnDispatchThreadOnlyInsideItsEvents) {
    EXPECT_FALSE(dispatcher_->onDispatchThread());
    // The start values are the opposite of what is expected, so a result that was never stored
    // fails the test.
    std::atomic<bool> inside(false), otherThread(true);
    Gate done;
    dispatcher_->post(callEvent([&] {
                          inside = dispatcher_->onDispatchThread();
                          done.open();
                      }),
                      0);
    ASSERT_TRUE(done.wait());
    std::thread([&] { otherThread = dispatcher_->onDispatchThread(); }).join();
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(otherThread.load());
    EXPECT_FALSE(dispatcher_->onDispatchThread());
}

TEST_F(DispatcherTest, EventLockHoldsBackTheNextEventOnlyInLockMode) {
    // Without lock mode the event lock does not exist: nothing is held back.
    dispatcher_->lockEvent();
    Gate ran;
    dispatcher_->post(*new GateEvent(ran), 1);
    EXPECT_TRUE(ran.wait());
    dispatcher_->unlockEvent();

    dispatcher_->setLockMode();
    dispatcher_->setLockMode();  // a second call keeps the same lock
    dispatcher_->lockEvent();
    Gate heldBack;
    dispatcher_->post(*new GateEvent(heldBack), 1);
    // A true result would mean that the event ran although this thread holds the event lock.
    EXPECT_FALSE(heldBack.waitFor(kShortWait));
    dispatcher_->unlockEvent();
    EXPECT_TRUE(heldBack.wait());

    // While an event runs, the dispatch thread holds the lock.
    block();
    std::atomic<bool> got(false);
    // Tries to take the lock from a third thread while the blocker runs; got stays false until the
    // lock is free.
    std::thread other([&] {
        dispatcher_->lockEvent();
        got = true;
        dispatcher_->unlockEvent();
    });
    std::this_thread::sleep_for(kShortWait);
    EXPECT_FALSE(got.load());
    // Must come before the join: the other thread cannot finish until the blocker ends and gives
    // up the lock.
    drain();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST_F(DispatcherTest, DestroyDeletesQueuedEventsUnrunAndEndsTheThread) {
    block();
    for (int i = 0; i < 3; ++i) dispatcher_->post(*new RecordingEvent(recorder_, i), i);
    // Calls the dispatcher directly, because the fixture's destroy() would wait for a thread that
    // the blocker still holds.
    dispatcher_->destroy();
    destroyed_ = true;
    // The queued events are deleted during the call to destroy(), before the running event is
    // released.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), recorder_.purgedIds());
    // The running event finishes normally; then the thread deletes the dispatcher.
    release_.open();
    ASSERT_TRUE(gone_.wait());
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.ranIds());
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.unpurgedIds());
}

TEST_F(DispatcherTest, DestroyOfAnUnusedDispatcherEndsIt) { destroy(); }

TEST_F(DispatcherTest, PostAfterDestroyFromAnotherThreadDeletesTheEventUnrun) {
    block();
    dispatcher_->destroy();
    destroyed_ = true;
    // The pointer is still usable after destroy() only because the blocker keeps the thread, and
    // with it the dispatcher, alive. No call may follow the release.
    dispatcher_->post(*new RecordingEvent(recorder_, 1), 1);
    dispatcher_->_priority_enqueue(*new RecordingEvent(recorder_, 2));
    // Deleted at once, not kept for later.
    EXPECT_EQ((std::vector<int>{1, 2}), recorder_.purgedIds());
    release_.open();
    ASSERT_TRUE(gone_.wait());
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.ranIds());
}

TEST_F(DispatcherTest, PostAfterDestroyInsideAnEventDeletesTheEventUnrun) {
    block();
    for (int i = 0; i < 2; ++i) dispatcher_->post(*new RecordingEvent(recorder_, i), 3);
    std::vector<int> purgedRightAway;
    // Level 0 puts this event ahead of the two at level 3, so they are still queued when it calls
    // destroy(). That call purges 0 and 1, and the post after it deletes 7 at once.
    dispatcher_->post(callEvent([&] {
                          dispatcher_->destroy();
                          dispatcher_->post(*new RecordingEvent(recorder_, 7), 0);
                          // Copied inside the event to show that all three deletions happened
                          // before it returned, not later when the thread ended.
                          purgedRightAway = recorder_.purgedIds();
                      }),
                      0);
    release_.open();
    destroyed_ = true;
    ASSERT_TRUE(gone_.wait());
    // Written on the dispatch thread; waiting for gone_ first makes it visible here.
    EXPECT_EQ((std::vector<int>{0, 1, 7}), purgedRightAway);
    EXPECT_EQ(std::vector<int>{kBlockerId}, recorder_.ranIds());
    EXPECT_EQ((std::vector<int>{0, 1, 7}), recorder_.purgedIds());
}

TEST_F(DispatcherTest, LevelOutOfRangeRunsAsTheLeastUrgent) {
    block();
    dispatcher_->post(*new RecordingEvent(recorder_, 9), 9);
    dispatcher_->post(*new RecordingEvent(recorder_, 4), 4);
    dispatcher_->post(*new RecordingEvent(recorder_, 3), 3);
    drain();
    // Level 9 is treated as level 4. Event 9 was posted before event 4, so it also runs before it,
    // while event 3 is more urgent than both.
    EXPECT_EQ((std::vector<int>{kBlockerId, 3, 9, 4}), recorder_.ranIds());
}

TEST(DispatcherDeathTest, ExceptionEscapingAnEventEndsTheProcessWith99) {
    // The statement runs in a child process, and the pattern is matched against its stderr, which
    // is why tracing is directed there first. The event throws an int, so handling only
    // std::exception would not be enough. Reaching exit(0) means that the process survived, and
    // the test fails on the exit code.
    EXPECT_EXIT(
        {
            TraceImplementation::instance(
                new TraceWorker(EncodedString("stderr,ERROR", EncodedString::kUTF8)));
            Gate gone;
            CUL_EventDispatcher* d = new TestDispatcher(gone);
            d->post(callEvent([] { throw 42; }), 1);
            gone.waitFor(kLongWait);
            std::exit(0);
        },
        ::testing::ExitedWithCode(99), "Internal error on thread [0-9-]+\\.");
}

// Asks for the attributes of the running thread. It returns 0 if they cannot be read, which then
// fails the caller's minimum check.
size_t currentStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// Eight threads ask for the instance at about the same time, so its creation has to cope with
// concurrent first calls. Each thread writes only its own element, and the elements are read after
// the joins, so no lock is needed.
TEST(StandardDispatcherTest, IsOneObjectForAllThreads) {
    std::vector<CUL_Dispatcher*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CUL_StandardDispatcher::instance(); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(nullptr, seen[0]);
    for (CUL_Dispatcher* d : seen) EXPECT_EQ(seen[0], d);
    EXPECT_EQ(seen[0], CUL_StandardDispatcher::instance());
}

TEST(StandardDispatcherTest, RunsPostedEventsOnItsOwnThreadWithA1MiBStack) {
    CUL_Dispatcher* d = CUL_StandardDispatcher::instance();
    EXPECT_FALSE(d->onDispatchThread());
    std::atomic<bool> inside(false);
    std::atomic<size_t> stack(0);
    Gate done;
    d->post(callEvent([&] {
        inside = d->onDispatchThread();
        stack = currentStackSize();
        done.open();
    }));
    ASSERT_TRUE(done.wait());
    EXPECT_TRUE(inside.load());
    // 1 MiB is 1024 * 1024 = 1048576 bytes. The check is a minimum because the system may provide
    // a larger stack.
    EXPECT_GE(stack.load(), 1048576u);
}

// This dispatcher is shared by the whole process and is not destroyed here. The test therefore
// waits for its last event before its local recorder and gates go away.
TEST(StandardDispatcherTest, PurgeThroughItsInterfaceDeletesEveryQueuedEvent) {
    CUL_Dispatcher* d = CUL_StandardDispatcher::instance();
    Recorder recorder;
    Gate started, release, done;
    d->post(*new BlockingEvent(recorder, 1000, started, release));
    ASSERT_TRUE(started.wait());
    for (int i = 0; i < 3; ++i) d->post(*new RecordingEvent(recorder, i));
    // Takes no owner, so it would also delete events that other code had queued on the shared
    // dispatcher.
    d->purge();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), recorder.purgedIds());
    d->post(*new GateEvent(done));
    release.open();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(std::vector<int>{1000}, recorder.ranIds());
    EXPECT_EQ(std::vector<int>{1000}, recorder.unpurgedIds());
}

}  // namespace
