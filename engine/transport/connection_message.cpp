/*
 * Builds the text of a numbered catalog message lazily: numbers, inserts and trailing text are
 * only stored, and the first text() call fetches the raw text, fills the placeholders and keeps
 * the result. Later calls return the kept text until set() or an assignment replaces the state, so
 * inserts and trailing text have to be in place before text() or print() runs. The inserts are
 * heap copies owned by the object, so copying duplicates them and the destructor deletes them.
 */
#include "engine/transport/connection_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/transport/connection_messages.h"
#include "foundation/xpg4_msg_server.h"

namespace {

// The connection catalog in the process's own locale, opened on first use.
XPG4MsgServer& catalog() {
    // Allocated once and never deleted, so messages can still be resolved while static objects are
    // destroyed at exit.
    static XPG4MsgServer* server = new XPG4MsgServer(nullptr, "dcc", dccMessageSet, dccMessageCounts);
    return *server;
}

}  // namespace

ConnectionMessage::ConnectionMessage()
    : number_(0), set_(0), resolved_(true), empty_(true) {}

ConnectionMessage::ConnectionMessage(unsigned short set, unsigned short number)
    : number_(0), set_(0), resolved_(false), empty_(true) {
    // The parameter set hides the method of that name, hence the explicit this.
    this->set(set, number);
}

ConnectionMessage::ConnectionMessage(const ConnectionMessage& other)
    : text_(other.text_),
      trailing_(other.trailing_),
      number_(other.number_),
      set_(other.set_),
      resolved_(other.resolved_),
      empty_(other.empty_) {
    copyInserts(other);
}

ConnectionMessage& ConnectionMessage::operator=(const ConnectionMessage& other) {
    // Without this test, clearInserts() would delete the very inserts that are to be copied.
    if (this == &other) return *this;
    text_ = other.text_;
    trailing_ = other.trailing_;
    number_ = other.number_;
    set_ = other.set_;
    resolved_ = other.resolved_;
    empty_ = other.empty_;
    clearInserts();
    copyInserts(other);
    return *this;
}

ConnectionMessage::~ConnectionMessage() { clearInserts(); }

void ConnectionMessage::copyInserts(const ConnectionMessage& other) {
    for (const ByteString* insert : other.inserts_) inserts_.append(new ByteString(*insert));
}

void ConnectionMessage::set(unsigned short set, unsigned short number) {
    text_ = ByteString();
    trailing_ = ByteString();
    // A zero in either place makes the message empty and both numbers zero: set(5, 0) stores 0 and
    // 0.
    empty_ = set == 0 || number == 0;
    set_ = empty_ ? 0 : set;
    number_ = empty_ ? 0 : number;
    resolved_ = false;
}

void ConnectionMessage::addInserts(const char* first, ...) {
    clearInserts();
    va_list args;
    va_start(args, first);
    // The closing null pointer is needed even after nine inserts, because the next argument is
    // fetched before the count is tested.
    for (const char* insert = first; insert != nullptr && inserts_.count() < kMaxInserts;
         insert = va_arg(args, const char*))
        inserts_.append(new ByteString(insert, unsigned(std::strlen(insert))));
    va_end(args);
}

void ConnectionMessage::addInserts(const ByteString* first, ...) {
    clearInserts();
    va_list args;
    va_start(args, first);
    for (const ByteString* insert = first; insert != nullptr && inserts_.count() < kMaxInserts;
         insert = va_arg(args, const ByteString*))
        inserts_.append(new ByteString(*insert));
    va_end(args);
}

void ConnectionMessage::clearInserts() {
    for (ByteString* insert : inserts_) delete insert;
    inserts_.removeAll();
}

void ConnectionMessage::setTrailingText(const ByteString& text) { trailing_ = text; }

const ByteString& ConnectionMessage::text() {
    if (resolved_) return text_;
    resolved_ = true;
    if (set_ == 0 || number_ == 0) {
        text_ = ByteString();
        return text_;
    }
    text_ = catalog().getRawMessage(set_, number_);
    char placeholder[3] = {'%', '1', 0};
    for (unsigned i = 0; i < inserts_.count() && i < kMaxInserts; ++i) {
        // Insert 0 belongs to "%1" and insert 8 to "%9"; the limit of nine keeps the number a
        // single digit.
        placeholder[1] = char('1' + i);
        const ByteString from(placeholder, 2);
        // Positions count from 1, so 0 means that the text lacks this placeholder and the insert
        // is left out.
        if (text_.indexOf(from) != 0) text_.change(from, *inserts_[i]);
    }
    // Appended after the substitution, so a "%1" in the trailing text stays as it is.
    if (trailing_.length() != 0) text_ += trailing_;
    return text_;
}

void ConnectionMessage::print(unsigned flags) {
    const ByteString& t = text();
    FILE* out = (flags & kToStderr) ? stderr : stdout;
    if (flags & kLineBefore) std::fputc('\n', out);
    // The text is passed as an argument and not as the format, so its percent signs print
    // literally.
    std::fprintf(out, "%s\n", reinterpret_cast<const char*>(static_cast<const unsigned char*>(t)));
    if (flags & kLineAfter) std::fputc('\n', out);
    std::fflush(out);
}

void ConnectionMessage::printBanner(bool quiet, unsigned flags) {
    if (quiet) return;
    const unsigned short first = 10, last = 14;
    for (unsigned short n = first; n <= last; ++n) {
        ConnectionMessage line(1, n);
        // With flags 0, message 10 prints with kLineBefore, 11 to 13 with no flag and 14 with
        // kLineAfter.
        line.print(flags | (n == first ? kLineBefore : 0) | (n == last ? kLineAfter : 0));
    }
}
