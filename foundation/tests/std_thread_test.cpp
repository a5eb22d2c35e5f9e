/*
 * Runs threads whose objects delete themselves when run returns, and checks how they start, end,
 * are joined and fail. The probe threads write into objects on the test's stack and open a gate
 * from their destructor, so a test has to wait for that gate or for the join before it reads the
 * results or leaves the scope. A Termination object makes a thread joinable and serves one thread
 * at a time; without one the thread is detached. Faults and escaping exceptions end the process,
 * so they are provoked in child processes. The last test covers the shared list of demanglers.
 */
#include "foundation/std_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/demangler.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

// Generous: the target build runs under user-mode emulation.
constexpr std::chrono::seconds kLongWait(120);

// A latch that opens once and stays open, so it does not matter whether open or wait comes first.
// A wait gives up after kLongWait and returns false, which lets a hung thread fail the test
// instead of blocking it forever.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        // Notifying under the lock matters: the waiter often destroys the gate as soon as wait
        // returns, and it cannot return before this thread has let go of the mutex.
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kLongWait, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What a thread saw about itself while it ran.
struct Observed {
    size_t stackSize = 0;
    // Matches neither the joinable nor the detached constant, so a failed query in observe shows
    // up as a failed expectation.
    int detachState = -1;
    bool sigusr1Blocked = false;
    int runs = 0;
};

void observe(Observed& o) {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, not for those it was created with. The call
    // fills attr with resources of its own, hence the destroy once the values are copied.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &o.stackSize);
        pthread_attr_getdetachstate(&attr, &o.detachState);
        pthread_attr_destroy(&attr);
    }
    sigset_t mask;
    // With a null new set the first argument is ignored and the current mask is only read.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    o.sigusr1Blocked = sigismember(&mask, SIGUSR1) == 1;
    // A plain int is enough because the tests read it only after the gate or the join has ordered
    // the two threads.
    ++o.runs;
}

// Records what it saw, optionally waits for a gate, and says when it is gone.
class ProbeThread : public StdThread {
public:
    ProbeThread(unsigned stackSize, Termination* termination, Observed& observed, Gate& gone,
                Gate* release = nullptr, Gate* started = nullptr)
        : StdThread(stackSize, termination), observed_(observed), gone_(gone), release_(release),
          started_(started) {}
    // This runs before the base class destructor, so an open gate means that the deletion has
    // begun and that run is over, not that the base part is gone too.
    ~ProbeThread() override { gone_.open(); }
    void run() override {
        observe(observed_);
        // Opened before the wait for release, so a test that has seen started knows that the
        // thread is inside run and will stay there until it is released.
        if (started_ != nullptr) started_->open();
        if (release_ != nullptr) release_->wait();
    }

private:
    Observed& observed_;
    Gate& gone_;
    Gate* release_;
    Gate* started_;
};

// The new threads must find SIGUSR1 blocked although their creator does not.
class UnblockedSigusr1 {
public:
    UnblockedSigusr1() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        // A new thread inherits the mask of its creator. If SIGUSR1 were already blocked here, the
        // check would pass even if StdThread did nothing about it.
        pthread_sigmask(SIG_UNBLOCK, &set, &saved_);
    }
    ~UnblockedSigusr1() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// One way of starting a thread. The expected stack is a lower bound, not an exact size.
struct StartCase {
    const char* name;
    unsigned constructed;   // stack size given to the constructor
    unsigned started;       // stack size given to start_thread
    bool withTermination;
    size_t expectedStack;
};

// The size in force is the largest of the constructor's, start_thread's and the default of 131072.
// So 65536 with 262144 gives 262144, and 1048576 with 65536 stays 1048576.
TEST(StdThreadTest, StartsWithItsStackDetachStateAndSigusr1Blocked) {
    EXPECT_EQ(131072u, StdThread::defaultStackSize());
    // A thread may get a larger stack than asked for (the C library reuses
    // the stacks of ended threads, sanitizers raise small ones), never a
    // smaller one.
    const StartCase cases[] = {
        {"no size", 0, 0, false, 131072},
        {"64 KiB is raised to the default", 65536, 0, true, 131072},
        {"the default", 131072, 0, false, 131072},
        {"start_thread raises it", 65536, 262144, false, 262144},
        {"1 MiB", 1048576, 0, true, 1048576},
        {"start_thread does not lower it", 1048576, 65536, true, 1048576},
    };
    UnblockedSigusr1 unblocked;
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Observed observed;
        Gate gone;
        StdThread::Termination termination;
        // There is no matching delete, since the thread deletes its object when run ends. After
        // start_thread the pointer may already dangle and must not be used.
        StdThread* t = new ProbeThread(c.constructed, c.withTermination ? &termination : nullptr,
                                       observed, gone);
        t->start_thread(c.started);
        if (c.withTermination) {
            // Joins the thread and unties it, so the termination object can go out of scope at the
            // end of the pass.
            EXPECT_EQ(0, termination.wait());
        }
        // A detached thread has no join, so this gate is the only sign that it has finished with
        // observed. It must come before the reads below.
        ASSERT_TRUE(gone.wait());
        EXPECT_EQ(1, observed.runs);
        EXPECT_GE(observed.stackSize, c.expectedStack);
        EXPECT_EQ(c.withTermination ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED,
                  observed.detachState);
        EXPECT_TRUE(observed.sigusr1Blocked);
    }
}

TEST(StdThreadTest, TerminationWaitsForTheEndOfTheThread) {
    StdThread::Termination unused;
    // With no thread tied to it, wait has nothing to join and returns 0 at once.
    EXPECT_EQ(0, unused.wait());

    Observed observed;
    Gate gone, release;
    StdThread::Termination termination;
    // The constructor already ties the thread to the termination object. Until start_thread is
    // called, wait answers -1 instead of blocking.
    StdThread* t = new ProbeThread(0, &termination, observed, gone, &release);
    // Tied but not started.
    EXPECT_EQ(-1, termination.wait());
    t->start_thread(0);
    // Must precede the wait below: run is held at this gate, and the join would otherwise last
    // until the gate's own timeout.
    release.open();
    EXPECT_EQ(0, termination.wait());
    // The thread object was deleted before the join returned, and untied.
    ASSERT_TRUE(gone.wait());
    EXPECT_EQ(1, observed.runs);
    EXPECT_EQ(0, termination.wait());  // a second wait does not join again
    EXPECT_EQ(0, termination.wait());
}

TEST(StdThreadTest, TerminationObjectServesOneThreadAtATime) {
    Observed observed;
    Gate gone;
    StdThread::Termination termination;
    StdThread* first = new ProbeThread(0, &termination, observed, gone);
    Gate unusedGone;
    try {
        // The exception leaves the base class constructor, so the ProbeThread destructor does not
        // run and the memory is released by the new expression. This object therefore never opens
        // unusedGone.
        new ProbeThread(0, &termination, observed, unusedGone);
        ADD_FAILURE() << "no exception";
    } catch (const StdException& e) {
        EXPECT_STREQ("Termination object used for 2 threads", e.text());
        EXPECT_EQ(-1, e.status());
    }
    // A thread that is deleted without being started unties the object.
    delete first;
    ASSERT_TRUE(gone.wait());
    EXPECT_EQ(0, termination.wait());

    Gate gone2;
    StdThread* second = new ProbeThread(0, &termination, observed, gone2);
    // The answer -1 instead of 0 shows that the second thread is tied, so the object can be used
    // again after the first was deleted.
    EXPECT_EQ(-1, termination.wait());
    delete second;
}

TEST(StdThreadTest, SecondStartOfARunningThreadDoesNothing) {
    Observed observed;
    Gate gone, started, release;
    StdThread::Termination termination;
    StdThread* t = new ProbeThread(0, &termination, observed, gone, &release, &started);
    t->start_thread(0);
    // Without this wait the second start_thread might come before the thread has entered run.
    ASSERT_TRUE(started.wait());
    // The pointer is still valid here only because run is parked at the release gate. The larger
    // stack size has no effect and run is not entered again.
    t->start_thread(1048576);  // still alive: it waits for release
    release.open();
    EXPECT_EQ(0, termination.wait());
    ASSERT_TRUE(gone.wait());
    EXPECT_EQ(1, observed.runs);
}

// Threads whose run returns at once delete themselves while start_thread may
// still be running; the sanitizer builds catch any use of the object after that.
class CountingThread : public StdThread {
public:
    CountingThread(Termination* termination, std::atomic<int>& ended, std::mutex& m,
                   std::condition_variable& cv)
        : StdThread(0, termination), ended_(ended), mutex_(m), cv_(cv) {}
    ~CountingThread() override {
        // The count changes and the waiters are told under the mutex. The test waits with the same
        // mutex, so it cannot see the final count and destroy the condition variable while
        // notify_all is still at work.
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        cv_.notify_all();
    }
    void run() override {}

private:
    std::atomic<int>& ended_;
    std::mutex& mutex_;
    std::condition_variable& cv_;
};

TEST(StdThreadTest, ThreadsThatEndAtOnceDeleteThemselvesSafely) {
    constexpr int kThreads = 64;
    std::atomic<int> ended(0);
    std::mutex m;
    std::condition_variable cv;
    // Sized once and never grown, because the threads keep pointers to the elements.
    std::vector<StdThread::Termination> terminations(kThreads / 2);
    for (int i = 0; i < kThreads; ++i) {
        // Even threads are joinable and odd ones detached, 32 of each. Thread 6 gets
        // terminations[3], thread 7 gets none.
        StdThread::Termination* termination = i % 2 == 0 ? &terminations[i / 2] : nullptr;
        (new CountingThread(termination, ended, m, cv))->start_thread(0);
    }
    for (StdThread::Termination& termination : terminations) EXPECT_EQ(0, termination.wait());
    // The joins above cover only half of the threads. The detached ones can be awaited only
    // through the count, and they use m, cv and ended until their destructors are done.
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, kLongWait, [&] { return ended.load() == kThreads; }));
}

TEST(StdThreadTest, YieldAndCurrentThreadId) {
    StdThread::thread_yield();
    EXPECT_TRUE(pthread_equal(pthread_self(), StdThread::currentThreadId()));
}

// Tracing to standard error, for the death tests' messages.
void traceToStderr() {
    TraceImplementation::instance(new TraceWorker(EncodedString("stderr,ERROR", EncodedString::kUTF8)));
}

// Lets one of three kinds of exception escape from run: a StdException by value, a pointer to one,
// or an unrelated type.
class ThrowingThread : public StdThread {
public:
    explicit ThrowingThread(int kind) : StdThread(0, nullptr), kind_(kind) {}
    void run() override {
        // Static, so that the object behind the thrown pointer outlives the unwinding of run.
        static const StdException pointed("pointed_file.cpp", 31, "thrown by pointer");
        switch (kind_) {
            // throwException does not return, so control does not go on into the next case.
            case 0: StdException::throwException("thrower_file.cpp", 17, 5);
            case 1: throw &pointed;
            default: throw std::string("no internal error");
        }
    }

private:
    int kind_;
};

[[noreturn]] void runThrowingThread(int kind) {
    traceToStderr();
    (new ThrowingThread(kind))->start_thread(0);
    // The main thread must not end the process itself, or the exit code would not be the one set
    // by the failing thread. The loop is there because pause returns after a handled signal.
    for (;;) pause();
}

struct EscapeCase {
    const char* name;
    int kind;
    const char* expected;
};

TEST(StdThreadDeathTest, ExceptionEscapingRunEndsTheProcessWith99) {
    // For both forms of StdException the message names the place stored in the exception. Any
    // other type has no place to offer, so only the thread number follows.
    const EscapeCase cases[] = {
        {"StdException", 0, "ERROR: utilities/src/UNIX/UNIXStdThread\\([0-9]+\\): "
                            "Internal error at thrower_file\\.cpp\\(17\\) on thread [0-9-]+\\."},
        {"pointer to StdException", 1, "Internal error at pointed_file\\.cpp\\(31\\) on thread [0-9-]+\\."},
        {"anything else", 2, "ERROR: utilities/src/UNIX/UNIXStdThread\\([0-9]+\\): "
                             "Internal error on thread [0-9-]+\\."},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(runThrowingThread(c.kind), ::testing::ExitedWithCode(99), c.expected);
    }
}

// Writes to the given page from inside run. The volatile access keeps the compiler from dropping a
// store whose result nobody reads.
class FaultingThread : public StdThread {
public:
    explicit FaultingThread(volatile char* page) : StdThread(0, nullptr), page_(page) {}
    void run() override { page_[0] = 1; }

private:
    volatile char* page_;
};

TEST(StdThreadDeathTest, ASegmentationFaultInAThreadIsReportedAndExits99) {
    // A page that faults on any access.
    void* p = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not a null pointer.
    ASSERT_NE(MAP_FAILED, p);
    volatile char* page = static_cast<volatile char*>(p);
    // The child has the mapping too, since it was made before this statement. The fault happens
    // there, and the parent's page stays untouched until munmap.
    EXPECT_EXIT(
        {
            traceToStderr();
            (new FaultingThread(page))->start_thread(0);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(99),
        "Recieved signal SIGSEGV\\(11\\)\n at location 0x[0-9a-f]+, code=-?[0-9]+\\.\n"
        ".*---- Callback trace ----\n.*---- End callback trace ----\n");
    munmap(p, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

class CountingDemangler : public CUL_Demangler {
public:
    explicit CountingDemangler(int language) : language_(language) {}
    int demangle(int, const char*, ByteString&, ByteString&) override { return 0; }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return language_; }

private:
    int language_;
};

TEST(DemanglerListTest, IsOneProcessWideListInRegistrationOrder) {
    List<CUL_Demangler*>& list = CUL_Demangler::demanglerList();
    EXPECT_EQ(&list, &CUL_Demangler::demanglerList());
    // The list belongs to the whole process and may already hold entries, so the positions below
    // are counted from here. They are zero-based: the first one added is at before.
    const unsigned before = list.count();
    CountingDemangler c(1), cpp(2);
    list.append(&c);
    list.append(&cpp);
    List<CUL_Demangler*>& again = CUL_Demangler::demanglerList();
    ASSERT_EQ(before + 2, again.count());
    EXPECT_EQ(1, again[before]->language());
    EXPECT_EQ(2, again[before + 1]->language());
    // The higher position goes first, as removing the lower one would shift it. Both must go,
    // because the list would otherwise keep pointers to objects on this test's stack.
    again.remove(before + 1);
    again.remove(before);
}

}  // namespace
