// Fork, exec, clone and thread-creation tracking over the debug API that
// touches no kernel (linux_fake_api.h): the breakpoints planted in a
// module's exported functions (64-bit ones through their descriptors), the
// reversion trap, and what the thread does at the entry and the exit of
// each system call, with the registers of the fake user area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_syscall_breakpoint.h"
#include "engine/linux/linux_thread_ppc.h"
#include "engine/linux/tests/linux_fake_api.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/debugger_settings.h"
#include "testing/test_support.h"

namespace {

using linux_fake::Api;

constexpr int kPid = 5151;
constexpr unsigned long long kLoad = 0x0FF00000;
constexpr unsigned long long kText = kLoad + 0x1000;  // .text of the library, 0x1000 bytes
constexpr unsigned long long kOpd = kLoad + 0x8000;   // .opd of the 64-bit library
constexpr unsigned long long kData = kLoad + 0x9000;  // .data
const std::vector<unsigned char> kTrapWord{0x7C, 0x91, 0x88, 0x08};

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

void setFollowParent(bool on) {
    DebuggerSettings::instance()->setNamedSetting(L"ALWAYS_FOLLOW_PARENT", utf8(on ? "YES" : "NO"));
}

// An attached process whose first thread is stopped, with a main program
// of the width asked for and its memory: code words, a stack, descriptors.
struct Debuggee {
    explicit Debuggee(bool wide) : wide(wide), w(wide ? 8 : 4), main("/fake/program", wide) {
        api.map(kText, std::vector<unsigned char>(0x1000, 0x60));
        api.map(kOpd, std::vector<unsigned char>(0x100, 0));
        api.map(kData, std::vector<unsigned char>(0x100, 0));
        api.map(0x7FFF0000, std::vector<unsigned char>(0x1000, 0));
        process = new LINUX_ProcessPPC(kPid, 1, CUL_File_Name(utf8("program")), 1, api, handler);
        process->linux_space().add_module(
            new LINUX_Loaded_Module(process->linux_space(), RDR_Module_Reference(&main), 0));
        process->setStopped(false);
        put(1, 0x7FFF0800);  // the stack pointer
        put(32, kText + 0x40);  // the instruction address
    }
    ~Debuggee() {
        // What the thread posted runs first.
        linux_guest::onDispatcher([] {});
        for (LINUX_Process* child : children) delete child;
        delete process;
    }
    LINUX_ThreadPPC& thread() { return *static_cast<LINUX_ThreadPPC*>(process->firstThread()); }
    // A user-area word of the first thread (index in words; CR is index 38).
    void put(unsigned index, unsigned long long value) {
        api.putWord(kPid, index * w, w, value);
        thread().registers().invalidateCache();
    }
    unsigned long long word(unsigned index) { return api.word(kPid, index * w, w); }
    // The thread stopped at a system-call entry or exit.
    void atSyscall(unsigned number) {
        thread().setIsStopped(1);
        thread().setInSyscall(true);
        put(0, number);
    }
    void exitWith(unsigned long long rv, bool failed) {
        thread().setIsStopped(1);
        thread().setInSyscall(true);
        put(3, rv);
        put(38, failed ? 0x10000000 : 0x20000000);
    }
    // The library module, placed and told to the process.
    LINUX_Loaded_Module& addLibrary(toy::Fake_Module& lib) {
        auto* module = new LINUX_Loaded_Module(process->linux_space(), RDR_Module_Reference(&lib), kLoad);
        process->linux_space().add_module(module);
        process->module_added(*module);
        return *module;
    }
    // The addresses of the system-call breakpoints, with their rows.
    std::vector<std::pair<unsigned long long, std::string>> breakpoints() {
        std::vector<std::pair<unsigned long long, std::string>> out;
        const List<User_Trap*>& traps = process->trap_manager().user_traps();
        for (unsigned i = 0; i < traps.count(); ++i)
            if (auto* row = dynamic_cast<LINUX_SyscallBreakpointCond*>(traps[i]->condition()))
                out.emplace_back(traps[i]->location()->address().value(), row->name());
        return out;
    }
    // The thread's requests since the mark.
    std::vector<std::string> requestsSince(std::size_t mark) {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < api.requests.size(); ++i) out.push_back(api.requests[i].name);
        return out;
    }

    bool wide;
    unsigned w;
    Api api;
    linux_fake::LoadHandler handler;
    toy::Fake_Module main;
    LINUX_ProcessPPC* process;
    std::vector<LINUX_Process*> children;
};

TEST(LinuxSyscallNames, TableEdges) {
    const std::vector<std::pair<unsigned, std::string>> rows = {
        {1, "__NR_exit"}, {2, "__NR_fork"}, {11, "__NR_execve"}, {120, "__NR_clone"}, {136, "__NR_personality"},
        {138, "__NR_setfsuid"}, {171, "__NR_prctl"}, {173, "__NR_rt_sigaction"}, {189, "__NR_vfork"},
        {197, "__NR_fstat64"}, {202, "__NR_getdents64"}, {208, "__NR_tkill"}, {0, "<unknown/new>"},
        {137, "<unknown/new>"}, {172, "<unknown/new>"}, {198, "<unknown/new>"}, {201, "<unknown/new>"},
        {209, "<unknown/new>"}, {255, "<unknown/new>"}, {256, "<illegal>"}, {258, "<illegal>"}, {300, "<illegal>"}};
    for (const auto& row : rows) EXPECT_EQ(syscallName(row.first), row.second) << row.first;
}

TEST(LinuxSyscallBreakpoints, TableRowsAndNameMatching) {
    LINUX_SyscallBreakpointCond* const* rows = LINUX_SyscallBreakpointCond::table();
    const char* names[] = {"execl", "execle", "execlp", "execv",          "execve",         "execvp",
                           "fork",  "vfork",  "clone",  "pthread_create", "pthread_create@"};
    const unsigned numbers[] = {11, 11, 11, 11, 11, 11, 2, 189, 120, 0, 0};
    for (unsigned i = 0; i < LINUX_SyscallBreakpointCond::kCount; ++i) {
        EXPECT_STREQ(rows[i]->name(), names[i]);
        EXPECT_EQ(rows[i]->syscall(), numbers[i]) << names[i];
        EXPECT_EQ(rows[i]->threadCreation(), i >= 9) << names[i];
    }
    EXPECT_EQ(rows[10]->prefix(), 15u);
    EXPECT_TRUE(rows[10]->matches("pthread_create@@GLIBC_2.34"));
    EXPECT_TRUE(rows[10]->matches("pthread_create@GLIBC_2.1"));
    EXPECT_FALSE(rows[10]->matches("pthread_create"));
    EXPECT_FALSE(rows[9]->matches("pthread_create@GLIBC_2.1"));
    EXPECT_FALSE(rows[6]->matches("fork2"));
    EXPECT_FALSE(rows[6]->matches("__fork"));
}

// A 32-bit library's functions get a trap at their code; a 64-bit one's at
// the code address of their descriptor in .opd: the file's link-time word
// plus the load bias (memory still holds the unrelocated word when a
// library arrives). A name in a data section of a 32-bit module, a symbol
// without a section and a 64-bit data object whose first word is not code
// get none; the module's removal takes them all away.
TEST(LinuxSyscallBreakpoints, PlantedInCodeAndThroughDescriptors) {
    testing_support::TempDir dir;
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        // The library's file; every fake section starts at its offset 0.
        std::string file(0x100, '\0');
        toy::Fake_Module lib(dir / "libc.so.6", wide);
        lib.section(1, ".text", 0x1000, 0x1000, RDR_Section::kCode);
        lib.section(2, ".opd", 0x8000, 0x100, RDR_Section::kData);
        lib.section(3, ".data", 0x9000, 0x100, RDR_Section::kData);
        std::vector<std::pair<unsigned long long, std::string>> expected;
        if (!wide) {
            lib.symbol("fork", 1, 0x100, true);
            lib.symbol("pthread_create", 1, 0x200, true);
            lib.symbol("pthread_create@@GLIBC_2.34", 1, 0x200, true);
            lib.symbol("pthread_create@GLIBC_2.1", 1, 0x280, true);
            lib.symbol("execve", 1, 0x300, true);
            lib.symbol("execve", 1, 0x300, true);  // the dynamic and the full table
            lib.symbol("clone", 3, 0x10, true);
            lib.symbol("vfork", -1, 0x10, true);
            expected = {{kText + 0x300, "execve"},
                        {kText + 0x280, "pthread_create@"},
                        {kText + 0x200, "pthread_create@"},
                        {kText + 0x200, "pthread_create"},
                        {kText + 0x100, "fork"}};
        } else {
            auto descriptor = [&](unsigned offset, unsigned long long code) {
                std::vector<unsigned char> bytes(8);
                target_bytes::writeU64(bytes.data(), code - kLoad);
                d.api.map(kOpd + offset, bytes);
                file.replace(offset, 8, reinterpret_cast<const char*>(bytes.data()), 8);
            };
            lib.symbol("fork", 2, 0x18, true);
            descriptor(0x18, kText + 0x100);
            lib.symbol("clone", 2, 0x30, true);
            descriptor(0x30, kText + 0x400);
            lib.symbol("vfork", 3, 0x20, true);  // a data object: its first word is data
            std::vector<unsigned char> bytes(8);
            target_bytes::writeU64(bytes.data(), kData + 0x40 - kLoad);
            d.api.map(kData + 0x20, bytes);
            file.replace(0x20, 8, reinterpret_cast<const char*>(bytes.data()), 8);
            lib.symbol("execv", 2, 0x48, true);  // its descriptor points nowhere
            descriptor(0x48, 0x50000000);
            expected = {{kText + 0x400, "clone"}, {kText + 0x100, "fork"}};
        }
        dir.file("libc.so.6", file);
        LINUX_Loaded_Module& module = d.addLibrary(lib);
        EXPECT_EQ(d.breakpoints(), expected) << wide;
        for (const auto& at : expected) EXPECT_EQ(d.api.bytes(at.first, 4), kTrapWord) << std::hex << at.first;
        d.process->linux_space().remove_module(&module);
        EXPECT_TRUE(d.breakpoints().empty());
        for (const auto& at : expected)
            EXPECT_EQ(d.api.bytes(at.first, 4), (std::vector<unsigned char>(4, 0x60))) << std::hex << at.first;
    }
}

// A hit plants one reversion trap at the link register, records the stack
// pointer and makes restarts trace system calls; a second hit plants no
// second one; the thread's own hit of the reversion trap marks it, and the
// next restart removes it and continues plainly.
TEST(LinuxSyscallBreakpoints, ReversionTrapLifecycle) {
    Debuggee d(false);
    LINUX_ThreadPPC& thread = d.thread();
    d.put(36, kText + 0x800);  // LR
    LINUX_SyscallBreakpointCond& execvp = *LINUX_SyscallBreakpointCond::table()[5];
    LINUX_SyscallBreakpointCond& execve = *LINUX_SyscallBreakpointCond::table()[4];
    EXPECT_FALSE(execvp.is_true(thread));
    User_Trap* reversion = thread.reversionTrap();
    ASSERT_NE(reversion, nullptr);
    EXPECT_EQ(reversion->location()->address().value(), kText + 0x800);
    EXPECT_EQ(d.api.bytes(kText + 0x800, 4), kTrapWord);
    d.put(36, kText + 0x900);
    EXPECT_FALSE(execve.is_true(thread));
    EXPECT_EQ(thread.reversionTrap(), reversion);
    EXPECT_EQ(d.api.bytes(kText + 0x900, 4), (std::vector<unsigned char>(4, 0x60)));

    std::size_t mark = d.api.requests.size();
    thread.setIsStopped(1);
    EXPECT_EQ(thread.restart(LINUX_Thread::kContinue), 0);
    EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"syscall"});

    // Another thread's hit does not count.
    LINUX_ThreadPPC other(*d.process, kPid + 1, true);
    EXPECT_FALSE(reversion->condition()->is_true(other));
    EXPECT_FALSE(thread.reversionMarked());
    EXPECT_FALSE(reversion->condition()->is_true(thread));
    EXPECT_TRUE(thread.reversionMarked());
    mark = d.api.requests.size();
    thread.setIsStopped(1);
    EXPECT_EQ(thread.restart(LINUX_Thread::kContinue), 0);
    EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"cont"});
    EXPECT_EQ(thread.reversionTrap(), nullptr);
    EXPECT_EQ(d.api.bytes(kText + 0x800, 4), (std::vector<unsigned char>(4, 0x60)));
    d.process->remove_thread(&other);
}

// A reversion trap removed with its module is forgotten by the thread.
TEST(LinuxSyscallBreakpoints, ReversionTrapRemovedElsewhereIsForgotten) {
    Debuggee d(false);
    toy::Fake_Module lib("/lib/libc.so.6", false);
    lib.section(1, ".text", 0x1000, 0x1000, RDR_Section::kCode);
    LINUX_Loaded_Module& module = d.addLibrary(lib);
    d.put(36, kText + 0x800);
    LINUX_SyscallBreakpointCond::table()[6]->is_true(d.thread());
    ASSERT_NE(d.thread().reversionTrap(), nullptr);
    d.process->linux_space().remove_module(&module);
    EXPECT_EQ(d.thread().reversionTrap(), nullptr);
    std::size_t mark = d.api.requests.size();
    d.thread().setIsStopped(1);
    EXPECT_EQ(d.thread().restart(LINUX_Thread::kContinue), 0);
    EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"cont"});
}

struct EntryCase {
    const char* what;
    unsigned number;
    unsigned long long flags;  // GPR3 at the entry
    bool followParent;
    unsigned long long gpr3, gpr4, gpr0;  // after the entry
    int forkState;
    bool converted;
    unsigned kept;
};

// Fork-like calls stop the process and, converted, become a clone traced
// from the child's first instruction; vfork's conversion drops CLONE_VFORK.
// A clone that shares the memory and waits for its child (posix_spawn) and
// every call under ALWAYS_FOLLOW_PARENT run as they are. A thread-creating
// clone gets CLONE_PTRACE and runs on. Numbers are kept whole.
TEST(LinuxSyscallEntry, ForkVforkAndCloneAreHandledByTheirFlags) {
    const EntryCase cases[] = {
        {"fork", 2, 0x0, false, 0x2011, 0, 120, 2, true, 2},
        {"vfork", 189, 0x0, false, 0x2011, 0, 120, 2, true, 189},
        {"glibc fork", 120, 0x01200011, false, 0x01202011, 0, 120, 2, true, 2},
        {"clone without VM, with VFORK", 120, 0x4011, false, 0x2011, 0, 120, 2, true, 189},
        {"posix_spawn", 120, 0x4111, false, 0x4111, 0x7FFF0400, 120, 2, false, 189},
        {"thread", 120, 0x3d0f00, false, 0x3d2f00, 0x7FFF0400, 120, 0, false, 120},
        {"fork, follow parent", 2, 0x0, true, 0x0, 0x7FFF0400, 2, 2, false, 2},
        {"vfork, follow parent", 189, 0x0, true, 0x0, 0x7FFF0400, 189, 2, false, 189},
        {"glibc fork, follow parent", 120, 0x01200011, true, 0x01200011, 0x7FFF0400, 120, 2, false, 2},
        {"migrate_pages", 258, 0x0, false, 0x0, 0x7FFF0400, 258, 0, false, 258},
        {"mq_getsetattr", 267, 0x0, false, 0x0, 0x7FFF0400, 267, 0, false, 267},
        {"landlock_add_rule", 445, 0x0, false, 0x0, 0x7FFF0400, 445, 0, false, 445},
    };
    for (const EntryCase& c : cases) {
        for (bool wide : {false, true}) {
            setFollowParent(c.followParent);
            Debuggee d(wide);
            d.put(3, c.flags);
            d.put(4, 0x7FFF0400);
            d.atSyscall(c.number);
            const std::size_t mark = d.api.requests.size();
            linux_guest::onDispatcher([&] { d.thread().handleSyscallEntry(); });
            EXPECT_EQ(d.word(3), c.gpr3) << c.what << wide;
            EXPECT_EQ(d.word(4), c.gpr4) << c.what << wide;
            EXPECT_EQ(d.word(0), c.gpr0) << c.what << wide;
            EXPECT_EQ(d.thread().forkState(), c.forkState) << c.what << wide;
            EXPECT_EQ(d.thread().forkConverted(), c.converted) << c.what << wide;
            EXPECT_EQ(d.thread().keptSyscall(), c.kept) << c.what << wide;
            EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"cont"}) << c.what << wide;
        }
    }
    setFollowParent(false);
}

TEST(LinuxSyscallEntry, ExecveKeepsThePathAndTakesTheTrapsOut) {
    Debuggee d(false);
    d.api.map(0x7FFF0100, {'/', 'b', 'i', 'n', '/', 's', 'h', 0, 'x'});
    User_Trap* trap = d.process->trap_manager().add_trap(Unsigned_Bits(kText + 0x200), nullptr);
    ASSERT_NE(trap, nullptr);
    d.put(3, 0x7FFF0100);
    d.atSyscall(11);
    d.thread().handleSyscallEntry();
    EXPECT_STREQ(d.thread().execPath(), "/bin/sh");
    EXPECT_EQ(d.api.bytes(kText + 0x200, 4), (std::vector<unsigned char>(4, 0x60)));
    // A failed execve (CR0.SO, a positive errno) puts them back and goes on.
    d.exitWith(2, true);
    const std::size_t mark = d.api.requests.size();
    d.thread().handleSyscallExit();
    EXPECT_EQ(d.thread().execPath(), nullptr);
    EXPECT_EQ(d.api.bytes(kText + 0x200, 4), kTrapWord);
    EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"cont"});
    EXPECT_EQ(d.thread().inSyscall(), 0);
}

// The answers of a thread-creating clone: a new task is a thread of the
// process; a failure (CR0.SO with a positive errno in GPR3) makes none.
TEST(LinuxSyscallExit, CloneMakesAThreadOnlyWhenItSucceeded) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        d.put(3, 0x3d0f00);
        d.atSyscall(120);
        d.thread().handleSyscallEntry();
        d.exitWith(22, true);
        d.thread().handleSyscallExit();
        EXPECT_EQ(d.process->threads().count(), 1u) << wide;
        EXPECT_EQ(d.process->threadOf(22), nullptr);

        d.put(3, 0x3d0f00);
        d.atSyscall(120);
        d.thread().handleSyscallEntry();
        d.exitWith(kPid + 7, false);
        const std::size_t mark = d.api.requests.size();
        d.thread().handleSyscallExit();
        ASSERT_EQ(d.process->threads().count(), 2u) << wide;
        LINUX_Thread* added = d.process->threadOf(kPid + 7);
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(added->startPending());
        EXPECT_EQ(LINUX_OperatingSystem::linuxInstance().findPid(kPid + 7)->thread, added);
        EXPECT_EQ(d.requestsSince(mark), std::vector<std::string>{"cont"});
    }
}

// The exit of a converted fork: a failure (CR0.SO) makes no child and the
// parent goes on; a child pid makes the child process, whose first thread
// waits for its first stop with the parent as its fork parent, and the
// parent stays stopped. Unconverted calls make no child whatever they
// answer.
TEST(LinuxSyscallExit, ForkMakesAChildOnlyWhenConvertedAndSucceeded) {
    struct Case {
        const char* what;
        unsigned number;
        unsigned long long flags;
        unsigned long long rv;
        bool failed;
        bool child;
    } cases[] = {
        {"fork failed", 2, 0, 11, true, false},
        {"vfork failed", 189, 0, 12, true, false},
        {"fork", 2, 0, 6001, false, true},
        {"vfork", 189, 0, 6002, false, true},
        {"glibc fork", 120, 0x01200011, 6003, false, true},
        {"posix_spawn", 120, 0x4111, 6004, false, false},
    };
    for (const Case& c : cases) {
        Debuggee d(false);
        d.put(3, c.flags);
        d.atSyscall(c.number);
        linux_guest::onDispatcher([&] { d.thread().handleSyscallEntry(); });
        ASSERT_EQ(d.thread().forkState(), 2) << c.what;
        d.exitWith(c.rv, c.failed);
        const std::size_t mark = d.api.requests.size();
        linux_guest::onDispatcher([&] { d.thread().handleSyscallExit(); });
        LINUX_OperatingSystem::PidRecord* record =
            LINUX_OperatingSystem::linuxInstance().findPid(static_cast<int>(c.rv));
        EXPECT_EQ(record != nullptr, c.child) << c.what;
        if (c.child && record != nullptr) {
            d.children.push_back(record->process);
            EXPECT_EQ(record->process->parentProcess(), d.process) << c.what;
            EXPECT_EQ(record->thread->forkParent(), &d.thread()) << c.what;
            EXPECT_EQ(record->thread->keptSyscall(), c.number == 120 ? 2u : c.number) << c.what;
            EXPECT_EQ(d.thread().forkState(), 3) << c.what;
            EXPECT_TRUE(d.requestsSince(mark).empty()) << c.what;
        } else {
            EXPECT_EQ(d.thread().forkState(), 0) << c.what;
        }
        EXPECT_EQ(d.thread().inSyscall(), 0) << c.what;
    }
}

}  // namespace
