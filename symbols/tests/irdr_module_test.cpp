/*
 * Checks the behaviour of IRDR_Module: the names it derives from the requested one, its reads, its
 * reference count and its mutex. A new module has a count of 0, so a test calls clone() first and
 * ends with as many destroy() calls, the last of which deletes the module. A small subclass
 * reports that deletion through a flag. The operations with two leading underscores are called
 * here with the module's mutex held, while the public operations tried in the mutex test take it
 * themselves.
 */
#include "symbols/irdr_module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/event_semaphore.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/module_reader.h"

namespace {

CUL_File_Name fn(const std::string& s) { return CUL_File_Name(EncodedString(s.c_str(), EncodedString::kUTF8)); }
std::string str(const CUL_File_Name& n) { return std::string(static_cast<const char*>(n.text())); }

// A module of no platform; says when it is deleted and can make __name throw.
class TestModule : public IRDR_Module {
public:
    // deleted may be null; otherwise the flag must outlive the module, because the destructor
    // writes to it.
    TestModule(const CUL_File_Name& name, int fd, bool* deleted = nullptr) : IRDR_Module(name, fd), deleted_(deleted) {}
    // The public name() gets its result through this virtual, so throwing here makes an operation
    // fail while it holds the mutex.
    const CUL_File_Name& __name() const override {
        if (throwing) throw std::runtime_error("name");
        return IRDR_Module::__name();
    }
    bool throwing = false;

protected:
    // Being protected, it keeps tests from deleting a module directly; they have to give up their
    // references through destroy().
    ~TestModule() override {
        if (deleted_ != nullptr) *deleted_ = true;
    }

private:
    bool* deleted_;
};

// A scratch directory that is the working directory while the object lives.
class ScratchDirectory {
public:
    ScratchDirectory() {
        char pattern[] = "/tmp/h14-module-XXXXXX";
        path_ = mkdtemp(pattern);
        // With a null buffer getcwd allocates the result, so it is copied into old_ and then
        // freed.
        char* old = getcwd(nullptr, 0);
        old_ = old;
        free(old);
        // Relative names such as "libbare.so" are looked up from the working directory, so the
        // process has to be in the scratch directory.
        EXPECT_EQ(0, chdir(path_.c_str()));
    }
    ~ScratchDirectory() {
        // Going back comes before the removal, so that the process does not stay in a directory
        // that no longer exists.
        EXPECT_EQ(0, chdir(old_.c_str()));
        std::string command = "rm -rf '" + path_ + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = path_ + "/" + name;
        FILE* f = std::fopen(full.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return full;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
};

TEST(IrdrModule, NamesFromTheRequestedName) {
    ScratchDirectory dir;
    dir.write("libbare.so", "x");
    // The archive holds its 8-byte magic and no member, so the name lib.a(member.o) is resolved
    // without the member being there.
    dir.write("lib.a", "!<arch>\n");
    struct Case {
        const char* requested;
        std::string name;
        const char* base;
    };
    // A relative name that exists becomes absolute, and one that is not found stays as requested.
    // For an archive member the file lib.a is what gets looked up; "(member.o)" stays in the name
    // but is left out of the base name.
    const Case cases[] = {
        {"libbare.so", dir.path() + "/libbare.so", "libbare.so"},
        {"lib.a(member.o)", dir.path() + "/lib.a(member.o)", "lib.a"},
        {"missing.so", "missing.so", "missing.so"},
        {"/no/such/dir/x.so", "/no/such/dir/x.so", "x.so"},
    };
    for (const Case& c : cases) {
        bool deleted = false;
        TestModule* m = new TestModule(fn(c.requested), -1, &deleted);
        m->clone();
        EXPECT_EQ(c.name, str(m->name())) << c.requested;
        EXPECT_EQ(c.base, str(m->base_name())) << c.requested;
        CUL_File_Name copy;
        EXPECT_EQ(c.name, str(m->name(copy))) << c.requested;
        // The count goes from 1 to 0, so this call deletes the module and m must not be used after
        // it.
        m->destroy();
        EXPECT_TRUE(deleted) << c.requested;
    }
}

TEST(IrdrModule, ReadsAndSizes) {
    ScratchDirectory dir;
    const std::string path = dir.write("data.bin", "0123456789");
    bool deleted = false;
    TestModule* m = new TestModule(fn(path), -1, &deleted);
    m->clone();
    struct Case {
        int offset;
        int length;
        std::string bytes;
    };
    // The file has 10 bytes: {8, 10} is cut to the last two, {10, 5} starts at the end and gets
    // none, and a length of 0 or a negative offset gives nothing either.
    const Case cases[] = {{0, 4, "0123"}, {4, 3, "456"}, {8, 10, "89"}, {10, 5, ""}, {3, 0, ""}, {-1, 4, ""}};
    {
        // The inner scope ends this hold before destroy() below, which takes the mutex itself and
        // deletes the module it belongs to.
        CUL_Section_Hold lock(m->getModuleMutex());
        EXPECT_EQ(10, m->__size());
        for (const Case& c : cases) {
            char buffer[16] = {};
            const int n = m->__read(buffer, c.offset, c.length);
            // The guard keeps a negative count away from the string constructor, where it would
            // turn into a huge length.
            EXPECT_EQ(c.bytes, std::string(buffer, n > 0 ? n : 0)) << c.offset << "," << c.length;
            // Starting from -5 shows that the call sets got even when it reads nothing.
            int got = -5;
            char* made = m->__create_buffer(c.offset, c.length, got);
            EXPECT_EQ(static_cast<int>(c.bytes.size()), got);
            // Null goes with a length of 0. For a positive length a buffer comes back even if no
            // byte was read, as with {10, 5} and {-1, 4}, and it has to be returned through
            // __delete_buffer.
            if (c.length <= 0) {
                EXPECT_EQ(nullptr, made);
            } else {
                ASSERT_NE(nullptr, made);
                EXPECT_EQ(c.bytes, std::string(made, got));
                EXPECT_TRUE(m->__delete_buffer(made));
            }
        }
    }
    m->destroy();
    EXPECT_TRUE(deleted);

    // A module can be made for a file that does not exist; its queries then answer 0, null or
    // false and do not fail.
    TestModule* missing = new TestModule(fn(dir.path() + "/none.bin"), -1);
    missing->clone();
    {
        CUL_Section_Hold lock(missing->getModuleMutex());
        char buffer[4];
        EXPECT_EQ(0, missing->__read(buffer, 0, 4));
        EXPECT_EQ(0, missing->__size());
    }
    EXPECT_EQ(nullptr, missing->executable_module_reader());
    EXPECT_FALSE(missing->has_debug_information());
    EXPECT_EQ(1, missing->debugInformationState());
    EXPECT_FALSE(missing->is_nostep_module());
    EXPECT_FALSE(missing->is_kernel_module());
    EXPECT_EQ(nullptr, missing->time_date_stamp());
    missing->destroy();
}

TEST(IrdrModule, ReferencesAndDeletion) {
    bool deleted = false;
    TestModule* m = new TestModule(fn("/no/such/refs.so"), -1, &deleted);
    EXPECT_EQ(0, m->referenceCount());
    // clone() makes no second object: it raises the count and returns the same pointer, from the
    // const overload as well.
    EXPECT_EQ(m, m->clone());
    EXPECT_EQ(m, static_cast<const RDR_Module*>(m)->clone());
    EXPECT_EQ(2, m->referenceCount());
    {
        RDR_Module_Reference handle(m);
        RDR_Module_Reference copy = handle;
        // The two clones count 2 and the two handles one each, which makes 4; the handles give
        // theirs back at the end of the scope.
        EXPECT_EQ(4, m->referenceCount());
    }
    EXPECT_EQ(2, m->referenceCount());
    m->destroy();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(1, m->referenceCount());
    m->destroy();
    EXPECT_TRUE(deleted);
}

class JournalEvent : public CUL_Event {
public:
    JournalEvent(void* owner, std::string& journal) : CUL_Event(owner), journal_(journal) {}
    // An event that ran leaves "ran;deleted;" and a discarded one just "purged;", so the string
    // tells the two apart.
    ~JournalEvent() override { journal_ += purged() ? "purged;" : "deleted;"; }
    void handle_it() override { journal_ += "ran;"; }

private:
    std::string& journal_;
};

// With background reading on (the default), a module's queued events go
// before the module does, also while a request is being answered.
TEST(IrdrModule, LastDestroyPurgesTheModulesQueuedEventsFirst) {
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    std::string journal;
    bool deleted = false;
    TestModule* m = new TestModule(fn("/no/such/purged.so"), -1, &deleted);
    m->clone();
    d->block_increment();
    UNIX_Event_Semaphore reached;
    // Something else for the thread to hold at the gate.
    class Signal : public CUL_Event {
    public:
        explicit Signal(UNIX_Event_Semaphore& s) : s_(s) {}
        void handle_it() override { s_.post(); }
        UNIX_Event_Semaphore& s_;
    };
    // The thread takes this event and stops with it at the closed gate. The journal event posted
    // later therefore stays in the queue, where the purge can discard it.
    d->post(*new Signal(reached), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The owner is passed as void*, so the cast settles which address is stored: that of the
    // RDR_Module base, which may differ from that of the whole object.
    d->post(*new JournalEvent(static_cast<RDR_Module*>(m), journal), 3);
    m->destroy();
    EXPECT_TRUE(deleted);
    EXPECT_EQ("purged;", journal);
    EXPECT_EQ(0, reached.wait(10, 0)) << "the purge let the held event through";
    EXPECT_TRUE(d->isBlocked());
    // Takes back the increment above, so that the shared dispatcher is open again for later tests.
    d->block_decrement();
}

// Every public operation waits for the module's mutex.
TEST(IrdrModule, PublicOperationsTakeTheModuleMutex) {
    TestModule* m = new TestModule(fn("/no/such/locked.so"), -1);
    m->clone();
    // With two references to begin with, the listed clones and the destroy take the count through
    // 3, 4 and 3. The module and its mutex thus outlive every operation in the list.
    m->clone();
    const RDR_Module* im = m;
    Unsigned_Bits address;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"uncache", [&] { im->uncache(); }},
        {"base_name", [&] { im->base_name(); }},
        {"executable_module_reader", [&] { im->executable_module_reader(); }},
        {"has_debug_information", [&] { im->has_debug_information(); }},
        {"is_kernel_module", [&] { im->is_kernel_module(); }},
        {"is_nostep_module", [&] { im->is_nostep_module(); }},
        {"is_nostep_module at", [&] { im->is_nostep_module(address, *reinterpret_cast<const RDR_Section*>(m)); }},
        {"name", [&] { im->name(); }},
        {"name copy", [&] {
             CUL_File_Name copy;
             im->name(copy);
         }},
        {"time_date_stamp", [&] { im->time_date_stamp(); }},
        {"clone", [&] { m->clone(); }},
        {"clone const", [&] { im->clone(); }},
        {"destroy", [&] { im->destroy(); }},
    };
    for (const auto& op : operations) {
        std::atomic<bool> done(false);
        // The test thread holds the mutex, so the operation must still be waiting after the 30 ms
        // below. One that did not take the mutex would have set done by then.
        m->getModuleMutex().request();
        std::thread t([&] {
            op.second();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()) << op.first;
        m->getModuleMutex().release();
        t.join();
        EXPECT_TRUE(done.load()) << op.first;
    }
    while (m->referenceCount() > 1) m->destroy();
    // The loop stops at 1 because the count cannot be read from a deleted module; this call gives
    // up the last reference.
    m->destroy();
}

TEST(IrdrModule, MutexIsGivenBackWhenTheOperationThrows) {
    TestModule* m = new TestModule(fn("/no/such/throwing.so"), -1);
    m->clone();
    m->throwing = true;
    EXPECT_THROW(m->name(), std::runtime_error);
    m->throwing = false;
    UNIX_Event_Semaphore taken;
    // The mutex is tried from a second thread, since that one is sure to be kept out by a hold
    // left over in this thread.
    std::thread other([&] {
        CUL_Section_Hold lock(m->getModuleMutex());
        taken.post();
    });
    const bool free = taken.wait(5, 0) == 0;
    EXPECT_TRUE(free);
    // If the exception left the mutex held, this gives it back so that the other thread can
    // finish; otherwise the join would never return.
    if (!free) m->getModuleMutex().release();
    other.join();
    m->destroy();
}

}  // namespace
