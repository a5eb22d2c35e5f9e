#include "foundation/event_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Result of a wait: its return value, or the code of the exception it threw.
struct Outcome {
    bool threw;
    int rc;
};

Outcome waitOn(CUL_Event_Semaphore& e, int seconds, int throwFlag) {
    try {
        return {false, e.wait(seconds, throwFlag)};
    } catch (const CUL_SemaphoreError& err) {
        return {true, err.rc()};
    }
}

TEST(EventSemaphore, TimedWaitOnUnpostedSemaphore) {
    struct Case {
        int seconds, throwFlag;
        Outcome expected;
        std::chrono::milliseconds atMost;
    } cases[] = {
        {0, 0, {false, ETIMEDOUT}, 500ms},
        {0, 1, {true, ETIMEDOUT}, 500ms},
        {-5, 0, {false, ETIMEDOUT}, 500ms},
        {1, 0, {false, ETIMEDOUT}, 2500ms},
        {1, 1, {true, ETIMEDOUT}, 2500ms},
    };
    EXPECT_EQ(ETIMEDOUT, 110);
    for (const auto& c : cases) {
        UNIX_Event_Semaphore e;
        auto start = Clock::now();
        Outcome o = waitOn(e, c.seconds, c.throwFlag);
        auto took = Clock::now() - start;
        EXPECT_EQ(o.threw, c.expected.threw) << "wait(" << c.seconds << ", " << c.throwFlag << ")";
        EXPECT_EQ(o.rc, c.expected.rc) << "wait(" << c.seconds << ", " << c.throwFlag << ")";
        EXPECT_LE(took, c.atMost) << "wait(" << c.seconds << ", " << c.throwFlag << ")";
    }
}

TEST(EventSemaphore, WaitsOfOneSecondInARowEachLastToTheNextWholeSecond) {
    // The first wait ends on a whole second; each wait that starts right
    // after it must still last until the next one, not end at once.
    UNIX_Event_Semaphore e;
    EXPECT_EQ(ETIMEDOUT, e.wait(1, 0));
    const auto start = Clock::now();
    for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(ETIMEDOUT, e.wait(1, 0));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 2800ms);
    EXPECT_LE(took, 4000ms);
}

TEST(EventSemaphore, StaysPostedUntilReset) {
    UNIX_Event_Semaphore e;
    e.post();
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        EXPECT_EQ(e.wait(5, 1), 0);
        EXPECT_EQ(e.wait(), 0);
        EXPECT_LE(Clock::now() - start, 500ms);
    }
    e.post();  // posting twice is still one posted state
    e.reset();
    Outcome o = waitOn(e, 0, 0);
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.rc, ETIMEDOUT);
}

TEST(EventSemaphore, PostWakesEveryWaiter) {
    UNIX_Event_Semaphore e;
    const int waiters = 3;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&, i] {
            // Unlimited and timed waits alike end with the post.
            int rc = (i == 0) ? e.wait() : e.wait(30, 0);
            if (rc == 0) ++woken;
        });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(woken, 0);
    e.post();
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken, waiters);
}

TEST(EventSemaphore, PostFollowedByResetStillEndsARunningWait) {
    UNIX_Event_Semaphore e;
    Outcome o{true, -1};
    std::thread waiter([&] { o = waitOn(e, 30, 0); });
    std::this_thread::sleep_for(300ms);  // let the waiter block
    e.post();
    e.reset();
    waiter.join();
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.rc, 0);
    // The reset holds for later waits.
    EXPECT_EQ(waitOn(e, 0, 0).rc, ETIMEDOUT);
}

}  // namespace
