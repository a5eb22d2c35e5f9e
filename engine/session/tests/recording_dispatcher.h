// RecordingDispatcher: a dispatcher that keeps the posted events instead of
// running them, for the session tests that count the replies a session posts.
// The console relay posts from its own thread: `take` and `post` hold a lock.
#ifndef ENGINE_SESSION_TESTS_RECORDING_DISPATCHER_H
#define ENGINE_SESSION_TESTS_RECORDING_DISPATCHER_H

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"
#include "foundation/event_dispatcher.h"

class RecordingDispatcher : public CUL_Dispatcher {
public:
    ~RecordingDispatcher() {
        for (CUL_Event* e : events) delete e;
    }
    void purge() override {}
    void post(CUL_Event& event) override {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(&event);
    }
    // The events posted so far, taken out of the list.
    std::vector<CUL_Event*> take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<CUL_Event*> taken;
        taken.swap(events);
        return taken;
    }
    bool onDispatchThread() const override { return true; }

    // The reply kinds posted for the session; fails on any other event.
    std::vector<int> replies(const DPLX_Session& session) const {
        std::vector<int> kinds;
        for (CUL_Event* e : events) {
            auto* reply = dynamic_cast<DPLX_ReplyEvent*>(e);
            EXPECT_NE(nullptr, reply);
            if (reply == nullptr) continue;
            EXPECT_EQ(&session, reply->session());
            kinds.push_back(reply->kind());
        }
        return kinds;
    }

    std::vector<CUL_Event*> events;
    std::mutex lock;
};

#endif
