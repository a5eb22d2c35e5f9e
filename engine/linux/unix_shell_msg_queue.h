// UNIX_ShellMsgQueue: the System V message queue over which the engine, its
// forked child and the starter program report while a debuggee starts.
#ifndef ENGINE_LINUX_UNIX_SHELL_MSG_QUEUE_H
#define ENGINE_LINUX_UNIX_SHELL_MSG_QUEUE_H

class UNIX_ShellMsgQueue {
public:
    // Ids of a path that make its keys: 1 to kIdCount.
    static constexpr unsigned kIdCount = 255;

    // The owner's queue. With id 0 a new queue under the first free key of
    // the path; otherwise the existing queue of the path's key for id.
    // Throws CUL_Exception when none can be created or opened.
    UNIX_ShellMsgQueue(const char* path, unsigned char id);
    // The existing queue of the key; this object does not own it. Throws
    // CUL_Exception when it cannot be opened.
    explicit UNIX_ShellMsgQueue(int key);
    // An owner removes the queue; anyone else leaves it.
    ~UNIX_ShellMsgQueue();
    UNIX_ShellMsgQueue(const UNIX_ShellMsgQueue&) = delete;
    UNIX_ShellMsgQueue& operator=(const UNIX_ShellMsgQueue&) = delete;

    // ftok of path and id; throws CUL_Exception "Cannot create IPC key".
    static int make_key(const char* path, unsigned char id);

    int queueId() const { return queueId_; }
    int key() const { return key_; }
    bool owner() const { return owner_; }

private:
    // msgget of the key without creation; throws CUL_Exception.
    void open_queue();
    // Pass 1 or 2 over the path's keys; true once a queue is created.
    bool createUnderFreeKey(const char* path, int& lastErrno);
    // Removes the queues of the path's keys that no living process can still
    // use: this user's, with last sender and last receiver both gone.
    void removeAbandonedQueues(const char* path);

    int queueId_;
    int key_;
    bool owner_;
};

#endif
