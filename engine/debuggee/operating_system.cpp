/*
 * Holds the live debuggee processes, with the special-trap table and the environment kept beside
 * them, and leaves starting and attaching to the platform's class. Attaching by text checks the
 * number and hands it to the numeric form. The environment is made on demand, but nothing here
 * makes the special-trap table, so the platform's class must set it before it is asked for.
 */
#include "engine/debuggee/operating_system.h"

#include <initializer_list>

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/special_trap.h"
#include "foundation/char_string.h"
#include "foundation/cul_exception.h"
#include "foundation/environment.h"
#include "foundation/message.h"

namespace {

constexpr int kNoTable = 999;
constexpr int kCannotAttach = 169;
constexpr int kBadProcessId = 173;
constexpr int kAttachFailed = 192;

List<int> stateSet(std::initializer_list<int> states) {
    List<int> set;
    for (int state : states) set.append(state);
    return set;
}

}  // namespace

const List<int>& OperatingSystem::passOnlyStates() {
    static const List<int> states = stateSet({2});
    return states;
}

const List<int>& OperatingSystem::allStates() {
    static const List<int> states = stateSet({2, 5, 3, 1, 0});
    return states;
}

const List<int>& OperatingSystem::stopOrPassStates() {
    static const List<int> states = stateSet({2, 5, 3});
    return states;
}

OperatingSystem::OperatingSystem()
    : name_("Unknown", EncodedString::kUTF8), specialTrapTable_(nullptr), environment_(nullptr) {}

OperatingSystem::~OperatingSystem() {
    while (processes_.count() > 0) {
        Process* process = processes_[processes_.count() - 1];
        // The process may leave the list during this call, so afterwards its pointer is only
        // compared. The table and the environment are deleted after the loop, when no process is
        // listed any more.
        process->process_removed(DSL_Process_Event_Handler::kTerminated);
        // A process that stays (it could not be removed) leaves the list here.
        if (processes_.count() > 0 && processes_[processes_.count() - 1] == process) processes_.remove(processes_.count() - 1);
    }
    delete specialTrapTable_;
    delete environment_;
}

void OperatingSystem::attach(DSL_Load_Event_Handler& handler, const EncodedString& processId,
                             const EncodedString& text1, const EncodedString& text2, int flag, CUL_Api* api) {
    unsigned int number = 0;
    // A text such as "12x" leads to two messages on standard error and one load_failed call, and
    // no attach is tried.
    if (!CharString().loadFrom(processId, EncodedString::kUTF8).asValue(number)) {
        CUL_Message::printLocal(kCannotAttach, CUL_Message::kToStderr, &processId, nullptr);
        CUL_Message::printLocal(kBadProcessId, CUL_Message::kToStderr, nullptr);
        handler.load_failed(CUL_Message(kAttachFailed));
        return;
    }
    attach(handler, static_cast<int>(number), text1, text2, flag, api);
}

CUL_Environment* OperatingSystem::environment() {
    // Null stands for not made yet; make_environment must set the pointer, or null is returned and
    // the next call tries again.
    if (environment_ == nullptr) make_environment();
    return environment_;
}

List<Special_Trap*>& OperatingSystem::signals() { return signals_; }

Special_Trap* OperatingSystem::make_signal_trap(int, int) { return nullptr; }

void OperatingSystem::reserved() {}

void OperatingSystem::add_process(Process* process) {
    // A second add of the same process does nothing, so one remove_process is enough to take it
    // out.
    if (processes_.findItem(process) == 0) processes_.append(process);
}

void OperatingSystem::remove_process(Process* process) {
    for (unsigned i = processes_.count(); i-- > 0;) {
        if (processes_[i] == process) {
            processes_.remove(i);
            return;
        }
    }
}

Special_Trap_Table& OperatingSystem::special_trap_table() {
    // Throwing here lets callers use the reference without a check.
    if (specialTrapTable_ == nullptr) throw CUL_Exception(StdException(__FILE__, __LINE__, kNoTable));
    return *specialTrapTable_;
}
