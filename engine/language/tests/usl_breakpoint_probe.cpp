// usl_breakpoint_probe: breakpoints of the language services on a real
// debuggee that opens and closes a library, in the test machine.
//   usl_breakpoint_probe <program> <library file name>
// starts the program through the launcher, sets a temporary breakpoint at
// the program's dl_phase and a load breakpoint for the library, and lets
// the program run. At the first stop of the load breakpoint it sets a
// relocatable breakpoint at the library's dl_work. It prints:
//   "started <n>" when the launcher hands the process over;
//   "temporary 0x<address>" and "load <0|1>" for the first two breakpoints;
//   "work 0x<address>" when the relocatable breakpoint is made;
//   "module+ <file> 0x<load address>" and "module- <file>" as copies of the
//   program's libraries (files named lib*dl_*) come and go;
//   "<notice> <breakpoint>" for every breakpoint notice (hit, changed,
//   installed with " 0x<address>", deleted);
//   "stop 0x<pc> <state>" at every stop, with the relocatable breakpoint's
//   state (none, installed, waiting, suspended);
//   "ended" when the program is gone (its breakpoints removed before). The
// program's own output comes between.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/usl_breakpoint.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/message.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

using linux_guest::kWait;
using linux_guest::onDispatcher;

std::string text(const EncodedString& value) {
    return std::string(static_cast<const char*>(value), value.length());
}

std::string baseName(const CUL_File_Name& file) { return text(file.base().text()); }

// The code entry of the named function in the module, or null.
USL_Function_Entry* functionNamed(USL_Module& module, const char* name) {
    for (USL_Compiled_Unit* unit : module.compiled_units()) {
        if (unit == nullptr) continue;
        for (USL_Function_Entry* entry : unit->entries(true)) {
            const RDR_Link_Symbol& record = entry->reader_record();
            if (std::strcmp(record.name.text(), name) == 0 && record.section != nullptr &&
                (record.section->flags & RDR_Section::kCode) != 0)
                return entry;
        }
    }
    return nullptr;
}

// The module whose reader module's file has that base name, or null.
USL_Module* moduleNamed(USL_Process& process, const std::string& base) {
    for (unsigned i = process.modules().count(); i-- > 0;) {
        USL_Module* module = process.modules()[i];
        if (module != nullptr && module->loaded_copies().count() != 0 &&
            baseName(module->reader_module().name()) == base)
            return module;
    }
    return nullptr;
}

class Session : public USL_Launcher_Listener, public USL_Process_Handler, public USL_Breakpoint_Listener {
public:
    void processCreated(USL_Process& process, int started) override {
        process.add_handler(*this);
        note([&] {
            process_ = &process;
            started_ = started;
        });
    }
    void launchFailed(int kind, const CUL_Message& message) override {
        note([&] { failure_ = "kind " + std::to_string(kind) + ": " + text(message.text()); });
    }
    void thread_created(USL_Thread& thread) override {
        if (thread_ == nullptr) thread_ = &thread;
    }
    void module_loaded(USL_Module&, DSL_Loaded_Module& copy) override {
        const std::string base = baseName(copy.file_name());
        if (base.compare(0, 3, "lib") == 0 && base.find("dl_") != std::string::npos)
            std::printf("module+ %s 0x%llx\n", base.c_str(), copy.load_address().value());
    }
    void module_removed(USL_Module&, const DSL_Loaded_Module& copy) override {
        const std::string base = baseName(copy.file_name());
        if (base.compare(0, 3, "lib") == 0 && base.find("dl_") != std::string::npos)
            std::printf("module- %s\n", base.c_str());
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        note([&] { ++stops_; });
    }
    // The session's part: the process's breakpoints go with it.
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override {
        for (USL_Breakpoint* b : {static_cast<USL_Breakpoint*>(work_), load_, static_cast<USL_Breakpoint*>(temporary_)})
            if (b != nullptr && process_ != nullptr) process_->remove_breakpoint(b);
        note([&] {
            removed_ = true;
            process_ = nullptr;
            thread_ = nullptr;
        });
    }

    void changed(USL_Breakpoint& b) override { std::printf("changed %s\n", name(b)); }
    void hit(USL_Breakpoint& b) override {
        std::printf("hit %s\n", name(b));
        if (&b == load_) loadHit_ = true;
    }
    void installed(USL_Breakpoint& b) override {
        USL_Location_Breakpoint* at = b.as_location_breakpoint();
        if (at != nullptr && at->absolute_location() != nullptr)
            std::printf("installed %s 0x%llx\n", name(b), at->absolute_location()->address().value());
        else
            std::printf("installed %s\n", name(b));
    }
    void deleted(USL_Breakpoint& b) override {
        std::printf("deleted %s\n", name(b));
        if (&b == temporary_) temporary_ = nullptr;
        if (&b == load_) load_ = nullptr;
        if (&b == work_) work_ = nullptr;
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

    // The temporary breakpoint at the program's dl_phase for the first
    // thread, and the load breakpoint for the library.
    void setFirstBreakpoints(const std::string& library) {
        onDispatcher([&] {
            if (process_ == nullptr || thread_ == nullptr) return;
            USL_Module* program = process_->main_module();
            USL_Function_Entry* phase = program != nullptr ? functionNamed(*program, "dl_phase") : nullptr;
            List<DSL_Absolute_Location*> at;
            if (phase != nullptr) process_->absolute_locations(phase->location(), at);
            if (at.count() == 1) temporary_ = process_->add_temporary_breakpoint(*at[0], *thread_);
            if (temporary_ != nullptr) {
                temporary_->add_listener(*this);
                std::printf("temporary 0x%llx\n", at[0]->address().value());
            } else {
                std::printf("no temporary breakpoint\n");
            }
            for (DSL_Absolute_Location* l : at) delete l;
            load_ = process_->add_load_breakpoint(CUL_File_Name(EncodedString(library.c_str(), EncodedString::kUTF8)),
                                                  nullptr, nullptr);
            if (load_ != nullptr) load_->add_listener(*this);
            std::printf("load %d\n", load_ != nullptr ? 1 : 0);
        });
    }

    // Runs the process to its next stop and prints it; at the first stop of
    // the load breakpoint the relocatable breakpoint is made. False once
    // the program is gone or no stop came.
    bool cycle(const std::string& library) {
        int before = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            before = stops_;
        }
        loadHit_ = false;
        onDispatcher([&] {
            if (process_ != nullptr) process_->dsl_process().go();
        });
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, kWait, [&] { return stops_ > before || removed_; }) || removed_) return false;
        hold.unlock();
        onDispatcher([&] {
            if (thread_ == nullptr) return;
            std::printf("stop 0x%llx %s\n", thread_->dsl_thread().location().address().value(), workState());
            if (loadHit_ && work_ == nullptr && !workTried_) makeWork(library);
        });
        return true;
    }

    bool gone() {
        std::lock_guard<std::mutex> hold(lock_);
        return removed_;
    }
    void terminate() {
        onDispatcher([&] {
            if (process_ != nullptr) process_->dsl_process().terminate();
        });
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, kWait, [&] { return removed_; });
    }

private:
    void note(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            change();
        }
        changed_.notify_all();
    }

    const char* name(const USL_Breakpoint& b) const {
        if (&b == temporary_) return "temporary";
        if (&b == load_) return "load";
        if (&b == work_) return "work";
        return "unknown";
    }

    const char* workState() const {
        if (work_ == nullptr) return "none";
        if (work_->trap() != nullptr && work_->not_installed() == 0) return "installed";
        if (work_->trap() == nullptr && work_->suspended() != 0) return "suspended";
        if (work_->trap() == nullptr && work_->not_installed() != 0 && work_->absolute_location() == nullptr)
            return "waiting";
        return "inconsistent";
    }

    // The relocatable breakpoint at the start of the library's dl_work.
    void makeWork(const std::string& library) {
        workTried_ = true;
        USL_Module* module = moduleNamed(*process_, library);
        USL_Function_Entry* entry = module != nullptr ? functionNamed(*module, "dl_work") : nullptr;
        if (entry != nullptr)
            work_ = process_->add_location_breakpoint(entry->location(),
                                                      EncodedString("dl_work", EncodedString::kUTF8), nullptr);
        if (work_ == nullptr || work_->absolute_location() == nullptr) {
            std::printf("no work breakpoint\n");
            return;
        }
        work_->add_listener(*this);
        std::printf("work 0x%llx\n", work_->absolute_location()->address().value());
    }

    std::mutex lock_;
    std::condition_variable changed_;
    USL_Process* process_ = nullptr;
    USL_Thread* thread_ = nullptr;
    USL_Location_Breakpoint* temporary_ = nullptr;
    USL_Breakpoint* load_ = nullptr;
    USL_Location_Breakpoint* work_ = nullptr;
    bool loadHit_ = false;
    bool workTried_ = false;
    int started_ = -1;
    int stops_ = 0;
    bool removed_ = false;
    std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: usl_breakpoint_probe PROGRAM LIBRARY\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string library = argv[2];
    Session session;
    onDispatcher([&] {
        List<CUL_File_Name*> names;
        USL_Launcher::load(session, EncodedString(argv[1], EncodedString::kUTF8), EncodedString(), nullptr, 0,
                           names, nullptr);
    });
    if (!session.started()) return 1;
    session.setFirstBreakpoints(library);
    // The program stops a handful of times; one that never ends is cut off.
    for (int n = 0; n < 30 && session.cycle(library); ++n) {
    }
    // The dispatcher finishes what the program's end posted.
    onDispatcher([] {});
    if (!session.gone()) {
        std::printf("no end\n");
        session.terminate();
        return 1;
    }
    std::printf("ended\n");
    return 0;
}
