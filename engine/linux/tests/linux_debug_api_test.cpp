// The debug system calls against the host kernel: the /proc readers checked
// against the system's own answers, a process's threads against
// /proc/<pid>/task, memory reads of a traced child, the word splitting of
// memory and user-area writes, and the start-and-attach handshake with a
// child that waits for the start signal before it executes the program.
#include "engine/linux/linux_debug_api.h"

#include <fcntl.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/linux/linux_memory_handle.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_ptrace.h"
#include "engine/linux/linux_user_area.h"
#include "engine/linux/tests/linux_test_doubles.h"
#include "engine/linux/tests/linux_test_support.h"
#include "foundation/target_bytes.h"

using namespace linux_test;

namespace {

// The results of the first two calls are dropped: they run for their effect, before the instance
// is taken. Tests that need the debug object get it here, so that this order holds.
LINUX_DebugApi& api() {
    trace();
    LINUX_Ptrace::instance();
    return LINUX_DebugApi::instance();
}

// Copies by length, so the result doesn't depend on a terminating zero.
std::string str(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

// Gives a snapshot of the thread ids the kernel lists for pid. A process that is gone yields an
// empty set, not an error, so a caller that dereferences an iterator must know that the process
// lives.
std::set<pid_t> tasksOf(pid_t pid) {
    std::set<pid_t> tids;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) return tids;
    while (const struct dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') tids.insert(std::atoi(entry->d_name));
    closedir(dir);
    return tids;
}

// Polls every 10 ms, up to 1000 times, so it gives up after about 10 seconds. The condition is
// tried before the first sleep and may run many times, so it must bear being repeated.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

// Works on texts alone, without a process. The thread group (77) differs from the pid passed in
// (78), so a parser that confused the two would fail.
TEST(LinuxDebugApi, ProcessStatusParsesTheStatAndStatusTexts) {
    const char* status = "Name:\tprog\nState:\tS (sleeping)\nTgid:\t77\nPid:\t78\nUid:\t1000\t1000\t1000\t1000\n"
                         "SigIgn:\t0000000000001000\nSigCgt:\t8000000000000a00\n";
    struct Case {
        const char* what;
        const char* stat;
        const char* status;
        int rc;
        const char* command;
        char state;
        unsigned parent;
        unsigned group;
        int threadGroup;
    };
    // The name reaches from the first opening parenthesis to the last closing one, since a
    // program's name may itself hold blanks and parentheses: "78 (a (b) c) T 5 6 7" gives "a (b)
    // c", and the fields are counted from there. In rows with rc 1 the expected values after it
    // are not compared.
    const Case cases[] = {
        {"plain", "78 (prog) S 12 34 34 0", status, 0, "prog", 'S', 12, 34, 77},
        {"blanks and parentheses in the name", "78 (a (b) c) T 5 6 7", status, 0, "a (b) c", 'T', 5, 6, 77},
        {"no thread group: its own", "78 (prog) R 1 2", "Uid:\t5\nSigIgn:\t0\nSigCgt:\t0\n", 0, "prog", 'R', 1, 2, 78},
        {"no user id", "78 (prog) R 1 2", "Tgid:\t78\nSigIgn:\t0\nSigCgt:\t0\n", 1, "", 0, 0, 0, 0},
        {"no process group", "78 (prog) R 1", status, 1, "", 0, 0, 0, 0},
        {"no command", "78 prog R 1 2", status, 1, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LINUX_DebugApi::ProcessStatus out;
        EXPECT_EQ(LINUX_DebugApi::parseProcessStatus(78, c.stat, c.status, out), c.rc);
        if (c.rc != 0) continue;
        EXPECT_STREQ(out.command, c.command);
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(out.parentPid, c.parent);
        EXPECT_EQ(out.processGroup, c.group);
        EXPECT_EQ(out.threadGroup, c.threadGroup);
    }
    // These fields come from the status text. The signal sets are hexadecimal masks in which bit
    // n-1 stands for signal n: 0x1000 is signal 13, and 0x8000000000000a00 is signals 10, 12 and
    // 64, so the mask needs all 64 bits.
    LINUX_DebugApi::ProcessStatus out;
    ASSERT_EQ(LINUX_DebugApi::parseProcessStatus(78, "78 (prog) S 12 34", status, out), 0);
    EXPECT_EQ(out.userId, 1000u);
    EXPECT_EQ(out.ignoredSignals, 0x1000u);
    EXPECT_EQ(out.caughtSignals, 0x8000000000000a00ull);
    // A long name keeps its first 255 characters.
    const std::string stat = "1 (" + std::string(300, 'n') + ") S 1 1";
    // The result 0 also shows that cutting the name doesn't lose the place in the text: state,
    // parent and group are still found behind the 300 characters.
    ASSERT_EQ(LINUX_DebugApi::parseProcessStatus(1, stat.c_str(), status, out), 0);
    EXPECT_EQ(std::strlen(out.command), 255u);
}

TEST(LinuxDebugApi, ProcfsReadersAgreeWithTheSystem) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& debug = api();
    LINUX_DebugApi::ProcessStatus own;
    ASSERT_EQ(debug.processStatus(getpid(), own), 0);
    EXPECT_EQ(own.parentPid, static_cast<unsigned>(getppid()));
    EXPECT_EQ(own.processGroup, static_cast<unsigned>(getpgrp()));
    EXPECT_EQ(own.userId, static_cast<unsigned>(getuid()));
    EXPECT_EQ(own.threadGroup, getpid());
    // The state is that of the process's main thread, which is running because it is the one
    // reading its own entry. The check would not hold if the test body ran on another thread.
    EXPECT_EQ(own.state, 'R');
    EXPECT_EQ(debug.getuid(), static_cast<int>(getuid()));
    LINUX_DebugApi::ProcessStatus none;
    // 0x3FFFFFFF (1073741823) lies above the highest pid Linux hands out, so it stands for a
    // process that can't exist, here and in the tests below.
    EXPECT_EQ(debug.processStatus(0x3FFFFFFF, none), 1);

    List<pid_t> pids;
    debug.processList(pids);
    // findItem answers 0 for an item that is not in the list, so a found position is compared with
    // 0.
    EXPECT_NE(pids.findItem(getpid()), 0u);
    EXPECT_NE(pids.findItem(1), 0u);

    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(str(debug.executableFile(getpid())), self);
    // When the link can't be resolved, the answer is the path of the link itself, not an empty
    // string, and the failure goes to the trace.
    EXPECT_EQ(str(debug.executableFile(0x3FFFFFFF)), "/proc/1073741823/exe");
    EXPECT_TRUE(traced("Cannot resolve symbolic link for /proc/1073741823/exe"));

    const LINUX_DebugApi::MemoryCounters counters = LINUX_DebugApi::readProcStatm(getpid());
    // The first two numbers of statm are the total and the resident size in pages, neither of
    // which can be 0 for a running program. A process that is not there gives zeros instead of an
    // error code.
    EXPECT_GT(counters.values[0], 0u);
    EXPECT_GT(counters.values[1], 0u);
    const LINUX_DebugApi::MemoryCounters zero = LINUX_DebugApi::readProcStatm(0x3FFFFFFF);
    for (unsigned v : zero.values) EXPECT_EQ(v, 0u);

    // Cleared first, so that ESRCH can only stem from this call. Signal 0 is not delivered: the
    // kernel just checks that the target exists and may be signalled.
    errno = 0;
    EXPECT_EQ(debug.killThread(0x3FFFFFFF, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(debug.killThread(getpid(), 0), 0);
}

// getThreads is given some thread ids already known and has to find the rest of their process. It
// is tried with the leader, with another member, with a leader in a tracing stop, and with lists
// that lead to no live thread.
TEST(LinuxDebugApi, GetThreadsTakesExactlyTheTasksOfTheProcess) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& debug = api();
    // Another process of the same program with as many threads.
    struct Started {
        pid_t pid;
        // Kills the helper on every way out of the test, also when an ASSERT returns early. A copy
        // would kill it too, so the objects are initialized in place and not copied.
        ~Started() { kill(pid, SIGKILL); }
        pid_t operator()() const { return pid; }
    };
    const Started process{startHelper("threads", "3")};
    const Started other{startHelper("threads", "3")};
    // At least the three threads and the main one (a sanitizer may add its own).
    ASSERT_TRUE(waitFor([&] { return tasksOf(process()).size() >= 4 && tasksOf(other()).size() >= 4; }));
    // The tasks must have settled: tasksOf is read again after getThreads, and a thread that
    // started between the two would make the sets differ.
    usleep(100000);

    List<pid_t> known;
    known.append(process());
    List<LINUX_DebugApi::ApiThread> result;
    ASSERT_EQ(debug.getThreads(result, known), 0);
    std::set<pid_t> found;
    for (const LINUX_DebugApi::ApiThread& t : result) {
        found.insert(t.tid);
        // Only the thread passed in as known is reported with isNew 0. The thread group in the
        // next check would give away a thread taken from the other helper, which runs the same
        // program.
        EXPECT_EQ(t.isNew, t.tid == process() ? 0 : 1) << t.tid;
        EXPECT_EQ(t.status.threadGroup, process());
    }
    // The set drops duplicates and the list doesn't, so equal counts mean that each thread was
    // reported once.
    EXPECT_EQ(result.count(), found.size());
    EXPECT_EQ(found, tasksOf(process()));

    // Knowing a thread that is not the leader finds the same tasks.
    known.removeAll();
    // Thread ids normally ascend, so the highest belongs to a thread started after the leader. The
    // set is not empty here, as the helper is still running.
    const pid_t member = *tasksOf(process()).rbegin();
    known.append(member);
    ASSERT_EQ(debug.getThreads(result, known), 0);
    found.clear();
    for (const LINUX_DebugApi::ApiThread& t : result) found.insert(t.tid);
    EXPECT_EQ(found, tasksOf(process()));

    // A known thread in a tracing stop shows as state 't' on current kernels:
    // it still names its thread group.
    ASSERT_EQ(ptrace(PTRACE_SEIZE, process(), nullptr, nullptr), 0);
    // PTRACE_SEIZE attaches without stopping, and PTRACE_INTERRUPT works only on a seized thread,
    // hence the order. The stop comes some time after the request, so the state is polled.
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, process(), nullptr, nullptr), 0);
    LINUX_DebugApi::ProcessStatus stopped;
    ASSERT_TRUE(waitFor([&] { return debug.processStatus(process(), stopped) == 0 && stopped.state == 't'; }));
    known.removeAll();
    known.append(process());
    ASSERT_EQ(debug.getThreads(result, known), 0);
    found.clear();
    for (const LINUX_DebugApi::ApiThread& t : result) found.insert(t.tid);
    EXPECT_EQ(found, tasksOf(process()));
    // A thread can be detached only while it is stopped, which the wait above has made sure of.
    ptrace(PTRACE_DETACH, process(), nullptr, nullptr);

    struct Failing {
        const char* what;
        std::vector<pid_t> known;
        const char* trace;
    };
    const Failing failing[] = {
        {"no known thread", {}, "No known threads provided!"},
        {"only a vanished thread", {0x3FFFFFFF}, "Cannot get data on any new threads"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        known.removeAll();
        for (pid_t p : f.known) known.append(p);
        EXPECT_EQ(debug.getThreads(result, known), 1);
        // result still holds the threads of the calls before, so the count shows that a failing
        // call also starts the list afresh: 0 entries for no known thread, 1 for the vanished one,
        // which stays listed with state '['.
        EXPECT_EQ(result.count(), f.known.size());
        for (const LINUX_DebugApi::ApiThread& t : result) EXPECT_EQ(t.state, '[');
        EXPECT_TRUE(traced(f.trace));
    }
}

// Follows one memory handle through its states: closed when made, opened by the first read, closed
// by a failed read, opened again, and closed by a change of process.
TEST(LinuxDebugApi, MemoryOfATracedChildReadsThroughProcMem) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& debug = api();
    static unsigned char image[64];
    for (unsigned i = 0; i < sizeof image; ++i) image[i] = static_cast<unsigned char>(i);
    Child child([] {
        // The child's copy of image has the same address as the parent's but other bytes, so a
        // read from the wrong process shows: the byte at offset 5 is 0x05 here and 0xA5 in the
        // child. The stop follows the loop, so the bytes are in place once it is reported.
        for (unsigned i = 0; i < sizeof image; ++i) image[i] = static_cast<unsigned char>(0xA0 + i);
        raise(SIGSTOP);
        return 0;
    });
    child.release();
    // 0x137f is a wait status: the low byte 0x7f means stopped, and the byte above it, 0x13, is
    // signal 19, SIGSTOP.
    ASSERT_TRUE(processed(child.pid(), 0x137f));
    int status = 0;
    ASSERT_EQ(debug.attach(child.pid()), 0);
    ASSERT_TRUE(waitFor([&] { return LINUX_DebugApi::readProcStatm(child.pid()).values[0] != 0; }));

    LINUX_MemoryHandle* memory = debug.memoryHandle(child.pid(), 8);
    EXPECT_EQ(memory->addressSize(), 8);
    EXPECT_FALSE(memory->isOpen());
    unsigned char bytes[16] = {};
    const Unsigned_Bits at(reinterpret_cast<unsigned long long>(image) + 5);
    // The address is image + 5, so the 16 bytes expected are 0xA5 to 0xB4, from an unaligned
    // start.
    ASSERT_TRUE(waitFor([&] { return memory->read(bytes, at, 16) == 16; }));
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0xA5 + i);
    EXPECT_TRUE(memory->isOpen());
    // The debuggee's memory stays with the engine.
    const int fd = open(("/proc/" + std::to_string(child.pid()) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // Has to be closed before the scan below: this descriptor was opened without close-on-exec,
    // and the scan would take it for the engine's and fail.
    if (fd >= 0) close(fd);
    bool memOpen = false;
    DIR* fds = opendir("/proc/self/fd");
    while (const struct dirent* entry = readdir(fds)) {
        char target[256] = {};
        // Skips "." and "..", which are not links.
        if (readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::string(target) == "/proc/" + std::to_string(child.pid()) + "/mem") {
            memOpen = true;
            // Without this flag, a program executed by the engine would inherit access to the
            // debuggee's memory.
            EXPECT_TRUE(fcntl(std::atoi(entry->d_name), F_GETFD) & FD_CLOEXEC);
        }
    }
    closedir(fds);
    EXPECT_TRUE(memOpen);

    // An unmapped address fails and closes the file; the next read opens it again.
    EXPECT_EQ(memory->read(bytes, Unsigned_Bits(0x10), 4), -1);
    EXPECT_FALSE(memory->isOpen());
    EXPECT_TRUE(traced("Read failure on memory file /proc/" + std::to_string(child.pid()) + "/mem at location 0x10"));
    EXPECT_EQ(memory->read(bytes, at, 1), 1);
    EXPECT_EQ(bytes[0], 0xA5);
    // Another pid closes the file.
    memory->setProcess(getpid(), 4);
    EXPECT_FALSE(memory->isOpen());
    EXPECT_EQ(memory->addressSize(), 4);
    delete memory;

    LINUX_MemoryHandle::ReadHandle handle;
    ASSERT_TRUE(handle.open(child.pid()));
    EXPECT_EQ(static_cast<unsigned long long>(handle.seek(0x7ffffffffffffff0ull)), 0x7ffffffffffffff0ull);
    // A 32-bit program's seek call reports only the low word of a position
    // from 2^63 on, where no user memory lies.
    if (sizeof(long) == 8) {
        // As a signed 64-bit offset this position is negative, yet it is no failure; hence the
        // comparison as unsigned numbers.
        EXPECT_EQ(static_cast<unsigned long long>(handle.seek(0x8000000000000010ull)), 0x8000000000000010ull);
    }
    (void)status;
    kill(child.pid(), SIGKILL);
}

namespace {

// Memory of a debuggee in a map; the pokes are recorded.
class MapMemory : public LINUX_MemoryHandle {
public:
    MapMemory() : LINUX_MemoryHandle(1, 4) {}
    // Can't fail: an address missing from the map is created with the value 0.
    int read(void* buffer, const Unsigned_Bits& address, unsigned length) override {
        unsigned char* out = static_cast<unsigned char*>(buffer);
        for (unsigned i = 0; i < length; ++i) out[i] = bytes[address.value() + i];
        return static_cast<int>(length);
    }
    std::map<unsigned long long, unsigned char> bytes;
    std::vector<std::pair<unsigned long long, std::uint32_t>> pokes;
    bool failPokes = false;

protected:
    // The word arrives in the target's byte order, so bytes F0 F1 F2 F3 are recorded as 0xF0F1F2F3
    // on whatever host the test runs. A failing poke leaves both the record and the map untouched.
    int pokeWord(unsigned long long address, const unsigned char word[4]) override {
        if (failPokes) return -1;
        pokes.emplace_back(address, target_bytes::readU32(word));
        for (unsigned i = 0; i < 4; ++i) bytes[address + i] = word[i];
        return 4;
    }
};

}  // namespace

// Memory is written in aligned 4-byte words, so a write that covers part of a word must first read
// that word and keep its other bytes.
TEST(LinuxDebugApi, MemoryWritesPokeWholeWords) {
    struct Case {
        const char* what;
        unsigned long long address;
        unsigned length;
        std::vector<std::pair<unsigned long long, std::uint32_t>> pokes;
    };
    // Memory from 0x1000 holds 00, 01, 02 and so on. Three bytes at 0x1002 touch two words: 00 01
    // 02 03 becomes 00 01 F0 F1, and 04 05 06 07 becomes F2 05 06 07.
    const Case cases[] = {
        {"one aligned word", 0x1000, 4, {{0x1000, 0xF0F1F2F3}}},
        {"three bytes at ...10", 0x1002, 3, {{0x1000, 0x0001F0F1}, {0x1004, 0xF2050607}}},
        {"one byte", 0x1007, 1, {{0x1004, 0x040506F0}}},
        {"two bytes aligned", 0x1004, 2, {{0x1004, 0xF0F10607}}},
        {"six bytes aligned", 0x1000, 6, {{0x1000, 0xF0F1F2F3}, {0x1004, 0xF4F50607}}},
        {"nine bytes at ...01", 0x1001, 9, {{0x1000, 0x00F0F1F2}, {0x1004, 0xF3F4F5F6}, {0x1008, 0xF7F80A0B}}},
    };
    const unsigned char data[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapMemory memory;
        for (unsigned i = 0; i < 16; ++i) memory.bytes[0x1000 + i] = static_cast<unsigned char>(i);
        // The answer is the number of bytes asked for, not of those poked: 3 in the second row,
        // though two words (8 bytes) are written.
        EXPECT_EQ(memory.write(data, Unsigned_Bits(c.address), c.length), static_cast<int>(c.length));
        EXPECT_EQ(memory.pokes, c.pokes);
    }
    MapMemory failing;
    failing.failPokes = true;
    // The first write begins inside a word and the second consists of whole words; a refused poke
    // must come back as -1 from both.
    EXPECT_EQ(failing.write(data, Unsigned_Bits(0x1002), 3), -1);
    EXPECT_EQ(failing.write(data, Unsigned_Bits(0x1000), 8), -1);
}

namespace {

// A user area in memory, by byte offset; word accesses are recorded.
class MapUserArea : public LINUX_UserArea {
public:
    explicit MapUserArea(int wordSize) : LINUX_UserArea(1, wordSize) {
        // Each byte is 0x40 plus its offset, so the tests can compute what should be found at a
        // place.
        for (unsigned i = 0; i < 64; ++i) area[i] = static_cast<unsigned char>(0x40 + i);
    }
    unsigned char area[64];
    std::vector<unsigned> peeks;
    std::vector<unsigned> pokes;
    bool alive = true;

protected:
    // Copies a full word from the offset as given, without aligning it; the recorded offsets
    // therefore show how the base class rounded. The answer is the count of bytes moved, 4 or 8.
    int peekWord(unsigned offset, unsigned char* word) override {
        peeks.push_back(offset);
        std::memcpy(word, area + offset, static_cast<unsigned>(wordSize()));
        return wordSize();
    }
    int pokeWord(unsigned offset, const unsigned char* word) override {
        pokes.push_back(offset);
        std::memcpy(area + offset, word, static_cast<unsigned>(wordSize()));
        return wordSize();
    }
    bool exists() override { return alive; }
};

}  // namespace

// Checks which words an access touches as well as the bytes it moves, since the user area can be
// reached only a word at a time.
TEST(LinuxDebugApi, UserAreaAccessSplitsIntoWords) {
    struct Case {
        const char* what;
        int wordSize;
        bool write;
        unsigned offset;
        unsigned length;
        std::vector<unsigned> peeks;
        std::vector<unsigned> pokes;
        unsigned firstByte;  // the area's byte that the first byte of the buffer is
    };
    // Reading 4 bytes at 6 with 4-byte words takes bytes 6 and 7 from the word at 4, and 8 and 9
    // from the word at 8. In a write only partly covered words are peeked: 6 bytes at 8 replace
    // the word at 8 outright, while the word at 12 is read first to keep its last two bytes.
    const Case cases[] = {
        {"one byte at 6", 4, false, 6, 1, {4}, {}, 6},
        {"a word", 4, false, 8, 4, {8}, {}, 8},
        {"a floating-point register of a 32-bit task", 4, false, 16, 8, {16, 20}, {}, 16},
        {"across two words", 4, false, 6, 4, {4, 8}, {}, 6},
        {"an 8-byte word", 8, false, 8, 8, {8}, {}, 8},
        {"the low half of an 8-byte slot", 8, false, 12, 4, {8}, {}, 12},
        {"write 8 bytes, 4-byte words", 4, true, 16, 8, {}, {16, 20}, 16},
        {"write 2 bytes inside a word", 4, true, 5, 2, {4}, {4}, 5},
        {"write the low half of an 8-byte slot", 8, true, 12, 4, {8}, {8}, 12},
        {"write 6 bytes from a word", 4, true, 8, 6, {12}, {8, 12}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapUserArea user(c.wordSize);
        unsigned char buffer[16];
        for (unsigned i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(0xE0 + i);
        if (c.write) {
            EXPECT_EQ(user.write(buffer, c.offset, c.length), static_cast<int>(c.length));
            for (unsigned i = 0; i < c.length; ++i) EXPECT_EQ(user.area[c.firstByte + i], 0xE0 + i);
            // A partly covered word is written back whole, so the neighbours on both sides must
            // still have their first values.
            EXPECT_EQ(user.area[c.offset + c.length], 0x40 + c.offset + c.length) << "the byte after";
            if (c.offset > 0) {
                EXPECT_EQ(user.area[c.offset - 1], 0x40 + c.offset - 1) << "the byte before";
            }
        } else {
            EXPECT_EQ(user.read(buffer, c.offset, c.length), static_cast<int>(c.length));
            for (unsigned i = 0; i < c.length; ++i) EXPECT_EQ(buffer[i], 0x40 + c.firstByte + i);
        }
        EXPECT_EQ(user.peeks, c.peeks);
        EXPECT_EQ(user.pokes, c.pokes);
    }
    MapUserArea gone(4);
    gone.alive = false;
    unsigned char buffer[4];
    errno = 0;
    EXPECT_EQ(gone.read(buffer, 0, 4), -1);
    EXPECT_EQ(errno, ESRCH);
    errno = 0;
    EXPECT_EQ(gone.write(buffer, 0, 4), -1);
    EXPECT_EQ(errno, ESRCH);
    // With no peek or poke recorded, the check that the thread exists must come before the first
    // word access.
    EXPECT_TRUE(gone.peeks.empty());
    EXPECT_TRUE(gone.pokes.empty());
    // The real area of a thread that is gone asks nothing of the kernel.
    LINUX_UserArea* real = api().userArea(0x3FFFFFFF, 8);
    errno = 0;
    EXPECT_EQ(real->read(buffer, 0, 4), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(real->wordSize(), 8);
    // The caller owns the object that userArea gives, as with memoryHandle above.
    delete real;
}

TEST(LinuxDebugApi, LoadHandshakeStopsTheDebuggeeAfterItsExec) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& debug = api();
    // The handshake runs where the engine runs it: on the dispatcher thread.
    struct Case {
        const char* what;
        const char* program;
        int result;
    };
    const Case cases[] = {
        {"an executable", LINUX_TEST_HELPER, 0},
        {"an exec that fails", "/nonexistent/program", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t debuggee = 0;
        pid_t starter = 0;
        // Neither of the expected results, so the comparison fails if load_debuggee was not run.
        int result = -1;
        std::string exe;
        char state = 0;
        // Linux ties a traced process to the one thread that attached to it, so the handshake must
        // not be spread over threads. What is wanted of the live debuggee is copied out here for
        // the checks below.
        onDispatcher([&] {
            EncodedString insert;
            result = debug.load_debuggee(FileName(EncodedString(c.program, EncodedString::kUTF8)),
                                         EncodedString("exit 0", EncodedString::kUTF8), debuggee, starter, insert,
                                         nullptr, nullptr, 0, nullptr);
            if (result == 0) {
                // Must be read before the kill: once the process has ended, its exe link no longer
                // resolves.
                exe = str(debug.executableFile(debuggee));
                LINUX_DebugApi::ProcessStatus status;
                if (debug.processStatus(debuggee, status) == 0) state = status.state;
                kill(debuggee, SIGKILL);
            }
        });
        EXPECT_EQ(result, c.result);
        ASSERT_GT(debuggee, 0);
        EXPECT_TRUE(traced("Attach to process " + std::to_string(debuggee) + ".  rc = " + std::to_string(debuggee) +
                           ", status = 0x137f (SIGSTOP expected)"));
        if (c.result == 0) {
            char resolved[4096] = {};
            // The exe link names the real file, so symbolic links in the helper's path are
            // resolved before the comparison.
            ASSERT_NE(realpath(c.program, resolved), nullptr);
            EXPECT_EQ(exe, resolved);
            EXPECT_TRUE(state == 't' || state == 'T') << state;
            // 0x57f means stopped by signal 5, SIGTRAP, which a traced process gets when its exec
            // succeeds.
            EXPECT_TRUE(traced("waitpid(" + std::to_string(debuggee) + ") ; status = 0x57f"));
            EXPECT_FALSE(gone(starter, 0)) << "the starter stays";
            // After a successful start the starter lives on, so the test has to end it itself.
            kill(starter, SIGKILL);
        } else {
            // 0x6300 is a normal exit with code 0x63, that is 99: the debuggee ended instead of
            // stopping with a SIGTRAP after the exec. Its pid is handed out all the same, as the
            // ASSERT above requires.
            EXPECT_TRUE(traced("Unexpected status from the exec() in the debuggee shell; waitpid(" +
                               std::to_string(debuggee) + ") returned status = 0x6300"));
            EXPECT_TRUE(dead(starter)) << "the starter is killed";
        }
        EXPECT_TRUE(gone(debuggee));
    }
}
