/*
 * Starts or attaches to a debuggee through OperatingSystem and passes the resulting process to the
 * listener. The outcome comes back through process_loaded or load_failed. With no listed programs
 * the loaded process is handed over at once; otherwise processes collect in held_ until release
 * finds a match. The launcher deletes itself, so several methods may leave no object behind:
 * inCall_ tells load_failed to leave the deletion to load or attach, and busy_ holds it back while
 * a loop walks the held processes.
 */
#include "engine/language/usl_launcher.h"

#include <string>

#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/operating_system.h"
#include "engine/language/usl_process.h"
#include "foundation/char_string.h"
#include "foundation/file_system.h"
#include "foundation/message.h"

namespace {

constexpr int kUnableToLoad = 164;
constexpr int kProgramNotFound = 165;

// The text as wide text without the blanks at either end.
EncodedString stripBlanks(const EncodedString& text) {
    // Copying by length guarantees the terminating zero that c_str() hands on.
    const std::string bytes(static_cast<const char*>(text), text.length());
    CharString wide;
    wide.loadFrom(bytes.c_str(), EncodedString::kUTF8);
    // Only spaces go: " prog " becomes "prog", while a tab would stay.
    wide.stripLeading(L' ');
    wide.stripTrailing(L' ');
    return wide.encoded();
}

}  // namespace

USL_Launcher::USL_Launcher(USL_Launcher_Listener& listener, int attach)
    : attach_(attach), released_(0), inCall_(1), cancelled_(0), listener_(&listener) {}

USL_Launcher::~USL_Launcher() {
    for (CUL_File_Name* name : programs_) delete name;
}

USL_Launcher* USL_Launcher::load(USL_Launcher_Listener& listener, const EncodedString& program,
                                 const EncodedString& arguments, const void* opaque, int flags,
                                 List<CUL_File_Name*>& programs, StdioPipes* pipes) {
    auto* launcher = new USL_Launcher(listener, 0);
    // The launcher now owns the names and its destructor deletes them, so the caller's list is
    // emptied to leave one owner.
    launcher->programs_.appendItems(programs);
    programs.removeAll();
    const EncodedString name = stripBlanks(program);
    CUL_File_Name found;
    CUL_File_System::instance()->find_executable(found, CUL_File_Name(name));
    if (found.text().length() == 0) {
        CUL_Message::printLocal(kUnableToLoad, CUL_Message::kToStderr | CUL_Message::kLineBefore, &name, nullptr);
        CUL_Message::printLocal(kProgramNotFound, CUL_Message::kToStderr | CUL_Message::kLineAfter, nullptr);
        // inCall_ is still 1 here, so load_failed informs the listener and clears the flag without
        // deleting; the delete that follows is the only one.
        launcher->load_failed(CUL_Message());
        delete launcher;
        return nullptr;
    }
    CUL_File_System::instance()->set_executable_path(found);
    OperatingSystem::instance().load(*launcher, found, arguments, opaque, flags, EncodedString(), nullptr, pipes);
    return launcher->afterCall();
}

USL_Launcher* USL_Launcher::attach(USL_Launcher_Listener& listener, const EncodedString& processId,
                                   const EncodedString& text1, const EncodedString& text2, int flag, CUL_Api* api) {
    auto* launcher = new USL_Launcher(listener, 1);
    OperatingSystem::instance().attach(*launcher, processId, text1, text2, flag, api);
    return launcher->afterCall();
}

// A cleared inCall_ means that load_failed ran during the call and left the deletion to this
// method. Otherwise the flag is cleared now, and a later load_failed deletes the launcher itself.
USL_Launcher* USL_Launcher::afterCall() {
    if (inCall_ == 0) {
        delete this;
        return nullptr;
    }
    inCall_ = 0;
    return this;
}

void USL_Launcher::process_loaded(DSL_Process& process) {
    // Attaching also takes this path, as attach never fills programs_.
    if (programs_.count() == 0) {
        auto* made = new USL_Process(process, nullptr);
        listener_->processCreated(*made, attach_ == 0 ? 1 : 0);
        delete this;
        return;
    }
    hold(*new USL_Process(process, this));
}

void USL_Launcher::load_failed(const CUL_Message& message) {
    listener_->launchFailed(1, message);
    if (inCall_ != 0)
        inCall_ = 0;
    else
        delete this;
}

void USL_Launcher::hold(USL_Process& process) {
    if (cancelled_ != 0 || released_ != 0) {
        // Counted until it is gone, so that the launcher outlives every
        // process that carries it.
        held_.append(&process);
        if (cancelled_ != 0)
            process.dsl_process().terminate();
        else
            process.dsl_process().detach();
        return;
    }
    // The order of the tests matters: when release returns true the launcher is gone and released_
    // must not be read. A matched process whose launcher lives on is not held either, because
    // released_ is then 1.
    if (!release(process) && released_ == 0) held_.append(&process);
}

// The result can be dropped only because no member is used after the call.
void USL_Launcher::check(USL_Process& process) { release(process); }

bool USL_Launcher::release(USL_Process& process) {
    const CUL_File_Name& program = process.dsl_process().process_id().program();
    bool matches = false;
    for (unsigned i = programs_.count(); i-- > 0 && !matches;) matches = *programs_[i] == program;
    if (!matches) return false;
    // Set before the calls below, so that a process arriving during them is detached by hold and
    // finishIfDone reports no failure.
    released_ = 1;
    process.release_from_launcher();
    listener_->processCreated(process, 1);
    // A process that comes through check may already be held; it is taken out so that the loop
    // below does not detach it.
    for (unsigned i = held_.count(); i-- > 0;)
        if (held_[i] == &process) {
            held_.remove(i);
            break;
        }
    // A detach may take a process out of the list at once.
    ++busy_;
    // The loop walks a copy and looks each process up in held_ again, so one that process_gone has
    // removed meanwhile is not touched. busy_ keeps process_gone from deleting the launcher inside
    // the loop.
    const List<USL_Process*> others(held_);
    for (unsigned i = others.count(); i-- > 0;)
        if (held_.findItem(others[i]) != 0) others[i]->dsl_process().detach();
    --busy_;
    return finishIfDone();
}

void USL_Launcher::cancel() {
    cancelled_ = 1;
    ++busy_;
    const List<USL_Process*> held(held_);
    for (unsigned i = held.count(); i-- > 0;)
        if (held_.findItem(held[i]) != 0) held[i]->dsl_process().terminate();
    --busy_;
    // The copy tells whether anything was held at the start. If nothing was, the launcher stays,
    // since a process arriving later may still reach hold, which reads cancelled_.
    if (held.count() != 0) finishIfDone();
}

void USL_Launcher::process_gone(USL_Process& process) {
    for (unsigned i = held_.count(); i-- > 0;) {
        if (held_[i] != &process) continue;
        held_.remove(i);
        // May delete the launcher, so the return must follow directly. A process that is not in
        // the list changes nothing.
        finishIfDone();
        return;
    }
}

// Kind 3 is reported when the last held process goes without a handover, also after cancel.
// Callers must not touch any member once this returns true.
bool USL_Launcher::finishIfDone() {
    if (busy_ != 0 || held_.count() != 0) return false;
    if (released_ == 0) listener_->launchFailed(3, CUL_Message());
    delete this;
    return true;
}
