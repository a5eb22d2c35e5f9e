// A debug API for the process and thread tests that touches no kernel: the
// debuggee's memory is a sparse byte map, each task's user area a block of
// bytes in target order, the vector area one block, and every tracing
// request is recorded and answers success unless the test says otherwise.
#ifndef ENGINE_LINUX_TESTS_LINUX_FAKE_API_H
#define ENGINE_LINUX_TESTS_LINUX_FAKE_API_H

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/debuggee/dsl_process.h"
#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_memory_handle.h"
#include "engine/linux/linux_user_area.h"
#include "foundation/message.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_register.h"

namespace linux_fake {

// Keeps all debuggee state in one Api object, which the engine code under test drives as if it
// were the real debug interface. The Memory and UserArea handles it gives out hold only a
// reference back to it, so two handles for one pid see the same bytes, and the Api must outlive
// both. A test can set the public fields beforehand and afterwards inspect the request log, the
// memory and the user areas. The handles' access functions are defined below Api because their
// bodies need its complete type.
class Api;

// Reads and writes of the byte map; a pid in failingPids fails every access.
class Memory : public LINUX_MemoryHandle {
public:
    Memory(Api& api, pid_t pid, int size) : LINUX_MemoryHandle(pid, size), api_(api) {}
    int read(void* buffer, const Unsigned_Bits& address, unsigned length) override;
    int write(const void* buffer, const Unsigned_Bits& address, unsigned length) override;

private:
    Api& api_;
};

class UserArea : public LINUX_UserArea {
public:
    UserArea(Api& api, pid_t pid, int wordSize) : LINUX_UserArea(pid, wordSize), api_(api) {}

protected:
    int peekWord(unsigned offset, unsigned char* word) override;
    int pokeWord(unsigned offset, const unsigned char* word) override;
    // Holds for any pid, since area() creates the block on first access.
    bool exists() override { return true; }

private:
    Api& api_;
};

// One logged call. The signal is 0 for attach, detach and ptraceKill, which take none.
struct Request {
    std::string name;
    pid_t pid;
    int signal;
};

class Api : public LINUX_DebugApi {
public:
    static constexpr unsigned kUserAreaSize = 1024;

    Api() = default;

    EncodedString executableFile(int) override { return EncodedString("/fake/program", EncodedString::kUTF8); }
    int attach(pid_t pid) override { return record("attach", pid, 0); }
    int cont(pid_t pid, int signal) override { return record("cont", pid, signal); }
    int detach(pid_t pid) override { return record("detach", pid, 0); }
    int ptraceKill(pid_t pid) override { return record("ptraceKill", pid, 0); }
    int syscall(pid_t pid, int signal) override { return record("syscall", pid, signal); }
    int singleStep(pid_t pid, int signal) override { return record("singleStep", pid, signal); }
    int kill(pid_t pid, int signal) override { return record("kill", pid, signal); }
    int killThread(pid_t pid, int signal) override { return record("killThread", pid, signal); }
    // The pid is ignored: all tasks share one vector area. The caller's buffer must hold the full
    // 544 bytes; on -1 it is left untouched.
    int getVectorRegisters(pid_t, void* area) override {
        if (!vectorReadable) return -1;
        std::memcpy(area, vectorArea, sizeof vectorArea);
        return 0;
    }
    // Succeeds even while vectorReadable is false, which governs reads only.
    int setVectorRegisters(pid_t, const void* area) override {
        std::memcpy(vectorArea, area, sizeof vectorArea);
        ++vectorWrites;
        return 0;
    }
    // Each pid is reported as leader of its own thread group and in state 'S', never the 't' of a
    // traced stop. Assigning a fresh value first clears whatever an earlier call left in the
    // caller's status.
    int processStatus(int pid, ProcessStatus& status) override {
        status = ProcessStatus{};
        status.state = 'S';
        status.threadGroup = pid;
        status.caughtSignals = caught;
        return 0;
    }
    // Lists tasks in their stored order and marks those absent from known as new. With tasks {10,
    // 11} and known {10}, 10 gets isNew 0 and 11 gets 1; a known tid that has left tasks just does
    // not appear.
    CUL_Status::Code getThreads(List<ApiThread>& result, const List<pid_t>& known) override {
        result.removeAll();
        for (pid_t tid : tasks) {
            ApiThread entry{};
            entry.tid = tid;
            entry.state = 'S';
            entry.isNew = 1;
            for (pid_t k : known)
                if (k == tid) entry.isNew = 0;
            result.append(entry);
        }
        return 0;
    }
    // Api keeps no pointer to the new handle, so releasing it is up to the caller.
    LINUX_MemoryHandle* memoryHandle(pid_t pid, int size) override { return new Memory(*this, pid, size); }
    LINUX_UserArea* userArea(pid_t pid, int wordSize) override { return new UserArea(*this, pid, wordSize); }
    void watchThread(pid_t) override {}

    int record(const char* name, pid_t pid, int signal) {
        requests.push_back({name, pid, signal});
        return 0;
    }
    // Compares whole names, so "kill" does not count "killThread" or "ptraceKill".
    int count(const std::string& name) const {
        int n = 0;
        for (const Request& r : requests) n += r.name == name;
        return n;
    }

    // Makes addresses accessible, replacing bytes already there. Memory::write cannot do this: it
    // changes mapped bytes only.
    void map(unsigned long long address, const std::vector<unsigned char>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory[address + i] = bytes[i];
    }
    // Throws std::out_of_range at an unmapped byte, where Memory::read would stop short.
    std::vector<unsigned char> bytes(unsigned long long address, unsigned n) const {
        std::vector<unsigned char> out;
        for (unsigned i = 0; i < n; ++i) out.push_back(memory.at(address + i));
        return out;
    }
    // The block is zero-filled on first use and not resized here afterwards; adding other tasks
    // does not move it, so the pointer stays good.
    unsigned char* area(pid_t tid) {
        std::vector<unsigned char>& block = userAreas[tid];
        if (block.empty()) block.assign(kUserAreaSize, 0);
        return block.data();
    }
    // Has no bounds check, unlike pokeWord: offset + size must stay within kUserAreaSize. The same
    // goes for word().
    void putWord(pid_t tid, unsigned offset, unsigned size, unsigned long long value) {
        target_bytes::writeUnsigned(area(tid) + offset, size, value);
    }
    unsigned long long word(pid_t tid, unsigned offset, unsigned size) {
        return target_bytes::readUnsigned(area(tid) + offset, size);
    }

    std::map<unsigned long long, unsigned char> memory;
    // Consulted by Memory alone; requests and user-area accesses for these pids still succeed.
    std::set<pid_t> failingPids;
    std::map<pid_t, std::vector<unsigned char>> userAreas;
    unsigned char vectorArea[544] = {};
    bool vectorReadable = true;
    int vectorWrites = 0;
    std::uint64_t caught = 0;
    std::vector<pid_t> tasks;
    std::vector<Request> requests;
};

inline int Memory::read(void* buffer, const Unsigned_Bits& address, unsigned length) {
    if (api_.failingPids.count(pid()) != 0) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned n = 0;
    // Stops at the first unmapped byte and returns the count so far. With 0x1000 to 0x1003 mapped,
    // reading 8 bytes at 0x1002 returns 2. A zero length returns -1.
    for (; n < length; ++n) {
        auto found = api_.memory.find(address.value() + n);
        if (found == api_.memory.end()) break;
        out[n] = found->second;
    }
    return n == 0 ? -1 : static_cast<int>(n);
}

inline int Memory::write(const void* buffer, const Unsigned_Bits& address, unsigned length) {
    if (api_.failingPids.count(pid()) != 0) return -1;
    const auto* in = static_cast<const unsigned char*>(buffer);
    // Checks the whole range before storing anything, so a failed write leaves memory unchanged.
    for (unsigned n = 0; n < length; ++n)
        if (api_.memory.count(address.value() + n) == 0) return -1;
    for (unsigned n = 0; n < length; ++n) api_.memory[address.value() + n] = in[n];
    return static_cast<int>(length);
}

inline int UserArea::peekWord(unsigned offset, unsigned char* word) {
    // The word must fit entirely: 8 bytes at offset 1016 end at 1024 and pass, at 1020 they would
    // end at 1028 and give -1.
    if (offset + wordSize() > Api::kUserAreaSize) return -1;
    std::memcpy(word, api_.area(pid()) + offset, wordSize());
    return wordSize();
}

inline int UserArea::pokeWord(unsigned offset, const unsigned char* word) {
    if (offset + wordSize() > Api::kUserAreaSize) return -1;
    std::memcpy(api_.area(pid()) + offset, word, wordSize());
    return wordSize();
}

// A register description with nothing but its identifier and size.
class Register : public HSL_Register {
public:
    Register(unsigned id, unsigned bits) : id_(id), bits_(bits) {}
    const HSL_Register* containing_register() const override { return nullptr; }
    // There is no group to return a reference to, so code that asks for one ends the test program.
    const HSL_Register_Group& group() const override { std::abort(); }
    unsigned id() const override { return id_; }
    bool is_common() const override { return true; }
    // Only a register built with id 64 plays the instruction pointer.
    bool is_instruction_pointer() const override { return id_ == 64; }
    bool is_readable() const override { return true; }
    bool is_virtual() const override { return false; }
    bool is_writable() const override { return true; }
    const EncodedString& name() const override { return name_; }
    const EncodedString& physical_name(const HSL_Machine_Expression_Context&) const override { return name_; }
    unsigned size() const override { return bits_; }
    const List<HSL_Register*>& sub_registers() const override { return none_; }
    Type type() const override { return kFixedPoint; }

private:
    unsigned id_;
    unsigned bits_;
    EncodedString name_;
    List<HSL_Register*> none_;
};

class LoadHandler : public DSL_Load_Event_Handler {
public:
    void process_loaded(DSL_Process&) override { ++loaded; }
    void load_failed(const CUL_Message& message) override { failures.push_back(message.text()); }
    int loaded = 0;
    std::vector<EncodedString> failures;
};

}  // namespace linux_fake

#endif
