// What the guest programs of the Linux process control share: the handler
// that hears a process's load, stops and end, and a way to run engine calls
// on the dispatcher thread, where the debuggee model lives.
#ifndef ENGINE_LINUX_TESTS_LINUX_GUEST_SESSION_H
#define ENGINE_LINUX_TESTS_LINUX_GUEST_SESSION_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "engine/debuggee/dsl_process.h"
#include "engine/linux/linux_ptrace.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"

namespace linux_guest {

constexpr auto kWait = std::chrono::seconds(60);

// What the handlers saw, shared with the test thread.
struct Observed {
    std::mutex lock;
    std::condition_variable changed;
    int loaded = 0;
    int stops = 0;
    int removed = -1;
    bool completed = false;
    std::string failure;
    DSL_Process* process = nullptr;

    template <class Condition>
    bool waitFor(Condition condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kWait, condition);
    }
    // Notifies under the lock: a waiter that sees the change may end and
    // take the condition variable with it.
    void note(const std::function<void()>& change) {
        std::lock_guard<std::mutex> hold(lock);
        change();
        changed.notify_all();
    }
};

class Handler : public DSL_Load_Event_Handler, public DSL_Process_Event_Handler {
public:
    explicit Handler(Observed& seen) : seen_(seen) {}
    void process_loaded(DSL_Process& process) override {
        process.add_process_event_handler(*this);
        seen_.note([&] {
            seen_.process = &process;
            ++seen_.loaded;
        });
    }
    void load_failed(const CUL_Message& message) override {
        const EncodedString& text = message.text();
        seen_.note([&] { seen_.failure.assign(static_cast<const char*>(text), text.length()); });
    }
    void process_stopped(const CUL_Message&, Process_Stop_Reason) override {
        seen_.note([&] { ++seen_.stops; });
    }
    // The program ended; the session model would remove the process now.
    void process_completed() override {
        seen_.note([&] { seen_.completed = true; });
    }
    void process_removed(Process_Remove_Reason reason) override {
        seen_.note([&] {
            seen_.removed = reason;
            seen_.process = nullptr;
        });
    }

private:
    Observed& seen_;
};

// Runs the work on the dispatcher thread and waits for it.
// The tracing thread and its SIGCHLD handler exist before the first
// request: an attach that does not wait would otherwise never hear of its
// stop.
inline void onDispatcher(const std::function<void()>& work) {
    LINUX_Ptrace::instance();
    struct Job : CUL_Event {
        const std::function<void()>& work;
        std::mutex& lock;
        std::condition_variable& done;
        bool& finished;
        Job(const std::function<void()>& w, std::mutex& l, std::condition_variable& d, bool& f)
            : work(w), lock(l), done(d), finished(f) {}
        void handle_it() override {
            work();
            std::lock_guard<std::mutex> hold(lock);
            finished = true;
            done.notify_all();
        }
    };
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    CUL_StandardDispatcher::instance()->post(*new Job(work, lock, done, finished));
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return finished; });
}

}  // namespace linux_guest

#endif
