/*
 * Creates, opens and removes System V message queues whose keys ftok derives from a path and an
 * id. Such queues outlive their processes, so those left by a crashed owner use up keys. Creation
 * with id 0 therefore tries the ids in turn, and when none is free removes the abandoned queues
 * and tries once more. Objects built from a key merely open a queue and leave it behind.
 */
#include "engine/linux/unix_shell_msg_queue.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/cul_exception.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/unix_shell_msg_queue";
constexpr int kMode = 0600;

bool processLives(pid_t pid) {
    // To kill, 0 and negative numbers mean process groups. A queue's last-sender or last-receiver
    // field is 0 while that side is unused, and must not count as a living process.
    if (pid <= 0) return false;
    // Signal 0 tests for existence without sending anything; EPERM means that the process exists
    // under another user.
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

UNIX_ShellMsgQueue::UNIX_ShellMsgQueue(const char* path, unsigned char id) : queueId_(-1), key_(-1), owner_(true) {
    // A nonzero id opens an existing queue, yet owner_ is true, so this object's destructor
    // removes it.
    if (id != 0) {
        key_ = make_key(path, id);
        open_queue();
        return;
    }
    int lastErrno = 0;
    if (createUnderFreeKey(path, lastErrno)) return;
    traceError(kSource, __LINE__,
               "Process %d cannot create queue; path = \"%s\"; errno=%d.  Will attempt to delete existing queues "
               "for this ID",
               static_cast<int>(getpid()), path, lastErrno);
    removeAbandonedQueues(path);
    if (createUnderFreeKey(path, lastErrno)) return;
    throw CUL_Exception(kSource, __LINE__, "Cannot create queue");
}

UNIX_ShellMsgQueue::UNIX_ShellMsgQueue(int key) : queueId_(-1), key_(key), owner_(false) {
    traceDSL(kSource, __LINE__, "Process %d opening queue with key %d", static_cast<int>(getpid()), key);
    open_queue();
}

UNIX_ShellMsgQueue::~UNIX_ShellMsgQueue() {
    // Processes still blocked on the queue wake with EIDRM.
    if (owner_ && queueId_ != -1) msgctl(queueId_, IPC_RMID, nullptr);
}

int UNIX_ShellMsgQueue::make_key(const char* path, unsigned char id) {
    const key_t key = ftok(path, id);
    if (key == static_cast<key_t>(-1)) {
        traceError(kSource, __LINE__, "Process %d cannot create IPC key; path=\"%s\"; id=%d; errno=%d",
                   static_cast<int>(getpid()), path, static_cast<int>(id), errno);
        throw CUL_Exception(kSource, __LINE__, "Cannot create IPC key");
    }
    return static_cast<int>(key);
}

void UNIX_ShellMsgQueue::open_queue() {
    // Without IPC_CREAT, a key that has no queue fails here instead of making one.
    queueId_ = msgget(static_cast<key_t>(key_), kMode);
    if (queueId_ == -1) {
        traceError(kSource, __LINE__, "Process %d cannot open message queue; errno=%d", static_cast<int>(getpid()),
                   errno);
        throw CUL_Exception(kSource, __LINE__, "Cannot open message queue");
    }
}

bool UNIX_ShellMsgQueue::createUnderFreeKey(const char* path, int& lastErrno) {
    // The counter is wider than the id: an unsigned char would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned id = 1; id <= kIdCount; ++id) {
        const int key = make_key(path, static_cast<unsigned char>(id));
        // IPC_EXCL makes the test and the creation one step, so two engines cannot both take a
        // key. With ids 1 and 2 in use, the call fails twice and id 3 gets the queue.
        const int queue = msgget(static_cast<key_t>(key), IPC_CREAT | IPC_EXCL | kMode);
        if (queue != -1) {
            queueId_ = queue;
            key_ = key;
            traceDSL(kSource, __LINE__, "Queue created with key %d", key);
            return true;
        }
        lastErrno = errno;
    }
    return false;
}

void UNIX_ShellMsgQueue::removeAbandonedQueues(const char* path) {
    const uid_t self = geteuid();
    for (unsigned id = 1; id <= kIdCount; ++id) {
        int queue = -1;
        msqid_ds state{};
        try {
            // Asks for no permissions, so a queue of another user can be opened too; the owner
            // check below then spares it.
            queue = msgget(static_cast<key_t>(make_key(path, static_cast<unsigned char>(id))), 0);
        } catch (const CUL_Exception&) {
            queue = -1;
        }
        if (queue == -1 || msgctl(queue, IPC_STAT, &state) != 0) {
            traceError(kSource, __LINE__, "Cannot delete queue %u", id);
            continue;
        }
        // Another user's queue, one that a living process may still use, and
        // one that nobody has used yet (an engine about to fork its child)
        // stay.
        const bool unused = state.msg_lspid == 0 && state.msg_lrpid == 0;
        // With last sender 500 and last receiver 0, the queue goes once process 500 has ended;
        // with both 0 it stays.
        const bool inUse = state.msg_perm.uid != self || unused || processLives(state.msg_lspid) ||
                           processLives(state.msg_lrpid);
        if (inUse) {
            traceError(kSource, __LINE__, "Queue %u is in use; not deleted", id);
            continue;
        }
        if (msgctl(queue, IPC_RMID, nullptr) == 0)
            traceError(kSource, __LINE__, "Deleted queue %u", id);
        else
            traceError(kSource, __LINE__, "Cannot delete queue %u", id);
    }
}
