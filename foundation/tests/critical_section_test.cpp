/*
 * Tests a lock that belongs to a thread and counts nested requests, along with its error type and
 * its scope holder. The blocking tests start a second thread that wants the lock, check that it is
 * still waiting, then release and join it. A level that was never given back would therefore show
 * as a join that does not return.
 */
#include "foundation/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An exception is thrown for every code, 0 included, and rc() returns the code unchanged.
TEST(SemaphoreError, CarriesItsCodeAndIsNotRetryable) {
    for (int code : {CUL_SemaphoreError::kNotOwner, 0, 22, 110}) {
        try {
            CUL_SemaphoreError::throwException(code);
            FAIL() << "no exception for " << code;
        } catch (const CUL_SemaphoreError& e) {
            EXPECT_EQ(e.rc(), code);
            EXPECT_FALSE(e.isRetryable());
        }
    }
}

// Turns the outcome of release() into a value: the code it threw, or 0 if it succeeded.
int releaseError(CUL_Critical_Section& lock) {
    try {
        lock.release();
    } catch (const CUL_SemaphoreError& e) {
        return e.rc();
    }
    return 0;
}

TEST(CriticalSection, ReleaseByNonHolderThrowsMinusOne) {
    UNIX_Critical_Section lock;
    EXPECT_EQ(releaseError(lock), -1) << "free lock";

    lock.request();
    int fromOther = 0;
    // Joined within the same statement, so fromOther is settled before it is read. The refused
    // release must leave the holder's level intact for the release() below.
    std::thread([&] { fromOther = releaseError(lock); }).join();
    EXPECT_EQ(fromOther, -1) << "lock held by another thread";

    lock.release();
    EXPECT_EQ(releaseError(lock), -1) << "released as often as requested";
}

TEST(CriticalSection, NestedRequestsKeepTheLockUntilTheLastRelease) {
    UNIX_Critical_Section lock;
    CUL_Critical_Section& base = lock;
    const int depth = 3;
    for (int i = 0; i < depth; ++i) base.request();

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        lock.request();
        acquired = true;
        lock.release();
    });

    for (int i = 0; i < depth; ++i) {
        // The pause gives the other thread time to get in if the lock were free too early. A slow
        // machine can hide such a fault but cannot cause a false failure.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(acquired) << "other thread got the lock with " << depth - i << " levels held";
        base.release();
    }
    other.join();
    EXPECT_TRUE(acquired);
}

// The scope holder takes one level and gives it back when the scope ends,
// normally or by a throw, and never more than it took.
TEST(CriticalSection, SectionHoldGivesItsLevelBackAtScopeEndAndOnThrow) {
    // Counts calls without locking, so an extra or missing release shows directly.
    struct Counting : CUL_Critical_Section {
        int requests = 0;
        int releases = 0;
        void request() override { ++requests; }
        void release() override { ++releases; }
    } counting;
    {
        CUL_Section_Hold hold(counting);
        EXPECT_EQ(counting.requests, 1);
        EXPECT_EQ(counting.releases, 0);
    }
    EXPECT_EQ(counting.releases, 1);

    UNIX_Critical_Section lock;
    lock.request();  // an outer level of this thread stays held
    try {
        CUL_Section_Hold hold(lock);
        // Unwinding destroys the holder, taking the lock from two levels to one, so the other
        // thread must still wait.
        throw 7;
    } catch (int) {
    }
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        CUL_Section_Hold hold(lock);
        acquired = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired) << "the outer level was given back too";
    lock.release();
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(CriticalSection, ExcludesOtherThreadsUnderContention) {
    UNIX_Critical_Section lock;
    const int threads = 4, rounds = 5000;
    long counter = 0;  // guarded by lock only
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                lock.request();
                lock.request();
                // Read under two levels and written back under one. If the inner release freed the
                // lock, another thread could update counter in between and that update would be
                // lost, leaving the total below 4 * 5000 = 20000.
                long seen = counter;
                lock.release();
                counter = seen + 1;
                lock.release();
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, long(threads) * rounds);
}

}  // namespace
