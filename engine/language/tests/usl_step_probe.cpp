// usl_step_probe: steps a real debuggee by source line through the language
// services in the test machine.
//   usl_step_probe <program>
// starts the program through the launcher (the real loader and starter),
// runs it to the body of main, then steps over, into the call, over the
// callee's prolog, over its current line and over to the end of main. It
// prints "started <n>" when the launcher hands the process over, then
// "<operation> <answer>" for each step and, at each stop, "stop <operation>
// <pc> <line>" (line 0 when the thread knows no single line there), and
// "ended" when the program is gone. The program's own output comes between.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/message.h"

namespace {

using linux_guest::kWait;
using linux_guest::onDispatcher;

// The session's part: hears the launcher and the process.
class Session : public USL_Launcher_Listener, public USL_Process_Handler {
public:
    void processCreated(USL_Process& process, int started) override {
        process.add_handler(*this);
        note([&] {
            process_ = &process;
            started_ = started;
        });
    }
    void launchFailed(int kind, const CUL_Message& message) override {
        const EncodedString& text = message.text();
        note([&] { failure_ = "kind " + std::to_string(kind) + ": " + std::string(static_cast<const char*>(text), text.length()); });
    }
    void thread_created(USL_Thread& thread) override {
        if (thread_ == nullptr) thread_ = &thread;
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        note([&] { ++stops_; });
    }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override {
        note([&] {
            removed_ = true;
            process_ = nullptr;
            thread_ = nullptr;
        });
    }

    // Waits for the launcher's answer and the first stop.
    bool started() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, kWait, [&] { return (process_ != nullptr && stops_ >= 1) || !failure_.empty(); });
        if (!failure_.empty()) std::printf("launch failed %s\n", failure_.c_str());
        if (process_ == nullptr) return false;
        std::printf("started %d\n", started_);
        return true;
    }
    // Runs the step on the dispatcher; when it started (started(answer)),
    // waits for the stop and prints it. False once the program is gone or
    // nothing started.
    bool step(const char* name, const std::function<int(USL_Thread&)>& run,
              const std::function<bool(int)>& began) {
        int before = 0, answer = -1;
        {
            std::lock_guard<std::mutex> hold(lock_);
            before = stops_;
        }
        onDispatcher([&] {
            if (thread_ != nullptr) answer = run(*thread_);
        });
        std::printf("%s %d\n", name, answer);
        if (!began(answer)) return false;
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, kWait, [&] { return stops_ > before || removed_; }) || removed_) return false;
        hold.unlock();
        unsigned long long pc = 0;
        int line = 0;
        onDispatcher([&] {
            if (thread_ == nullptr) return;
            DSL_Absolute_Location& here = thread_->dsl_thread().location();
            pc = here.address().value();
            std::unique_ptr<LCC_Expanded_Source_Location> position(thread_->line_at_frame(here));
            if (position != nullptr) line = position->line();
        });
        std::printf("stop %s 0x%llx %d\n", name, pc, line);
        lastLine_ = line;
        return true;
    }
    // Lets the program run to its end.
    bool finish() {
        for (int n = 0; n < 100; ++n) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (removed_) break;
            }
            int before = 0;
            {
                std::lock_guard<std::mutex> hold(lock_);
                before = stops_;
            }
            onDispatcher([&] {
                if (process_ != nullptr) process_->dsl_process().go();
            });
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait_for(hold, kWait, [&] { return stops_ > before || removed_; });
        }
        onDispatcher([] {});
        std::lock_guard<std::mutex> hold(lock_);
        return removed_;
    }
    void terminate() {
        onDispatcher([&] {
            if (process_ != nullptr) process_->dsl_process().terminate();
        });
    }
    int lastLine() const { return lastLine_; }

private:
    void note(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    USL_Process* process_ = nullptr;
    USL_Thread* thread_ = nullptr;
    int started_ = -1;
    int stops_ = 0;
    bool removed_ = false;
    std::string failure_;
    int lastLine_ = 0;
};

// A thread status: 0 started.
bool statusStarted(int answer) { return answer == 0; }

// Runs the thread to main's body: its go with the start location of every
// loaded copy of the main module.
int runToMain(USL_Thread& thread) {
    USL_Module* main = thread.process().main_module();
    if (main == nullptr) return -2;
    std::unique_ptr<CUL_Relocatable_Location> start(main->start_location(1));
    if (start == nullptr) return -3;
    List<DSL_Absolute_Location*> at;
    thread.process().absolute_locations(*start, at);
    const int answer = at.count() != 0 ? thread.dsl_thread().go(at) : -4;
    for (DSL_Absolute_Location* l : at) delete l;
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: usl_step_probe PROGRAM\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Session session;
    onDispatcher([&] {
        List<CUL_File_Name*> names;
        USL_Launcher::load(session, EncodedString(argv[1], EncodedString::kUTF8), EncodedString(), nullptr, 0,
                           names, nullptr);
    });
    if (!session.started()) return 1;
    bool on = session.step("run_to_main", runToMain, statusStarted) &&
              session.step("step_over", [](USL_Thread& t) { return t.step_over(); }, statusStarted) &&
              session.step("step_into", [](USL_Thread& t) { return t.step_into(); }, statusStarted) &&
              session.step("step_to_entry_body", [](USL_Thread& t) { return t.step_to_entry_body(0); },
                           [](int answer) { return answer == 1; }) &&
              session.step("step_current_line", [](USL_Thread& t) { return t.step_current_line(); }, statusStarted);
    // Over to the end of main: until the thread stands where no line is
    // known (main returned into the run-time library).
    for (int n = 0; on && n < 20 && session.lastLine() != 0; ++n)
        on = session.step("step_over", [](USL_Thread& t) { return t.step_over(); }, statusStarted);
    if (!session.finish()) {
        std::printf("no end\n");
        session.terminate();
        return 1;
    }
    std::printf("ended\n");
    return 0;
}
