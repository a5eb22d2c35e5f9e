// usl_launch_probe: the launcher's guest program. It starts a program (and
// waits for the listed ones) or attaches to a process through the language
// services' launcher, lets the debuggee run and prints what the launcher's
// listener and the process's handler hear:
//   usl_launch_probe load "<program> [<arguments>]" [<listed program> ...]
//   usl_launch_probe attach <program>   (runs "<program> wait", attaches to
//                                        it, detaches and kills it)
// Lines: "created <pid> started <n> program <base name>", "completed",
// "removed <reason>", "failed <kind> <message>", "timeout", "end".
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/debuggee/dsl_process_id.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_process.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"

namespace {

std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

class Session : public USL_Launcher_Listener, public USL_Process_Handler {
public:
    explicit Session(bool attach) : attach_(attach) {}

    void processCreated(USL_Process& process, int started) override {
        DSL_Process_ID& id = process.dsl_process().process_id();
        std::printf("created %s started %d program %s\n", text(id.pid()).c_str(), started,
                    text(id.program().base().text()).c_str());
        process_ = &process;
        process.add_handler(*this);
        if (!attach_) return;
        // An attached process is given back, after this notice.
        struct Detach : CUL_Event {
            explicit Detach(USL_Process& p) : process(p) {}
            void handle_it() override { process.dsl_process().detach(); }
            USL_Process& process;
        };
        CUL_StandardDispatcher::instance()->post(*new Detach(process));
    }
    void launchFailed(int kind, const CUL_Message& message) override {
        std::printf("failed %d %s\n", kind, text(message.text()).c_str());
        finish();
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        if (!attach_) process_->dsl_process().go();
    }
    void process_completed() override { std::printf("completed\n"); }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason reason) override {
        std::printf("removed %d\n", static_cast<int>(reason));
        process_->remove_handler(*this);
        process_ = nullptr;
        finish();
    }

    bool wait() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(120), [this] { return done_; });
    }

private:
    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
    }

    bool attach_;
    USL_Process* process_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

int usage() {
    std::fprintf(stderr, "usage: usl_launch_probe load <program> [<listed program> ...] | attach <program>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool attach = std::strcmp(argv[1], "attach") == 0;
    if (!attach && std::strcmp(argv[1], "load") != 0) return usage();
    Session session(attach);
    pid_t running = 0;
    if (attach) {
        running = fork();
        if (running == 0) {
            execl(argv[2], argv[2], "wait", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    linux_guest::onDispatcher([&] {
        if (attach) {
            const std::string pid = std::to_string(running);
            USL_Launcher::attach(session, EncodedString(pid.c_str(), EncodedString::kUTF8), EncodedString(),
                                 EncodedString(), 0, nullptr);
            return;
        }
        // The program's arguments follow its name in the same word.
        const std::string word = argv[2];
        const std::size_t blank = word.find(' ');
        const std::string program = word.substr(0, blank);
        const std::string arguments = blank == std::string::npos ? "" : word.substr(blank + 1);
        List<CUL_File_Name*> listed;
        for (int i = 3; i < argc; ++i) listed.append(new CUL_File_Name(EncodedString(argv[i], EncodedString::kUTF8)));
        USL_Launcher::load(session, EncodedString(program.c_str(), EncodedString::kUTF8),
                           EncodedString(arguments.c_str(), EncodedString::kUTF8), nullptr, 0, listed, nullptr);
    });
    const bool ended = session.wait();
    if (!ended) std::printf("timeout\n");
    linux_guest::onDispatcher([] {});
    if (running > 0) kill(running, SIGKILL);
    std::printf("end\n");
    return ended ? 0 : 1;
}
