// usl_call_stack_probe: the call-stack guest program. It starts a program
// through the language services' launcher, stops it once at an address and
// prints the thread's call stack as the evaluator's services see it, then
// lets it run to its end:
//   usl_call_stack_probe <program> <stop address>
// Lines, besides the program's own: "entry <k> base <frame base> sp <stack
// pointer> code <code address> count <count asked with frame k's context>
// scope <the name of the entry's scope, "?" without one, "-" without a
// scope>" for every frame, "completed", "removed <reason>", "failed ...",
// "timeout", "end".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/message.h"

namespace {

class Session : public USL_Launcher_Listener, public USL_Process_Handler {
public:
    explicit Session(unsigned long long stop) : stop_(stop) {}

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
        if (trap_ != nullptr && process_->threads().count() != 0) {
            USL_Thread& thread = *process_->threads()[0];
            if (thread.dsl_thread().location().address().value() == stop_) {
                print(thread);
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

    bool wait() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(120), [this] { return done_; });
    }

private:
    static void print(USL_Thread& thread) {
        LCCI_Call_Stack& stack = LCCI_Call_Stack::for_thread(thread);
        const unsigned frames = stack.count(nullptr);
        for (unsigned k = 0; k < frames; ++k) {
            const LCCI_Call_Stack_Entry* e = stack.entry(k, nullptr);
            LCC_Eval_Context_Info context(nullptr, nullptr, thread, static_cast<int>(k));
            const DSL_Absolute_Location* code = context.frame().code_location();
            const LCC_Scope* scope = e->context() != nullptr ? e->context()->scope() : nullptr;
            const char* name = scope == nullptr                                        ? "-"
                               : scope->name() != nullptr && *scope->name() != 0 ? scope->name()
                                                                                  : "?";
            std::printf("entry %u base 0x%llx sp 0x%llx code 0x%llx count %u scope %s\n", k,
                        e->first_address().value(), e->second_address().value(),
                        code != nullptr ? code->address().value() : 0ull, stack.count(&context), name);
        }
        std::fflush(stdout);
    }

    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
    }

    unsigned long long stop_;
    USL_Process* process_ = nullptr;
    User_Trap* trap_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: usl_call_stack_probe <program> <stop address>\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Session session(std::strtoull(argv[2], nullptr, 16));
    linux_guest::onDispatcher([&] {
        List<CUL_File_Name*> listed;
        USL_Launcher::load(session, EncodedString(argv[1], EncodedString::kUTF8), EncodedString(), nullptr, 0, listed,
                           nullptr);
    });
    const bool ended = session.wait();
    if (!ended) std::printf("timeout\n");
    linux_guest::onDispatcher([] {});
    std::printf("end\n");
    return ended ? 0 : 1;
}
