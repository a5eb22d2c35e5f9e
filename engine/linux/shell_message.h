// ShellMessage: one message of the shell message queue, in the native form
// that msgsnd and msgrcv take (a long type, then up to 100 text bytes).
#ifndef ENGINE_LINUX_SHELL_MESSAGE_H
#define ENGINE_LINUX_SHELL_MESSAGE_H

class ShellMessage {
public:
    // Message types on the queue; kUnknown is how any other type reads.
    enum Type : long {
        kUnknown = 0,
        kDebuggeePid = 1,
        kNumbers = 2,
        kShellKind = 3,
        kPing = 4,
    };
    // The kind of program that a type-3 message reports.
    enum SHELL_PGM : unsigned char {
        NO_PGM = 1,
        DBGSHELL = 2,
        XSHELL = 3,
    };
    static constexpr unsigned kTextSize = 100;

    // The record exactly as the queue carries it.
    struct Record {
        long mtype;
        char text[kTextSize];
    };

    // Text "0".
    explicit ShellMessage(long type);
    // The number in decimal.
    ShellMessage(long type, int number);
    // The two numbers, "%d %d".
    ShellMessage(long type, int first, int second);
    // The kind byte and its terminating zero.
    ShellMessage(long type, SHELL_PGM kind);

    // msgsnd of the text and its terminating zero; 0, or -1 with errno.
    int send(int queueId, int flags) const;
    // The next message of any type (msgrcv, up to 100 text bytes); a receive
    // interrupted by a signal is retried. Null when the receive fails or
    // brings nothing; errno tells why. The caller deletes the message.
    static ShellMessage* receive(int queueId, int flags);

    // 1 to 4 as sent, 0 for any other type.
    Type type() const;
    // The first text byte of a type-3 message; NO_PGM for any other type.
    SHELL_PGM shellKind() const;
    // The first decimal number of a type-1 or type-2 text; -1 otherwise.
    int pid() const;

    long rawType() const { return record_.mtype; }
    // The text, zero-terminated even when the sender filled all 100 bytes.
    const char* text() const { return text_; }

private:
    ShellMessage() = default;
    void setText(const char* text);

    Record record_;
    char text_[kTextSize + 1];
};

#endif
