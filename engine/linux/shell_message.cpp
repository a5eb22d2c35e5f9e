/*
 * Builds, sends and receives records of a System V message queue and reads their text back as a
 * kind byte or a number. Constructors fill record_ through setText() and receive() fills it from
 * the queue; both keep a zero-terminated copy in text_, which the accessors read, while send()
 * uses record_.
 */
#include "engine/linux/shell_message.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ShellMessage::ShellMessage(long type) {
    record_.mtype = type;
    setText("0");
}

ShellMessage::ShellMessage(long type, int number) {
    record_.mtype = type;
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    setText(text);
}

ShellMessage::ShellMessage(long type, int first, int second) {
    record_.mtype = type;
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", first, second);
    setText(text);
}

ShellMessage::ShellMessage(long type, SHELL_PGM kind) {
    record_.mtype = type;
    const char text[2] = {static_cast<char>(kind), '\0'};
    setText(text);
}

void ShellMessage::setText(const char* text) {
    std::memset(record_.text, 0, sizeof record_.text);
    // At most 99 characters are copied, so the zeroed record keeps a final zero for the strlen()
    // in send().
    std::strncpy(record_.text, text, kTextSize - 1);
    std::memcpy(text_, record_.text, kTextSize);
    text_[kTextSize] = '\0';
}

int ShellMessage::send(int queueId, int flags) const {
    // Only the text and its zero go on the queue. Nothing here allocates:
    // a forked child of a threaded program sends through this.
    return msgsnd(queueId, &record_, std::strlen(record_.text) + 1, flags);
}

ShellMessage* ShellMessage::receive(int queueId, int flags) {
    Record record;
    std::memset(&record, 0, sizeof record);
    ssize_t got;
    // A signal handler must not end the wait, whatever SA_RESTART says.
    do {
        got = msgrcv(queueId, &record, kTextSize, 0, flags);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return nullptr;
    ShellMessage* message = new ShellMessage();
    message->record_ = record;
    std::memcpy(message->text_, record.text, static_cast<std::size_t>(got));
    // msgrcv was limited to 100 bytes, so got is at most 100, the last index of text_.
    message->text_[got] = '\0';
    return message;
}

ShellMessage::Type ShellMessage::type() const {
    const long type = record_.mtype;
    if (type >= kDebuggeePid && type <= kPing) return static_cast<Type>(type);
    return kUnknown;
}

ShellMessage::SHELL_PGM ShellMessage::shellKind() const {
    if (type() != kShellKind) return NO_PGM;
    return static_cast<SHELL_PGM>(static_cast<unsigned char>(text_[0]));
}

// The text "12 34" gives 12, as strtol stops at the blank.
int ShellMessage::pid() const {
    const Type t = type();
    if (t != kDebuggeePid && t != kNumbers) return -1;
    // As "%d" reads it: blanks, a sign, digits; a number out of range is none.
    const char* p = text_;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return -1;
    // strtol does not clear errno, so an older ERANGE would otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(p, nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return -1;
    return static_cast<int>(value);
}
