// The shell message queue and its messages on real System V queues: the
// bytes each message puts on the queue, the readings of what arrives, the
// owner's and the key-opened objects, the keys of a path, the clean-up when
// all keys are taken, and receives that signals interrupt.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_shell_msg_queue.h"
#include "foundation/cul_exception.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

namespace {

using testing_support::TempDir;

// A function-local static, so the file is made at the first call and then shared by the tests of
// this program. Tests that check trace text call this before they make a queue object, and use a
// TraceMark where lines of earlier cases could match as well.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("vxr-shell-queue-test", "DSL,ERROR");
    return file;
}

// The layout msgsnd and msgrcv work on: a long type, then the bytes. The text is twice as long as
// the 100 bytes of ShellMessage::Record, so a test can send more than a record holds and can see
// the bytes of a message uncut.
struct Raw {
    long mtype;
    char text[200];
};

// A private queue, removed at the end.
class PrivateQueue {
public:
    // IPC_PRIVATE gives a new queue at each call, so no other object can reach it by key. The
    // check is an EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow.
    PrivateQueue() : id_(msgget(IPC_PRIVATE, IPC_CREAT | 0600)) { EXPECT_NE(id_, -1) << errno; }
    // System V queues outlive the process that made them, so without this call each run would
    // leave queues behind.
    ~PrivateQueue() { msgctl(id_, IPC_RMID, nullptr); }
    int id() const { return id_; }

private:
    int id_;
};

// IPC_STAT fails once the id has been removed. Any other failure also reads as "no queue".
bool queueExists(int id) {
    msqid_ds state{};
    return msgctl(id, IPC_STAT, &state) == 0;
}

// Without IPC_CREAT msgget only looks the key up: it returns the id of an existing queue or -1.
int queueOfKey(int key) { return msgget(static_cast<key_t>(key), 0); }

// The path whose keys a test uses: a fresh file of its own.
struct KeyPath {
    TempDir dir{"vxr-shell-queue"};
    std::string path;
    // The file must exist before key() is called, since ftok reads its inode and fails with -1 for
    // a missing path.
    KeyPath() : path(dir / "program") { dir.file("program", "x"); }
    // ftok mixes the inode and device numbers with the low 8 bits of the id. The same file and id
    // therefore give the same key here and in the class under test, and a usable id is never 0.
    int key(unsigned id) const { return static_cast<int>(ftok(path.c_str(), static_cast<int>(id))); }
    // Removes whatever queues the path's keys still have.
    ~KeyPath() {
        // Members are destroyed after this body, so the file is still there for ftok. Tests
        // declare the KeyPath ahead of their queue objects, which makes this sweep run after the
        // destructors of those objects.
        for (unsigned id = 1; id <= UNIX_ShellMsgQueue::kIdCount; ++id) {
            const int queue = queueOfKey(key(id));
            if (queue != -1) msgctl(queue, IPC_RMID, nullptr);
        }
    }
};

TEST(ShellMessage, RecordIsTheNativeMessageOfTheQueue) {
    // A long type (4 bytes in the 32-bit programs, 8 on a 64-bit host),
    // then the text.
    EXPECT_EQ(sizeof(ShellMessage::Record::mtype), sizeof(long));
    // No padding may stand between the two fields: the kernel takes the text from directly behind
    // the long.
    EXPECT_EQ(offsetof(ShellMessage::Record, text), sizeof(long));
    EXPECT_EQ(sizeof(ShellMessage::Record::text), 100u);
}

// Sends each message twice: the first copy is taken off with plain msgrcv to compare the bytes,
// the second goes through ShellMessage::receive to compare the reading.
TEST(ShellMessage, SendsTheTextAndItsZeroOnly) {
    struct Case {
        const char* what;
        ShellMessage message;
        long type;
        // Built with an explicit length so that the closing zero counts: std::string("12 -3", 6)
        // is five characters and the zero.
        std::string bytes;  // on the queue, the zero included
        ShellMessage::Type reads;
        int pid;
        ShellMessage::SHELL_PGM kind;
    };
    // A pid of -1 is the reading of a message that carries none; for the two numbers, pid() gives
    // the first, 12. A kind travels as one byte with its zero: 1 for NO_PGM, 2 for DBGSHELL, 3 for
    // XSHELL.
    const Case cases[] = {
        {"ping", ShellMessage(4), 4, std::string("0", 2), ShellMessage::kPing, -1, ShellMessage::NO_PGM},
        {"pid 1234", ShellMessage(1, 1234), 1, std::string("1234", 5), ShellMessage::kDebuggeePid, 1234,
         ShellMessage::NO_PGM},
        {"negative pid", ShellMessage(1, -7), 1, std::string("-7", 3), ShellMessage::kDebuggeePid, -7,
         ShellMessage::NO_PGM},
        {"two numbers", ShellMessage(2, 12, -3), 2, std::string("12 -3", 6), ShellMessage::kNumbers, 12,
         ShellMessage::NO_PGM},
        {"kind NO_PGM", ShellMessage(3, ShellMessage::NO_PGM), 3, std::string("\1", 2), ShellMessage::kShellKind, -1,
         ShellMessage::NO_PGM},
        {"kind XSHELL", ShellMessage(3, ShellMessage::XSHELL), 3, std::string("\3", 2), ShellMessage::kShellKind, -1,
         ShellMessage::XSHELL},
        {"kind DBGSHELL", ShellMessage(3, ShellMessage::DBGSHELL), 3, std::string("\2", 2),
         ShellMessage::kShellKind, -1, ShellMessage::DBGSHELL},
    };
    PrivateQueue queue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.message.send(queue.id(), IPC_NOWAIT), 0) << errno;
        msqid_ds state{};
        ASSERT_EQ(msgctl(queue.id(), IPC_STAT, &state), 0);
        // msg_cbytes counts the text bytes now on the queue, without the type. It equals the size
        // of this one message only because every case empties the queue again before the next one
        // sends.
        EXPECT_EQ(state.msg_cbytes, c.bytes.size());
        Raw raw{};
        // Type 0 takes the oldest message whatever its type, so a wrong type shows up in the
        // comparison below instead of as a failed receive.
        const ssize_t got = msgrcv(queue.id(), &raw, sizeof raw.text, 0, IPC_NOWAIT);
        ASSERT_EQ(got, static_cast<ssize_t>(c.bytes.size()));
        EXPECT_EQ(raw.mtype, c.type);
        EXPECT_EQ(std::string(raw.text, got), c.bytes);

        // And as the receiver reads it.
        ASSERT_EQ(c.message.send(queue.id(), IPC_NOWAIT), 0);
        // The caller owns the object that receive returns, hence the unique_ptr.
        std::unique_ptr<ShellMessage> back(ShellMessage::receive(queue.id(), MSG_NOERROR | IPC_NOWAIT));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->type(), c.reads);
        EXPECT_EQ(back->pid(), c.pid);
        EXPECT_EQ(back->shellKind(), c.kind);
    }
}

// Puts hand-made bytes on the queue, so that the reading is tested apart from what ShellMessage
// itself would send: unknown types, malformed numbers, a missing zero and excess length.
TEST(ShellMessage, ReadsWhatOtherSendersPut) {
    struct Case {
        const char* what;
        long type;
        std::string text;  // as sent, without an added zero
        ShellMessage::Type reads;
        int pid;
        ShellMessage::SHELL_PGM kind;
        std::size_t length;  // of text()
    };
    // A number may have blanks before it and other text behind it, so " 42abc" reads as 42. No
    // digits, or a value beyond an int such as 99999999999, gives -1. The last case sends 1 + 149
    // = 150 bytes; 100 are kept, and the kind still comes from the first byte.
    const Case cases[] = {
        {"type 7", 7, std::string("12", 3), ShellMessage::kUnknown, -1, ShellMessage::NO_PGM, 2},
        {"a large type", 0x7FFFFFFF, std::string("5", 2), ShellMessage::kUnknown, -1,
         ShellMessage::NO_PGM, 1},
        {"pid x12", 1, std::string("x12", 4), ShellMessage::kDebuggeePid, -1, ShellMessage::NO_PGM, 3},
        {"pid with blanks and a tail", 1, std::string(" 42abc", 7), ShellMessage::kDebuggeePid, 42,
         ShellMessage::NO_PGM, 6},
        {"pid beyond an int", 1, std::string("99999999999", 12), ShellMessage::kDebuggeePid, -1,
         ShellMessage::NO_PGM, 11},
        {"a sign alone", 1, std::string("-", 2), ShellMessage::kDebuggeePid, -1, ShellMessage::NO_PGM, 1},
        {"two numbers", 2, std::string("7 9", 4), ShellMessage::kNumbers, 7, ShellMessage::NO_PGM, 3},
        {"kind of another type", 4, std::string("\3", 2), ShellMessage::kPing, -1, ShellMessage::NO_PGM, 1},
        {"100 bytes without a zero", 1, std::string(100, '7'), ShellMessage::kDebuggeePid, -1,
         ShellMessage::NO_PGM, 100},
        {"longer than 100 bytes: cut", 3, "\2" + std::string(149, 'y'), ShellMessage::kShellKind, -1,
         ShellMessage::DBGSHELL, 100},
    };
    PrivateQueue queue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raw raw{};
        raw.mtype = c.type;
        std::memcpy(raw.text, c.text.data(), c.text.size());
        // Only the size of the case's text is sent, so the zeros that follow it in raw do not
        // reach the queue and the 100 sevens really arrive without an end.
        ASSERT_EQ(msgsnd(queue.id(), &raw, c.text.size(), IPC_NOWAIT), 0) << errno;
        std::unique_ptr<ShellMessage> back(ShellMessage::receive(queue.id(), MSG_NOERROR | IPC_NOWAIT));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->type(), c.reads);
        EXPECT_EQ(back->pid(), c.pid);
        EXPECT_EQ(back->shellKind(), c.kind);
        // For the two cases of 100 characters this also shows that text() ends in a zero behind
        // the full record.
        EXPECT_EQ(std::strlen(back->text()), c.length);
    }
}

TEST(ShellMessage, FailedReceivesBringNothing) {
    PrivateQueue queue;
    // Cleared first so that ENOMSG below can only come from this receive.
    errno = 0;
    EXPECT_EQ(ShellMessage::receive(queue.id(), MSG_NOERROR | IPC_NOWAIT), nullptr);
    EXPECT_EQ(errno, ENOMSG);

    // Too long without MSG_NOERROR.
    Raw raw{};
    // msgsnd refuses a type below 1, so the zeroed record needs one.
    raw.mtype = 1;
    ASSERT_EQ(msgsnd(queue.id(), &raw, 150, IPC_NOWAIT), 0);
    // 150 bytes do not fit the 100 of a record. The kernel then leaves the message on the queue,
    // and it goes when the PrivateQueue is removed.
    EXPECT_EQ(ShellMessage::receive(queue.id(), IPC_NOWAIT), nullptr);
    EXPECT_EQ(errno, E2BIG);

    // The queue removed under a blocked receive.
    const int doomed = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_NE(doomed, -1);
    std::thread remover([doomed] {
        // Gives the main thread time to block in receive before the queue goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        msgctl(doomed, IPC_RMID, nullptr);
    });
    EXPECT_EQ(ShellMessage::receive(doomed, MSG_NOERROR), nullptr);
    // EIDRM comes when the receive was already waiting, EINVAL when the removal won the race; both
    // are a correct end.
    EXPECT_TRUE(errno == EIDRM || errno == EINVAL) << errno;
    remover.join();
}

// Atomic because the handler runs on the receiver thread while the test thread resets and reads
// the count.
std::atomic<int> handled{0};
void onSignal(int) { handled.fetch_add(1); }

// Interrupts a blocked receive three times, then sends a real message; the receive must return
// that message and not a null pointer from an interrupted call.
TEST(ShellMessage, ReceiveGoesOnAfterASignalHandler) {
    // The kernel never restarts msgrcv, SA_RESTART or not; the wait must
    // still end only with a message.
    for (const int flags : {0, SA_RESTART}) {
        SCOPED_TRACE(flags);
        struct sigaction action {};
        struct sigaction previous {};
        action.sa_handler = onSignal;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
        handled = 0;
        PrivateQueue queue;
        std::atomic<bool> started{false};
        std::unique_ptr<ShellMessage> got;
        std::thread receiver([&] {
            // Says only that the thread runs. The pause before the first signal is what lets it
            // get into msgrcv.
            started = true;
            got.reset(ShellMessage::receive(queue.id(), MSG_NOERROR));
        });
        while (!started) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) {
            // Pending signals of the same number merge into one, so the pauses keep the three
            // apart and the count exact.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Aimed at the receiver thread; a signal to the whole process could be handled by the
            // test thread and leave the wait undisturbed.
            pthread_kill(receiver.native_handle(), SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(ShellMessage(1, 4321).send(queue.id(), IPC_NOWAIT), 0);
        // got is written by the other thread, so it may be read only after the join.
        receiver.join();
        sigaction(SIGUSR1, &previous, nullptr);
        EXPECT_EQ(handled.load(), 3);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->pid(), 4321);
    }
}

// Id 0 asks for a new queue, a non-zero id opens the existing queue of that id, and a key alone
// opens it without ownership. The test nests the three objects and checks after each destructor
// whether the queue is still there.
TEST(ShellMsgQueue, OwnerRemovesTheQueueAndKeyHoldersLeaveIt) {
    trace();
    KeyPath path;
    auto* owner = new UNIX_ShellMsgQueue(path.path.c_str(), 0);
    EXPECT_TRUE(owner->owner());
    EXPECT_EQ(owner->key(), path.key(1));
    const int id = owner->queueId();
    EXPECT_EQ(queueOfKey(owner->key()), id);
    msqid_ds state{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &state), 0);
    // Only the user who made the queue may read or write it.
    EXPECT_EQ(state.msg_perm.mode & 0777, 0600u);
    EXPECT_NE(trace().text().find("Queue created with key " + std::to_string(path.key(1))), std::string::npos);

    {
        UNIX_ShellMsgQueue byKey(owner->key());
        EXPECT_FALSE(byKey.owner());
        EXPECT_EQ(byKey.queueId(), id);
        EXPECT_EQ(byKey.key(), owner->key());
        EXPECT_NE(trace().text().find("Process " + std::to_string(getpid()) + " opening queue with key " +
                                      std::to_string(owner->key())),
                  std::string::npos);
    }
    EXPECT_TRUE(queueExists(id)) << "a key holder leaves the queue";
    {
        // The owner's object of an id opens the existing queue.
        UNIX_ShellMsgQueue again(path.path.c_str(), 1);
        EXPECT_TRUE(again.owner());
        EXPECT_EQ(again.queueId(), id);
    }
    EXPECT_FALSE(queueExists(id)) << "an owner removes it";
    // The queue is already gone here, so this destructor also covers an owner whose queue someone
    // else has removed.
    delete owner;
}

// Both ask with id 0. The first holds the key of id 1, so the second has to move on to id 2
// instead of sharing the queue.
TEST(ShellMsgQueue, SecondQueueOfAPathTakesTheNextKey) {
    KeyPath path;
    UNIX_ShellMsgQueue first(path.path.c_str(), 0);
    UNIX_ShellMsgQueue second(path.path.c_str(), 0);
    EXPECT_EQ(first.key(), path.key(1));
    EXPECT_EQ(second.key(), path.key(2));
    EXPECT_NE(first.queueId(), second.queueId());
}

TEST(ShellMsgQueue, FailuresThrow) {
    trace();
    KeyPath path;
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* text;
        std::string traced;
    };
    // The file is new and no queue was made for its id 200, so the lookup must fail.
    const int unused = path.key(200);
    const Case cases[] = {
        {"a key without a queue", [&] { UNIX_ShellMsgQueue q(unused); }, "Cannot open message queue",
         "cannot open message queue; errno=" + std::to_string(ENOENT)},
        {"an id without a queue", [&] { UNIX_ShellMsgQueue q(path.path.c_str(), 9); }, "Cannot open message queue",
         "cannot open message queue; errno=" + std::to_string(ENOENT)},
        {"a missing path", [&] { UNIX_ShellMsgQueue q((path.path + ".missing").c_str(), 0); },
         "Cannot create IPC key", "cannot create IPC key; path=\"" + path.path + ".missing\"; id=1; errno=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases trace the same text; without a fresh mark the second could pass on
        // the line of the first.
        testing_support::TraceMark mark(trace());
        try {
            c.make();
            ADD_FAILURE() << "no exception";
        } catch (const CUL_Exception& e) {
            EXPECT_STREQ(static_cast<const char*>(e.text()), c.text);
        }
        EXPECT_NE(mark.since().find(c.traced), std::string::npos) << mark.since();
    }
}

// Fills every key of the path with a queue; the ids listed in deadSender get
// a message from a process that has ended.
std::vector<int> takeAllKeys(const KeyPath& path, const std::vector<unsigned>& dead) {
    // One element more than there are ids, so that an id is its own index; element 0 stays -1.
    std::vector<int> queues(UNIX_ShellMsgQueue::kIdCount + 1, -1);
    for (unsigned id = 1; id <= UNIX_ShellMsgQueue::kIdCount; ++id) {
        // IPC_EXCL makes the call fail for a key that already has a queue, so each queue starts
        // without a sender or receiver.
        queues[id] = msgget(static_cast<key_t>(path.key(id)), IPC_CREAT | IPC_EXCL | 0600);
        EXPECT_NE(queues[id], -1) << id << " errno " << errno;
    }
    // The kernel records the pid of the last sender with the queue, so the messages have to come
    // from a process that can end.
    const pid_t sender = fork();
    if (sender == 0) {
        for (const unsigned id : dead) ShellMessage(4).send(queues[id], IPC_NOWAIT);
        // _exit leaves out the destructors of static objects, which the child shares in copy with
        // the parent.
        _exit(0);
    }
    // Until it is reaped the child is a zombie whose pid still exists, and its queues would not
    // yet look abandoned.
    waitpid(sender, nullptr, 0);
    return queues;
}

TEST(ShellMsgQueue, WithAllKeysTakenOnlyAbandonedQueuesGo) {
    trace();
    KeyPath path;
    // Id 1: this process sent last; id 2: a dead process sent and this one
    // received; id 3 and on: a dead process sent last and nobody received.
    std::vector<unsigned> dead;
    for (unsigned id = 2; id <= UNIX_ShellMsgQueue::kIdCount; ++id) dead.push_back(id);
    const std::vector<int> queues = takeAllKeys(path, dead);
    ASSERT_EQ(ShellMessage(4).send(queues[1], IPC_NOWAIT), 0);
    // Makes this process the last receiver, so a live process is tied to queue 2 although its
    // sender is dead.
    delete ShellMessage::receive(queues[2], MSG_NOERROR | IPC_NOWAIT);

    testing_support::TraceMark mark(trace());
    UNIX_ShellMsgQueue made(path.path.c_str(), 0);
    // The key of id 3 is the lowest one the clean-up frees, so the new queue takes it.
    EXPECT_EQ(made.key(), path.key(3));
    EXPECT_TRUE(queueExists(queues[1])) << "its sender lives";
    EXPECT_TRUE(queueExists(queues[2])) << "its receiver lives";
    // The clean-up removes all abandoned queues, not just the one it needs.
    for (unsigned id = 4; id <= UNIX_ShellMsgQueue::kIdCount; ++id) EXPECT_FALSE(queueExists(queues[id])) << id;
    const std::string traced = mark.since();
    EXPECT_NE(traced.find("cannot create queue; path = \"" + path.path + "\"; errno=" + std::to_string(EEXIST) +
                          ".  Will attempt to delete existing queues for this ID"),
              std::string::npos);
    EXPECT_NE(traced.find("Deleted queue 255"), std::string::npos);
    // The newline matters: without it "Deleted queue 1" would also be found in "Deleted queue 10".
    EXPECT_EQ(traced.find("Deleted queue 1\n"), std::string::npos);
}

TEST(ShellMsgQueue, WithAllKeysInUseCreationFails) {
    // With an empty list the child sends nothing, so no queue has a last sender or receiver.
    KeyPath path;
    // Queues nobody has used yet may belong to engines that are starting.
    const std::vector<int> queues = takeAllKeys(path, {});
    try {
        UNIX_ShellMsgQueue made(path.path.c_str(), 0);
        ADD_FAILURE() << "made a queue";
    } catch (const CUL_Exception& e) {
        EXPECT_STREQ(static_cast<const char*>(e.text()), "Cannot create queue");
    }
    // The failed creation must leave them all; the destructor of path removes them afterwards.
    for (unsigned id = 1; id <= UNIX_ShellMsgQueue::kIdCount; ++id) EXPECT_TRUE(queueExists(queues[id])) << id;
}

}  // namespace
