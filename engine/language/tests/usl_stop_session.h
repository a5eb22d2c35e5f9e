// The session of a guest probe: starts a program through the language
// services' launcher, stops it once at an address, hands the stopped
// thread to the probe and lets the program run to its end. Prints
// "completed", "removed <reason>", "failed ...", "timeout" and "end".
#ifndef ENGINE_LANGUAGE_TESTS_USL_STOP_SESSION_H
#define ENGINE_LANGUAGE_TESTS_USL_STOP_SESSION_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/message.h"

namespace usl_guest {

// Couples launcher and process callbacks to a caller that blocks in run. A created process gets
// the trap before anything else is asked of it, and each later stop either hands over the thread
// or simply resumes. A failed launch and the removal of the process both end in finish, which
// releases run. Only done_ is shared under the lock; the callbacks use process_ and trap_ without
// it.
class Stop_Session : public USL_Launcher_Listener, public USL_Process_Handler {
public:
    Stop_Session(unsigned long long stop, std::function<void(USL_Thread&)> atStop)
        : stop_(stop), atStop_(std::move(atStop)) {}

    void processCreated(USL_Process& process, int) override {
        process_ = &process;
        process.add_handler(*this);
        trap_ = process.dsl_process().address_space().set_trap(Unsigned_Bits(stop_), nullptr);
        if (trap_ == nullptr) std::printf("no breakpoint at 0x%llx\n", stop_);
    }
    void launchFailed(int kind, const CUL_Message& message) override {
        std::printf("failed %d %s\n", kind,
                    std::string(static_cast<const char*>(message.text()), message.text().length()).c_str());
        finish();
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        // A null trap_ means that the trap was refused or has already served, so such stops go
        // straight on to the resume below.
        if (trap_ != nullptr && process_->threads().count() != 0) {
            USL_Thread& thread = *process_->threads()[0];
            // A stop elsewhere leaves the trap in place for a later one. Only the first thread in
            // the list is compared.
            if (thread.dsl_thread().location().address().value() == stop_) {
                atStop_(thread);
                std::fflush(stdout);
                // Removing the trap and clearing trap_ before the resume keeps atStop_ from being
                // called again when the address is reached a second time.
                process_->dsl_process().address_space().remove_trap(trap_);
                trap_ = nullptr;
            }
        }
        process_->dsl_process().go();
    }
    void process_completed() override { std::printf("completed\n"); }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason reason) override {
        std::printf("removed %d\n", static_cast<int>(reason));
        process_->remove_handler(*this);
        process_ = nullptr;
        finish();
    }

    // Launches the program and waits for its end (at most two minutes);
    // the probe's exit code.
    int run(const char* program) {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        linux_guest::onDispatcher([&] {
            List<CUL_File_Name*> listed;
            USL_Launcher::load(*this, EncodedString(program, EncodedString::kUTF8), EncodedString(), nullptr, 0,
                               listed, nullptr);
        });
        bool ended = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // The predicate covers a finish that came before the wait as well as spurious wakeups.
            // After 120 seconds without done_ it yields false, and run returns 1; a failed launch
            // also sets done_, so it returns 0.
            ended = changed_.wait_for(hold, std::chrono::seconds(120), [this] { return done_; });
        }
        if (!ended) std::printf("timeout\n");
        linux_guest::onDispatcher([] {});
        std::printf("end\n");
        return ended ? 0 : 1;
    }

private:
    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Set under the lock, so the waiter cannot miss the change between testing done_ and
            // going to sleep.
            done_ = true;
        }
        changed_.notify_all();
    }

    unsigned long long stop_;
    std::function<void(USL_Thread&)> atStop_;
    USL_Process* process_ = nullptr;
    User_Trap* trap_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace usl_guest

#endif
