/*
 * Connects the debugger with the processes of the machine: it lists candidates for attaching,
 * attaches to a process or starts a program, and sends each wait status to the process that owns
 * the pid. The constructor builds the traps that findSignal later searches. Routing rests on two
 * lists: pids_, filled by registerPid, and saved_, which holds stops that came before their pid
 * was registered. handleDebugEvent replays those after an event of a known pid. Attach and load
 * end either in a new process object or in load_failed on the handler.
 */
#include "engine/linux/linux_operating_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_throw_trap.h"
#include "foundation/char_string.h"
#include "foundation/environment.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/linux_operating_system";

// Message catalog numbers; the last three texts are joined to a signal's name in the constructor.
enum : int {
    kUnableToLoad = 164,
    kNoPermission = 166,
    kUnableToAttach = 169,
    kNoSuchProcess = 172,
    kNoMessageQueue = 271,
    kNoTerminal = 272,
    kNoShell = 273,
    kExecFailed = 275,
    kIsDirectory = 276,
    kNotFound = 277,
    kForkFailed = 278,
    kUserHandlerText = 340,
    kIgnoreHandlerText = 341,
    kDefaultHandlerText = 342,
};

// Both values ask for an ignore trap. They differ in the user-handler trap, which starts in state
// 2 with kBoth and in state 5 with kStops.
constexpr unsigned char kBoth = LINUX_OperatingSystem::SignalRow::kHasIgnoreTrap;
constexpr unsigned char kStops =
    LINUX_OperatingSystem::SignalRow::kHasIgnoreTrap | LINUX_OperatingSystem::SignalRow::kUserHandlerStops;

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

EncodedString decimal(long long value) { return utf8(std::to_string(value).c_str()); }

// The text of a catalog message in the engine's own locale.
EncodedString localText(int number) {
    return CUL_Message(number).getMessage(CUL_Message::LocalMessageServer::instance()->server());
}

// Copies by length, not up to the first zero byte.
std::string narrow(const EncodedString& text) {
    return std::string(static_cast<const char*>(text), text.length());
}

}  // namespace

// Columns are message number, signal, flags and an unused field. Signals 9 and 19 have no row; in
// Linux's common numbering they are SIGKILL and SIGSTOP, which a process can neither handle nor
// ignore. The row with signal 0 ends the constructor's loop, so it must stay last.
const LINUX_OperatingSystem::SignalRow LINUX_OperatingSystem::kSignalTable[] = {
    {279, 1, kBoth, 0},   {280, 2, kBoth, 0},   {281, 3, kBoth, 0},   {282, 4, kStops, 0},
    {283, 5, kBoth, 0},   {284, 6, kBoth, 0},   {285, 7, kStops, 0},  {286, 8, kStops, 0},
    {287, 10, kBoth, 0},  {288, 11, kStops, 0}, {289, 12, kBoth, 0},  {290, 13, kBoth, 0},
    {291, 14, kBoth, 0},  {292, 15, kBoth, 0},  {293, 16, kStops, 0}, {294, 17, kBoth, 0},
    {295, 18, kBoth, 0},  {296, 20, kBoth, 0},  {297, 21, kBoth, 0},  {298, 22, kBoth, 0},
    {299, 23, kStops, 0}, {300, 24, kBoth, 0},  {301, 25, kBoth, 0},  {302, 26, kBoth, 0},
    {303, 27, kBoth, 0},  {304, 28, kBoth, 0},  {305, 29, kBoth, 0},  {306, 30, kBoth, 0},
    {307, 31, kStops, 0}, {308, 32, kBoth, 0},  {309, 33, kBoth, 0},  {310, 34, kBoth, 0},
    {311, 35, kBoth, 0},  {312, 36, kBoth, 0},  {313, 37, kBoth, 0},  {314, 38, kBoth, 0},
    {315, 39, kBoth, 0},  {316, 40, kBoth, 0},  {317, 41, kBoth, 0},  {318, 42, kBoth, 0},
    {319, 43, kBoth, 0},  {320, 44, kBoth, 0},  {321, 45, kBoth, 0},  {322, 46, kBoth, 0},
    {323, 47, kBoth, 0},  {324, 48, kBoth, 0},  {325, 49, kBoth, 0},  {326, 50, kBoth, 0},
    {327, 51, kBoth, 0},  {328, 52, kBoth, 0},  {329, 53, kBoth, 0},  {330, 54, kBoth, 0},
    {331, 55, kBoth, 0},  {332, 56, kBoth, 0},  {333, 57, kBoth, 0},  {334, 58, kBoth, 0},
    {335, 59, kBoth, 0},  {336, 60, kBoth, 0},  {337, 61, kBoth, 0},  {338, 62, kBoth, 0},
    {339, 63, kBoth, 0},  {0, 0, 0, 0},
};

// findSignal tests for kSignalKind before it casts a trap down to Signal, so a trap of another
// class must not carry this kind.
Signal::Signal(int signal, int catchType, int defaultState, const CUL_Message& stopMessage)
    : Special_Trap(defaultState, signal, stopMessage, catchType, OperatingSystem::allStates(), kSignalKind) {}

LINUX_Process_ID::LINUX_Process_ID(int pid, int parentPid, int processGroup, const FileName& program)
    : DSL_Process_ID(decimal(pid), decimal(parentPid), program),
      pid_(pid), parentPid_(parentPid), processGroup_(processGroup), isThread_(0) {}

// The object is made on the first call and is not destroyed at exit, so references to it stay
// valid while other static objects are torn down. SIGRTMAX is evaluated at run time by the C
// library.
LINUX_OperatingSystem& LINUX_OperatingSystem::linuxInstance() {
    static LINUX_OperatingSystem* const object = new LINUX_OperatingSystem(SIGRTMAX);
    return *object;
}

// Appends seven fixed traps, then up to three for each signal row, and builds the table only when
// the list is complete. With a highest signal of 64 the 61 rows give 183 signal traps, 190 traps
// in all.
LINUX_OperatingSystem::LINUX_OperatingSystem(int highestSignal) {
    const List<int>& stopOrPass = OperatingSystem::stopOrPassStates();
    signals_.append(new LINUX_ThrowTrap());
    signals_.append(new Named_Function_Trap(CUL_Message(219), utf8("exit _exit"), utf8("libc.so*"), 2, stopOrPass,
                                            nullptr));
    // Since the C library took the thread library in, only libc.so exports
    // pthread_exit.
    signals_.append(new Named_Function_Trap(CUL_Message(215), utf8("pthread_exit"),
                                            utf8("libpthread.so* libc.so*"), 2, stopOrPass, nullptr));
    signals_.append(new LongjmpTrap());
    signals_.append(new Named_Function_Trap(CUL_Message(343), utf8("terminate"), utf8("libstdc++.so*"), 5,
                                            stopOrPass, nullptr));
    signals_.append(new Named_Function_Trap(CUL_Message(345), utf8("__cxa_call_unexpected"), utf8("libstdc++.so*"),
                                            5, stopOrPass, nullptr));
    signals_.append(new Named_Function_Trap(CUL_Message(344), utf8("__cxa_pure_virtual"), utf8("libstdc++.so*"), 5,
                                            stopOrPass, nullptr));
    const EncodedString separator = utf8(" / ");
    const EncodedString userHandler = localText(kUserHandlerText);
    const EncodedString ignoreHandler = localText(kIgnoreHandlerText);
    const EncodedString defaultHandler = localText(kDefaultHandlerText);
    for (const SignalRow* row = kSignalTable; row->signal != 0; ++row) {
        // Skips the row instead of ending the loop, so the table need not be sorted. A limit of 31
        // would drop the rows from 32 to 63.
        if (row->signal > highestSignal) continue;
        const EncodedString name = localText(static_cast<int>(row->message));
        // Signal 11 has the stop flag, so its user-handler trap starts in state 5; signal 2 lacks
        // it and starts in 2.
        const bool stops = (row->flags & SignalRow::kUserHandlerStops) != 0;
        signals_.append(new Signal(row->signal, kUserHandler, stops ? 5 : 2,
                                   CUL_Message(name + separator + userHandler)));
        // The ignore trap starts in state 2 whatever the stop flag says, while the default-action
        // trap below starts in 5.
        if ((row->flags & SignalRow::kHasIgnoreTrap) != 0)
            signals_.append(new Signal(row->signal, kIgnored, 2, CUL_Message(name + separator + ignoreHandler)));
        signals_.append(new Signal(row->signal, kDefaultAction, 5, CUL_Message(name + separator + defaultHandler)));
    }
    specialTrapTable_ = new Special_Trap_Table(signals_);
}

// Only the records are owned here; the processes and threads they point to are left alone.
LINUX_OperatingSystem::~LINUX_OperatingSystem() {
    for (PidRecord* record : pids_) delete record;
}

// Walks from the end, where the constructor put the signal traps. The kind is tested first because
// category and value hold a signal and a catch type only in traps of that kind. The result is null
// for a signal without a row or above the highest signal, so callers must check it.
Signal* LINUX_OperatingSystem::findSignal(int signal, SignalCatchType type) {
    for (unsigned i = signals_.count(); i-- > 0;) {
        Special_Trap* trap = signals_[i];
        if (trap->kind() != Special_Trap::kSignalKind) continue;
        if (trap->category() == signal && trap->value() == type) return static_cast<Signal*>(trap);
    }
    traceError(kSource, __LINE__, "Signal %d, catch type %d not found", signal, static_cast<int>(type));
    return nullptr;
}

// No trap is made on request, since the constructor has already built one for each supported
// signal and catch type; the result is null.
Special_Trap* LINUX_OperatingSystem::make_signal_trap(int, int) { return nullptr; }

void LINUX_OperatingSystem::make_environment() {
    UNIX_Environment* made = new UNIX_Environment();
    // Filled before it is stored in environment_, so the member does not point at an environment
    // still being loaded.
    made->loadProcessEnvironment();
    environment_ = made;
}

// Takes the base name and drops an extension that is a number above zero. An extension of ".12" is
// dropped; ".so" stays because of its letters, and ".0" because its value is 0.
CUL_File_Name LINUX_OperatingSystem::program_name(const CUL_File_Name& file) {
    CUL_File_Name base = file.base();
    const std::string extension = narrow(base.extension());
    if (extension.size() > 1) {
        unsigned long long number = 0;
        bool digits = true;
        // Starts at 1 to step over the dot.
        for (std::size_t i = 1; i < extension.size() && digits; ++i) {
            digits = extension[i] >= '0' && extension[i] <= '9';
            // Growth stops once the number reaches 0xFFFFFFFF, so a long run of digits cannot
            // overflow and wrap to 0. The later digits are still checked for being digits.
            if (digits && number < 0xFFFFFFFFull) number = number * 10 + static_cast<unsigned>(extension[i] - '0');
        }
        if (digits && number > 0) base.change_extension(EncodedString());
    }
    return base;
}

// Does not look for an existing record of the pid. If there are two, findPid returns the newer one
// because it searches from the end.
void LINUX_OperatingSystem::registerPid(LINUX_Process* process, int pid, LINUX_Thread* thread) {
    pids_.append(new PidRecord{pid, process, thread});
    addProcessOf(process);
}

// The pointer is good only until the record is forgotten; code that calls into a process must copy
// the record first.
LINUX_OperatingSystem::PidRecord* LINUX_OperatingSystem::findPid(int pid) {
    for (unsigned i = pids_.count(); i-- > 0;)
        if (pids_[i]->pid == pid) return pids_[i];
    return nullptr;
}

int LINUX_OperatingSystem::parentPid(int pid) {
    LINUX_DebugApi::ProcessStatus status;
    // A process whose status cannot be read, for instance because it has ended, is given parent 0.
    if (LINUX_DebugApi::instance().processStatus(pid, status) != 0) return 0;
    return static_cast<int>(status.parentPid);
}

// Goes backwards so that a removal does not shift entries still to be visited. The pid records
// decide what is dropped, so this must run while the records concerned still exist.
void LINUX_OperatingSystem::dropRegisteredStatuses() {
    for (unsigned i = saved_.count(); i-- > 0;)
        if (findPid(saved_[i].pid) != nullptr) saved_.remove(i);
}

void LINUX_OperatingSystem::forgetProcess(LINUX_Process* process) {
    for (unsigned i = pids_.count(); i-- > 0;) {
        if (i >= pids_.count() || pids_[i]->process != process) continue;
        // Must come before the removal: once the record is gone its saved stops would no longer
        // match, and they could later be replayed to another process that was given the same pid.
        dropRegisteredStatuses();
        delete pids_[i];
        pids_.remove(i);
    }
}

// Matches by thread pointer alone, so the process's records for its other threads stay.
void LINUX_OperatingSystem::forgetThread(LINUX_Thread* thread) {
    for (unsigned i = pids_.count(); i-- > 0;) {
        if (pids_[i]->thread != thread) continue;
        delete pids_[i];
        pids_.remove(i);
    }
    dropRegisteredStatuses();
}

// A status for a known pid is routed at once, a stop of an unknown pid is saved, and a termination
// of an unknown pid is dropped.
void LINUX_OperatingSystem::handleDebugEvent(int pid, int status, LINUX_DebugApi&) {
    if (PidRecord* record = findPid(pid)) {
        // A copy, because the process may forget this pid while it handles the status, which
        // deletes the record.
        const PidRecord target = *record;
        route(target, status, pid);
        // Handling the event may have registered new pids, so stops saved earlier may now have an
        // owner.
        if (saved_.count() > 0) {
            // A replay may make its process forget pids and so shorten the
            // list: look again from the end after each one.
            for (;;) {
                unsigned i = saved_.count();
                PidRecord* owner = nullptr;
                // Searches from the end, so among several stops with an owner the one saved last
                // is replayed first. Those still without an owner stay in the list.
                while (i-- > 0 && (owner = findPid(saved_[i].pid)) == nullptr) {
                }
                if (owner == nullptr) break;
                // Status and owner are copied and the entry removed before routing, so changes to
                // either list during the call do no harm and the status is not replayed twice.
                const SavedStatus replay = saved_[i];
                const PidRecord ownerRecord = *owner;
                saved_.remove(i);
                traceDSL(kSource, __LINE__, "Processing deferred status 0x%x for previously unknown process %d",
                         replay.status, replay.pid);
                route(ownerRecord, replay.status, replay.pid);
                if (saved_.count() == 0) traceDSL(kSource, __LINE__, "There are no more deferred status items");
            }
        }
    } else if ((status & 0xff) == 0x7f) {
        traceDSL(kSource, __LINE__, "Received status 0x%x for unknown process %d - status is saved", status, pid);
        saved_.append(SavedStatus{pid, status});
    } else {
        traceDSL(kSource, __LINE__, "Received termination status 0x%x for process %d - ignored", status, pid);
    }
    if (saved_.count() > 0)
        traceDSL(kSource, __LINE__, "There are %d status items that have been deferred",
                 static_cast<int>(saved_.count()));
}

// Works in three passes: filter the pids, mark entries that are really threads, then hand over the
// rest. The entries put in the list are newly allocated and are not deleted here. An early return
// leaves the list empty.
List<DSL_Process_ID*>& LINUX_OperatingSystem::active_pids(List<DSL_Process_ID*>& out, CUL_Api*) {
    traceENTRY(kSource, __LINE__, "Enter");
    out.removeAll();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    List<pid_t> pids;
    api.processList(pids);
    if (pids.count() == 0) {
        traceENTRY(kSource, __LINE__, "Exit");
        return out;
    }
    LINUX_DebugApi::ProcessStatus own;
    // Without our own process group the test below could not keep the debugger out of the list, so
    // nothing is offered.
    if (api.processStatus(CUL_Api::getpid(), own) != 0) {
        traceDSL(kSource, __LINE__, "Cannot get data on our own PID");
        traceENTRY(kSource, __LINE__, "Exit");
        return out;
    }
    const std::uint32_t user = static_cast<std::uint32_t>(api.getuid());
    List<LINUX_Process_ID*> found;
    List<EncodedString*> commands;
    for (pid_t pid : pids) {
        LINUX_DebugApi::ProcessStatus status;
        // A process can end between the listing and this query; it is passed over without a trace
        // line.
        if (api.processStatus(pid, status) != 0) continue;
        // Leaves out the debugger itself and whatever else runs in its group.
        if (status.processGroup == own.processGroup) {
            traceDSL(kSource, __LINE__, "Process %d cannot be debugged (our own process group)", static_cast<int>(pid));
            continue;
        }
        if (status.state == 'Z') {
            traceDSL(kSource, __LINE__, "Process %d cannot be debugged (zombie)", static_cast<int>(pid));
            continue;
        }
        if (status.state == 'T') {
            traceDSL(kSource, __LINE__, "Process %d already being traced", static_cast<int>(pid));
            continue;
        }
        if (status.userId != user) {
            traceDSL(kSource, __LINE__, "Process %d not our user", static_cast<int>(pid));
            continue;
        }
        const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            traceDSL(kSource, __LINE__,
                     "Process %d cannot be debugged because we can't get the command line (process died?)",
                     static_cast<int>(pid));
            continue;
        }
        char line[256];
        // One byte is kept back for the terminator. The kernel separates arguments with zero
        // bytes, so used as a string the line ends after the first: "/bin/sh", zero, "-c" counts
        // as "/bin/sh".
        ssize_t got = read(fd, line, 255);
        close(fd);
        if (got < 0) got = 0;
        line[got] = '\0';
        // Kernel threads have an empty command line and are dropped here, as is a process whose
        // read failed.
        if (line[0] == '\0') {
            traceDSL(kSource, __LINE__, "Process %d cannot be debugged because we can't get the command line",
                     static_cast<int>(pid));
            continue;
        }
        traceDSL(kSource, __LINE__, "Process %d, parent %d, can be debugged.  Command line = %s",
                 static_cast<int>(pid), static_cast<int>(status.parentPid), line);
        // The two lists grow together, so one index means the same process in both; the passes
        // below rely on it.
        found.append(new LINUX_Process_ID(static_cast<int>(pid), static_cast<int>(status.parentPid),
                                          static_cast<int>(status.processGroup), FileName(utf8(line))));
        commands.append(new EncodedString(utf8(line)));
    }
    // Entries that are threads of a thread library running threads as
    // processes: the child of another entry with its group and command line.
    for (bool changed = true; changed;) {
        changed = false;
        for (unsigned i = 0; i < found.count(); ++i) {
            // Only later entries are compared, so a child is recognised only if it stands after
            // its parent in the list.
            for (unsigned j = i + 1; j < found.count(); ++j) {
                if (found[j]->is_thread()) continue;
                if (found[j]->parent_number() == found[i]->pid_number() &&
                    found[j]->process_group() == found[i]->process_group() && *commands[j] == *commands[i]) {
                    found[j]->mark_thread();
                    changed = true;
                }
            }
        }
    }
    // Runs backwards so that removing an entry leaves the lower indexes of both lists in step.
    for (unsigned i = found.count(); i-- > 0;) {
        LINUX_Process_ID* entry = found[i];
        traceDSL(kSource, __LINE__, "Process %d.  Parent %d.  Group %d.  isThread = %d.  Command line \"%s\".",
                 entry->pid_number(), entry->parent_number(), entry->process_group(), entry->is_thread(),
                 narrow(*commands[i]).c_str());
        delete commands[i];
        if (entry->is_thread()) {
            delete entry;
            found.remove(i);
        }
    }
    // Ownership of the remaining entries passes to the caller's list, in the order in which they
    // were found.
    for (LINUX_Process_ID* entry : found) out.append(entry);
    traceENTRY(kSource, __LINE__, "Exit");
    return out;
}

void LINUX_OperatingSystem::failLoad(DSL_Load_Event_Handler& handler, const CUL_Message& message) {
    handler.load_failed(message);
}

void LINUX_OperatingSystem::attach(DSL_Load_Event_Handler& handler, int processId, const EncodedString&,
                                   const EncodedString&, int flag, CUL_Api*) {
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    const int rc = api.attach(processId);
    // Saved at once, because the tracing and message calls that follow may change errno.
    const int error = errno;
    traceDSL(kSource, __LINE__, "ptraceATTACH(%d) returned %d.  errno = %d", processId, rc, error);
    if (rc == -1) {
        const EncodedString pidText = decimal(processId);
        CUL_Message::printLocal(kUnableToAttach, CUL_Message::kToStderr | CUL_Message::kLineBefore, &pidText, nullptr);
        List<const EncodedString*> inserts;
        // The list holds the address of pidText, which must therefore outlive the building of the
        // message.
        inserts.append(&pidText);
        CUL_Message message(kUnableToAttach, inserts);
        CUL_Message second;
        // These two errors share one catalog text, which is also appended to the message for the
        // handler. The text of another error goes to stderr only.
        if (error == EPERM || error == ESRCH) {
            second = CUL_Message(kNoSuchProcess);
            message.suffix() = utf8("  ") + second.text();
        } else {
            second = CUL_Message(utf8(std::strerror(error)));
        }
        second.printLocal(CUL_Message::kToStderr | CUL_Message::kLineAfter);
        failLoad(handler, message);
        return;
    }
    // Looked up only after the attach has succeeded; 0 if the status cannot be read.
    const int parent = parentPid(processId);
    const EncodedString program = api.executableFile(processId);
    traceDSL(kSource, __LINE__, "Creating process pid = %d. Parent pid is %d; Process name is %s", processId, parent,
             narrow(program).c_str());
    makeAttachedProcess(processId, parent, CUL_File_Name(program), flag, handler);
}

// Checks the file, starts the program and creates its process object. A failure prints a heading
// that names the program, then the reason, and passes a message to the handler.
void LINUX_OperatingSystem::load(DSL_Load_Event_Handler& handler, const CUL_File_Name& program,
                                 const EncodedString& arguments, const void*, int flags,
                                 const EncodedString& workingDirectory, const CUL_Environment* environment,
                                 StdioPipes* pipes) {
    const EncodedString& name = program.text();
    const int before = CUL_Message::kToStderr | CUL_Message::kLineBefore;
    const int after = CUL_Message::kToStderr | CUL_Message::kLineAfter;
    CUL_Message failure;
    try {
        struct stat info;
        // The throw goes to the handler at the end of this method, so a failed stat of whatever
        // cause is reported as kNotFound. A StdException from the calls further down ends there
        // too.
        if (::stat(narrow(name).c_str(), &info) != 0) throw StdException(__FILE__, __LINE__, "The program was not found");
        // Tested before the execute bits, because a directory normally has those set and would
        // pass that test.
        if ((info.st_mode & S_IFMT) == S_IFDIR) {
            CUL_Message::printLocal(kUnableToLoad, before, &name, nullptr);
            failure = CUL_Message(kIsDirectory);
            failure.printLocal(after);
            failLoad(handler, failure);
            return;
        }
        // One execute bit of the three is enough: mode 0644 gives 0 and is refused, mode 0700
        // gives 0100 and goes on. Whether this user may run the file shows only when it is
        // started.
        if ((info.st_mode & 0111) == 0) {
            CUL_Message::printLocal(kUnableToLoad, before, &name, nullptr);
            CUL_Message::printLocal(kNoPermission, after, nullptr);
            failLoad(handler, CUL_Message(kExecFailed));
            // The handler is given kExecFailed, while the user sees kNoPermission on stderr.
            return;
        }
        traceDSL(kSource, __LINE__, "load_debuggee(%s)", narrow(name).c_str());
        LINUX_DebugApi& api = LINUX_DebugApi::instance();
        pid_t debuggee = 0;
        pid_t starter = 0;
        EncodedString insert;
        const int result = api.load_debuggee(program, arguments, debuggee, starter, insert, &workingDirectory,
                                             environment, flags, pipes);
        if (result == 0) {
            const int self = CUL_Api::getpid();
            traceDSL(kSource, __LINE__,
                     "load_debuggee() succeeded; debuggee pid = %d; parent pid = %d; shell PID = %d; name = %s",
                     static_cast<int>(debuggee), self, static_cast<int>(starter), narrow(name).c_str());
            // Bit 0 of flags is passed on inverted: flags 2 gives 1, flags 3 gives 0.
            makeLoadedProcess(debuggee, self, starter, program, (flags & 1) == 0 ? 1 : 0, handler);
            return;
        }
        CUL_Message::printLocal(kUnableToLoad, before, &name, nullptr);
        List<const EncodedString*> inserts;
        // The order matters to the texts that take inserts: first the string load_debuggee filled
        // in, then the program name.
        inserts.append(&insert);
        inserts.append(&name);
        switch (result) {
        case 1: failure = CUL_Message(kForkFailed); break;
        case 3: failure = CUL_Message(kNoShell, inserts); break;
        case 4: failure = CUL_Message(kNoTerminal, inserts); break;
        case 5: failure = CUL_Message(kNoMessageQueue); break;
        // Covers each other nonzero result, 2 among them.
        default: failure = CUL_Message(kExecFailed); break;
        }
        traceDSL(kSource, __LINE__, "Message %s", narrow(failure.text()).c_str());
        failure.printLocal(after);
        failLoad(handler, failure);
    } catch (const StdException&) {
        CUL_Message::printLocal(kUnableToLoad, before, &name, nullptr);
        failure = CUL_Message(kNotFound);
        failure.printLocal(after);
        traceDSL(kSource, __LINE__, "Exception - Message %s", narrow(failure.text()).c_str());
        failLoad(handler, failure);
    }
}
