/*
 * Checks how the shared IRDR_Event_Dispatcher runs posted events on its background thread, and how
 * a block count acts as a gate that holds them back while requests are answered. The test events
 * write their fate into a journal guarded by a mutex, and the tests compare its lines with the
 * expected ones. As the tests share one dispatcher, those that raise the count bring it back to 0
 * or destroy the dispatcher. Events refer to the journal of their test, so they must be finished
 * before that test returns.
 */
#include "symbols/irdr_event_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "symbols/tests/background_events.h"

namespace {

using background_events::drain;

// What the events did, in order: "ran x" or "purged x".
class Journal {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> g(mutex_);
        lines_.push_back(line);
    }
    // Hands out a copy made under the lock, so the caller can walk the lines while the background
    // thread goes on adding.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Posted with new and deleted by the dispatcher, so the journal it refers to must outlive it.
class RecordedEvent : public CUL_Event {
public:
    RecordedEvent(void* owner, Journal& journal, const std::string& name)
        : CUL_Event(owner), journal_(journal), name_(name) {}
    // A discarded event never reaches handle_it, so the destructor is the place to record it.
    // name_ and the base part still exist while this body runs.
    ~RecordedEvent() override {
        if (purged()) journal_.add("purged " + name_);
    }
    void handle_it() override { journal_.add("ran " + name_); }

private:
    Journal& journal_;
    std::string name_;
};

// Posts `reached` when it starts and runs until `release` is posted.
class HoldingEvent : public CUL_Event {
public:
    HoldingEvent(UNIX_Event_Semaphore& reached, UNIX_Event_Semaphore& release, Journal& journal)
        : reached_(reached), release_(release), journal_(journal) {}
    void handle_it() override {
        // Posting first tells the test that the event is now running; the journal line after the
        // wait then proves that it also finished.
        reached_.post();
        release_.wait();
        journal_.add("ran holder");
    }

private:
    UNIX_Event_Semaphore& reached_;
    UNIX_Event_Semaphore& release_;
    Journal& journal_;
};

// Nothing signals that an event did not run, so the tests wait a while for the thread to reach the
// gate or to do something it should not.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

TEST(IrdrEventDispatcher, BlockCountAndGate) {
    struct Case {
        const char* name;
        std::vector<int> steps;  // +1 increment, -1 decrement
        int count;
        bool blocked;
    };
    // In the last case the count goes 1, 0, 0, 1: a surplus decrement stops at 0 and is not held
    // against the next increment.
    const Case cases[] = {
        {"decrement at 0", {-1}, 0, false},
        {"one request", {+1}, 1, true},
        {"request answered", {+1, -1}, 0, false},
        {"nested requests", {+1, +1, -1}, 1, true},
        {"nested answered", {+1, +1, -1, -1}, 0, false},
        {"extra decrement", {+1, -1, -1, +1}, 1, true},
    };
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    ASSERT_EQ(d, IRDR_Event_Dispatcher::instance());
    for (const Case& c : cases) {
        for (int s : c.steps) s > 0 ? d->block_increment() : d->block_decrement();
        EXPECT_EQ(c.count, d->blockCount()) << c.name;
        EXPECT_EQ(c.blocked, d->isBlocked()) << c.name;
        while (d->blockCount() > 0) d->block_decrement();
    }
}

TEST(IrdrEventDispatcher, ClosedGateStartsNothingButARunningEventFinishes) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    Journal journal;
    UNIX_Event_Semaphore reached, release;
    d->post(*new HoldingEvent(reached, release, journal), 2);
    // wait returns 0 once the semaphore is posted, so from here on the holder is known to be
    // running and not merely queued.
    ASSERT_EQ(0, reached.wait(10, 0));
    d->block_increment();  // a request begins while the holder runs
    d->post(*new RecordedEvent(nullptr, journal, "a"), 1);
    d->post(*new RecordedEvent(nullptr, journal, "b"), 3);
    release.post();
    settle();
    EXPECT_EQ(std::vector<std::string>{"ran holder"}, journal.lines());
    // The count goes from 1 to 2 and back to 1, so a single decrement must not open the gate.
    d->block_increment();
    d->block_decrement();
    settle();
    EXPECT_EQ(std::vector<std::string>{"ran holder"}, journal.lines()) << "still one request open";
    d->block_decrement();
    // The drain lets a and b finish before the journal is read, and before it goes out of scope.
    drain(d, 10);
    EXPECT_EQ((std::vector<std::string>{"ran holder", "ran a", "ran b"}), journal.lines());
}

TEST(IrdrEventDispatcher, PurgeDiscardsOneModulesQueuedEventsWhileARequestIsAnswered) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    Journal journal;
    int moduleA = 0, moduleB = 0;  // stand-ins for two modules' addresses
    // The pointers serve as owner tags: the events below carry the same addresses, and the purge
    // picks its events by them.
    RDR_Module* a = reinterpret_cast<RDR_Module*>(&moduleA);
    RDR_Module* b = reinterpret_cast<RDR_Module*>(&moduleB);
    d->block_increment();
    // The thread takes this one and waits at the gate with it.
    d->post(*new RecordedEvent(a, journal, "a1"), 1);
    // Without this pause a1 might still be in the queue at the purge and be discarded, not run.
    settle();
    d->post(*new RecordedEvent(a, journal, "a2"), 2);
    d->post(*new RecordedEvent(b, journal, "b1"), 2);
    d->post(*new RecordedEvent(a, journal, "a3"), 3);
    d->post(*new RecordedEvent(b, journal, "b2"), 3);
    d->purge_module_events(a);
    // The taken event finished first; the queued ones of a are gone.
    EXPECT_EQ((std::vector<std::string>{"ran a1", "purged a2", "purged a3"}), journal.lines());
    // The purge lets the taken event through the gate without using up the request's increment.
    EXPECT_EQ(1, d->blockCount());
    EXPECT_TRUE(d->isBlocked()) << "the gate closes again after the purge";
    settle();
    EXPECT_EQ(3u, journal.lines().size()) << "b's events wait for the request";
    d->block_decrement();
    drain(d, 10);
    EXPECT_EQ((std::vector<std::string>{"ran a1", "purged a2", "purged a3", "ran b1", "ran b2"}), journal.lines());
}

// With purges and block counting on a host thread while the background
// thread runs events: every event either runs or is purged, exactly once.
TEST(IrdrEventDispatcher, HostThreadAgainstBackgroundThread) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    Journal journal;
    int tags[4] = {};
    const int kEvents = 400;
    // Each round lowers the count as often as it raises it: 1, 2, 1, 0 in every third round and 1,
    // 0 in the others. It must therefore be 0 after the join.
    std::thread host([d] {
        for (int i = 0; i < 300; ++i) {
            d->block_increment();
            if (i % 3 == 0) d->block_increment();
            d->block_decrement();
            if (i % 3 == 0) d->block_decrement();
        }
    });
    // The purges use the same four tags as the events. Which events they catch depends on timing,
    // so the test checks the total and not the split.
    std::thread purger([d, &tags] {
        for (int i = 0; i < 20; ++i) d->purge_module_events(reinterpret_cast<RDR_Module*>(&tags[i % 4]));
    });
    for (int i = 0; i < kEvents; ++i)
        d->post(*new RecordedEvent(&tags[i % 4], journal, std::to_string(i)), 1 + i % 3);
    // Both threads have to end before the drain, since an open increment would keep the gate shut.
    host.join();
    purger.join();
    EXPECT_EQ(0, d->blockCount());
    drain(d, 10);
    std::vector<int> seen(kEvents, 0);
    // The number follows the first space in "ran 17" as in "purged 17", so both outcomes count in
    // one slot. A lost event leaves 0 there and one handled twice leaves 2.
    for (const std::string& line : journal.lines()) ++seen[std::stoi(line.substr(line.find(' ') + 1))];
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(1, seen[i]) << "event " << i;
}

TEST(IrdrEventDispatcher, DestroyDiscardsTakenAndQueuedEventsAndALaterInstanceIsNew) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    Journal journal;
    d->block_increment();
    d->post(*new RecordedEvent(nullptr, journal, "taken"), 1);
    settle();  // the thread holds it at the closed gate
    d->post(*new RecordedEvent(nullptr, journal, "queued"), 3);
    d->destroy();
    IRDR_Event_Dispatcher* fresh = IRDR_Event_Dispatcher::instance();
    // The old dispatcher was destroyed with a count of 1; the new one must not take that over.
    EXPECT_EQ(0, fresh->blockCount());
    EXPECT_FALSE(fresh->isBlocked());
    drain(fresh, 10);
    // Polls for both lines, for at most 200 * 150 ms = 30 seconds, in case an event is discarded
    // after destroy() has returned.
    for (int i = 0; i < 200 && journal.lines().size() < 2; ++i) settle();
    std::vector<std::string> lines = journal.lines();
    // The order of the two discards is not part of the test, so the lines are sorted before the
    // comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{"purged queued", "purged taken"}), lines);
}

}  // namespace
