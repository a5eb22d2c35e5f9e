// Test helpers for the reader's background thread: waiting until the queued
// events have run, holding the thread at its closed gate, and counting
// lines of the thread's trace.
#ifndef SYMBOLS_TESTS_BACKGROUND_EVENTS_H
#define SYMBOLS_TESTS_BACKGROUND_EVENTS_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/event_semaphore.h"
#include "symbols/irdr_event_dispatcher.h"

namespace background_events {

class SignalEvent : public CUL_Event {
public:
    explicit SignalEvent(UNIX_Event_Semaphore& done) : done_(done) {}
    void handle_it() override { done_.post(); }

private:
    UNIX_Event_Semaphore& done_;
};

// Returns once everything queued before it at levels up to 4 has run; a
// failure when that takes longer than the given seconds.
inline void drain(IRDR_Event_Dispatcher* d, int seconds) {
    UNIX_Event_Semaphore done;
    d->post(*new SignalEvent(done), 4);
    ASSERT_EQ(0, done.wait(seconds, 0));
}

// Holds the thread at the closed gate with an event of its own, so that
// what is posted meanwhile queues up behind it.
class HeldThread {
public:
    explicit HeldThread(IRDR_Event_Dispatcher* d) : d_(d) {
        d_->block_increment();
        d_->post(*new SignalEvent(taken_), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // Opens the gate and waits until the queue has run, the thread's own
    // event included.
    void release(int drainSeconds) {
        d_->block_decrement();
        drain(d_, drainSeconds);
        EXPECT_EQ(0, taken_.wait(10, 0));
    }

private:
    IRDR_Event_Dispatcher* d_;
    UNIX_Event_Semaphore taken_;
};

// How often what stands in text.
inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace background_events

#endif
