/*
 * Plants and tends two kinds of trap. When a module loads, its exported symbols are matched
 * against a fixed table of rows, and each match gets a trap whose condition is the row itself. A
 * thread that hits it runs the row's is_true, which sets a second trap at the return address and
 * hands that trap to the thread; the thread's restart code then picks system-call tracing while it
 * holds it. Both conditions answer false on every path. The records tie the first kind of trap to
 * its module, so that an unload can take the traps away.
 */
#include "engine/linux/linux_syscall_breakpoint.h"

#include <cstring>
#include <initializer_list>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_thread_ppc.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

constexpr unsigned kNames = 256;
// Numbers 209 to 255 are within kNames but have no entry in the list, so they end up as null and
// print as "<unknown/new>".
constexpr unsigned kLastNamed = 208;

// The PowerPC Linux names of the calls 1 to 208; null for numbers without one.
const char* const kSyscallNames[kLastNamed + 1] = {
    nullptr, "exit", "fork", "read", "write", "open", "close", "waitpid", "creat", "link", "unlink", "execve",
    "chdir", "time", "mknod", "chmod", "lchown", "break", "oldstat", "lseek", "getpid", "mount", "umount", "setuid",
    "getuid", "stime", "ptrace", "alarm", "oldfstat", "pause", "utime", "stty", "gtty", "access", "nice", "ftime",
    "sync", "kill", "rename", "mkdir", "rmdir", "dup", "pipe", "times", "prof", "brk", "setgid", "getgid", "signal",
    "geteuid", "getegid", "acct", "umount2", "lock", "ioctl", "fcntl", "mpx", "setpgid", "ulimit", "oldolduname",
    "umask", "chroot", "ustat", "dup2", "getppid", "getpgrp", "setsid", "sigaction", "sgetmask", "ssetmask",
    "setreuid", "setregid", "sigsuspend", "sigpending", "sethostname", "setrlimit", "getrlimit", "getrusage",
    "gettimeofday", "settimeofday", "getgroups", "setgroups", "select", "symlink", "oldlstat", "readlink", "uselib",
    "swapon", "reboot", "readdir", "mmap", "munmap", "truncate", "ftruncate", "fchmod", "fchown", "getpriority",
    "setpriority", "profil", "statfs", "fstatfs", "ioperm", "socketcall", "syslog", "setitimer", "getitimer", "stat",
    "lstat", "fstat", "olduname", "iopl", "vhangup", "idle", "vm86", "wait4", "swapoff", "sysinfo", "ipc", "fsync",
    "sigreturn", "clone", "setdomainname", "uname", "modify_ldt", "adjtimex", "mprotect", "sigprocmask",
    "create_module", "init_module", "delete_module", "get_kernel_syms", "quotactl", "getpgid", "fchdir", "bdflush",
    "sysfs", "personality", nullptr, "setfsuid", "setfsgid", "_llseek", "getdents", "_newselect", "flock", "msync",
    "readv", "writev", "getsid", "fdatasync", "_sysctl", "mlock", "munlock", "mlockall", "munlockall",
    "sched_setparam", "sched_getparam", "sched_setscheduler", "sched_getscheduler", "sched_yield",
    "sched_get_priority_max", "sched_get_priority_min", "sched_rr_get_interval", "nanosleep", "mremap", "setresuid",
    "getresuid", "query_module", "poll", "nfsservctl", "setresgid", "getresgid", "prctl", nullptr, "rt_sigaction",
    "rt_sigprocmask", "rt_sigpending", "rt_sigtimedwait", "rt_sigqueueinfo", "rt_sigsuspend", "pread", "pwrite",
    "chown", "getcwd", "capget", "capset", "sigaltstack", "sendfile", "getpmsg", "putpmsg", "vfork", "ugetrlimit",
    "readahead", "mmap2", "truncate64", "ftruncate64", "stat64", "lstat64", "fstat64", nullptr, nullptr, nullptr,
    nullptr, "getdents64", "pivot_root", "fcntl64", "madvise", "mincore", "gettid", "tkill"};

// "__NR_" and the name, or "<unknown/new>", for each number.
struct NameTable {
    char* names[kNames];
    NameTable() {
        for (unsigned n = 0; n < kNames; ++n) {
            const char* name = n <= kLastNamed ? kSyscallNames[n] : nullptr;
            if (name == nullptr) {
                names[n] = nullptr;
                continue;
            }
            const std::size_t length = std::strlen(name);
            // Six more bytes than the name: five for "__NR_" and one for the terminating zero, so
            // "fork" takes 10. The second copy takes length + 1 bytes to bring the terminator
            // along.
            names[n] = new char[length + 6];
            std::memcpy(names[n], "__NR_", 5);
            std::memcpy(names[n] + 5, name, length + 1);
        }
    }
};

// The PowerPC row: the return address is the link register.
class SyscallBreakpointCondPPC : public LINUX_SyscallBreakpointCond {
public:
    using LINUX_SyscallBreakpointCond::LINUX_SyscallBreakpointCond;
    std::uint64_t entry_return_address(LINUX_Thread& thread) override {
        // The cast is unchecked, so these rows may be used only in an engine whose threads are
        // LINUX_ThreadPPC objects.
        return static_cast<LINUX_ThreadPPC&>(thread).entry_return_address();
    }
};

struct Rows {
    // The constructor fills six exec rows and five others, 11 in all, which is kCount. Adding or
    // dropping a row means changing kCount too, because module_added walks exactly that many.
    LINUX_SyscallBreakpointCond* rows[LINUX_SyscallBreakpointCond::kCount];
    Rows() {
        unsigned i = 0;
        // The exec functions share call number 11, the index of "execve" in the name list.
        for (const char* name : {"execl", "execle", "execlp", "execv", "execve", "execvp"})
            rows[i++] = new SyscallBreakpointCondPPC(name, 11, 0);
        rows[i++] = new SyscallBreakpointCondPPC("fork", 2, 0);
        rows[i++] = new SyscallBreakpointCondPPC("vfork", 189, 0);
        rows[i++] = new SyscallBreakpointCondPPC("clone", 120, 0);
        // Call number 0 means that no single call is expected; the trace then prints "N/A".
        rows[i++] = new SyscallBreakpointCondPPC("pthread_create", 0, 0);
        // The prefix length 15 covers "pthread_create" and the "@", so a versioned symbol such as
        // "pthread_create@V1" matches whatever its version. The plain name fails here and is left
        // to the row before, so no symbol matches both.
        rows[i++] = new SyscallBreakpointCondPPC("pthread_create@", 0, 15);
    }
};

}  // namespace

const char* syscallName(unsigned number) {
    // Built at the first call and kept for good, so the returned pointers stay valid.
    static const NameTable* table = new NameTable();
    if (number >= kNames) return "<illegal>";
    const char* name = table->names[number];
    return name != nullptr ? name : "<unknown/new>";
}

// The name is kept as a pointer, not copied, so it must outlive the row; the table passes
// literals. Comparing 14 characters marks both pthread_create rows as thread creation.
LINUX_SyscallBreakpointCond::LINUX_SyscallBreakpointCond(const char* name, unsigned syscall, unsigned prefix)
    : name_(name),
      syscall_(syscall),
      prefix_(static_cast<unsigned char>(prefix)),
      threadCreation_(std::strncmp(name, "pthread_create", 14) == 0 ? 1 : 0) {}

LINUX_SyscallBreakpointCond::~LINUX_SyscallBreakpointCond() = default;

LINUX_SyscallBreakpointCond* const* LINUX_SyscallBreakpointCond::table() {
    static const Rows* rows = new Rows();
    return rows->rows;
}

bool LINUX_SyscallBreakpointCond::matches(const char* symbol) const {
    if (symbol == nullptr) return false;
    return prefix_ != 0 ? std::strncmp(symbol, name_, prefix_) == 0 : std::strcmp(symbol, name_) == 0;
}

bool LINUX_SyscallBreakpointCond::is_true(DSL_Thread& hit) {
    auto* thread = dynamic_cast<LINUX_Thread*>(&hit);
    // A thread of another kind cannot hold a reversion trap, so nothing is planted for it.
    if (thread == nullptr) return false;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Trap hit at at address 0x%llx for entry %s, expecting syscall %s",
             thread->current_address().value(), name_, syscall_ != 0 ? syscallName(syscall_) : "N/A");
    // A thread with a reversion trap not yet marked for removal keeps it. If one function of the
    // table calls another, the outer return address stays the one that ends the tracing.
    if (thread->reversionTrap() != nullptr && !thread->reversionMarked()) return false;
    const std::uint64_t returnAddress = entry_return_address(*thread);
    if (returnAddress == 0) return false;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Inserting SYSCALL reversion trap at location 0x%llx",
             static_cast<unsigned long long>(returnAddress));
    auto* condition = new SyscallReversionCond(*thread);
    User_Trap* trap = thread->linux_process().address_space().set_trap(Unsigned_Bits(returnAddress), condition);
    if (trap == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Failed to set reversion trap");
        // Without a trap there will be no trap_removed call to delete the condition, so it is
        // deleted here.
        delete condition;
        return false;
    }
    thread->setReversionTrap(trap, static_cast<int>(syscall_), threadCreation());
    // From here on the condition lives as long as the trap: this registration brings it the
    // trap_removed call in which it deletes itself.
    trap->add_handler(*condition);
    return false;
}

bool SyscallReversionCond::is_true(DSL_Thread& thread) {
    // Another thread may run through the same return address, so only the thread that planted the
    // trap is marked. The trap itself stays until that thread's next continuing restart.
    if (&thread == &thread_) thread_.markReversionForRemoval();
    return false;
}

void SyscallReversionCond::trap_removed(Trap_User& trap) {
    // The thread must drop its pointer before the condition goes; no member may be touched after
    // the delete.
    thread_.reversionTrapGone(trap);
    delete this;
}

LINUX_SyscallBreakpoint::LINUX_SyscallBreakpoint(LINUX_Process& process) : process_(process) {}

LINUX_SyscallBreakpoint::~LINUX_SyscallBreakpoint() = default;

bool LINUX_SyscallBreakpoint::planted(const DSL_Loaded_Module& module, const Unsigned_Bits& address,
                                      const LINUX_SyscallBreakpointCond& row) const {
    // The dynamic and the full symbol table may both name the function.
    for (unsigned i = records_.count(); i-- > 0;) {
        const Record& record = records_[i];
        // All three must agree: the same address may serve another row, and the same row may have
        // traps at several addresses.
        if (record.module == &module && record.trap->condition() == &row &&
            record.trap->location()->address() == address)
            return true;
    }
    return false;
}

void LINUX_SyscallBreakpoint::trap_removed(Trap_User& trap) {
    // Counting down keeps the indexes still to be visited valid after a removal.
    for (unsigned i = records_.count(); i-- > 0;)
        if (static_cast<Trap_User*>(records_[i].trap) == &trap) records_.remove(i);
}

void LINUX_SyscallBreakpoint::module_added(DSL_Loaded_Module& module) {
    const RDR_Module* reader = module.reader_module();
    const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
    if (executable == nullptr) return;
    // A 64-bit module's functions are descriptors in a data section (.opd).
    const bool descriptors = executable->is_64bit() != 0;
    LINUX_SyscallBreakpointCond* const* rows = LINUX_SyscallBreakpointCond::table();
    const List<const RDR_Export_Symbol*>& exports = executable->export_symbols();
    const char* file = module.file_name().text();
    for (unsigned e = exports.count(); e-- > 0;) {
        const RDR_Link_Symbol* symbol = exports[e]->linkSymbol;
        if (symbol == nullptr || symbol->section == nullptr) continue;
        const unsigned flags = symbol->section->flags;
        // In a 64-bit module a symbol in a data section is taken as a function descriptor, and
        // code_address is told so when it works out where the code is. In a 32-bit module data
        // symbols are skipped.
        const bool descriptor = descriptors && flags == RDR_Section::kData;
        if (flags != RDR_Section::kCode && !descriptor) continue;
        for (unsigned r = 0; r < LINUX_SyscallBreakpointCond::kCount; ++r) {
            LINUX_SyscallBreakpointCond& row = *rows[r];
            if (!row.matches(symbol->name)) continue;
            DSL_Loaded_Section* section = module.section(symbol->section->id);
            if (section == nullptr) continue;
            Unsigned_Bits address;
            if (!LINUX_Loaded_Module::code_address(*section, *symbol, descriptor, address)) continue;
            if (planted(module, address, row)) continue;
            // The row is shared by the traps of every module, so it must never be deleted along
            // with one of them.
            User_Trap* trap = process_.address_space().set_trap(address, &row);
            if (trap == nullptr) {
                traceError(__PRETTY_FUNCTION__, __LINE__,
                           "Failed when adding breakpoint at address 0x%llx for entry point %s in module %s",
                           address.value(), row.name(), file);
                continue;
            }
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "Adding breakpoint at address 0x%llx for entry point %s in module %s", address.value(),
                     row.name(), file);
            records_.append(Record{&module, trap});
            // Registering for the trap's removal keeps the records from holding a pointer to a
            // trap that has gone.
            trap->add_handler(*this);
        }
    }
}

void LINUX_SyscallBreakpoint::module_removed(const DSL_Loaded_Module& module) {
    for (unsigned i = records_.count(); i-- > 0;) {
        if (records_[i].module != &module) continue;
        User_Trap* trap = records_[i].trap;
        // The record goes before the trap does. Should the removal call back into trap_removed, it
        // finds no record left and the loop index stays right.
        records_.remove(i);
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing breakpoint at address 0x%llx from module %s",
                 trap->location()->address().value(), static_cast<const char*>(module.file_name().text()));
        process_.address_space().remove_trap(trap);
    }
}
