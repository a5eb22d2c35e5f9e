/*
 * Holds a user message as a catalog number or a literal text and turns it into output by two
 * routes. text() resolves a number through MessageServer on first use and caches the result;
 * printLocal() looks the number up through LocalMessageServer at each call and leaves the cache
 * alone. Both routes fill the placeholders in getMessage(). The inserts are heap copies owned by
 * the message, so each path that replaces or copies them must keep one owner per string.
 */
#include "foundation/message.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/byte_string.h"
#include "foundation/char_string.h"
#include "foundation/engine_messages.h"
#include "foundation/xpg4_msg_server.h"

namespace {

// The low 30 bits of n as a signed number.
int low30(int n) {
    // Matches the 30-bit number_ field, where bit 29 is the sign: 0x3FFFFFFF gives -1 and
    // 0x40000005 gives 5.
    unsigned v = unsigned(n) & 0x3FFFFFFFu;
    return (v & 0x20000000u) ? int(v) - 0x40000000 : int(v);
}

void writeLine(std::FILE* stream, const ByteString& bytes) {
    if (bytes.length()) std::fwrite(static_cast<const unsigned char*>(bytes), 1, bytes.length(), stream);
    std::fputc('\n', stream);
}

// The texts up to the first null pointer, at most kMaxArgumentInserts.
unsigned collectInserts(const EncodedString** texts, const EncodedString* first, va_list args) {
    unsigned count = 0;
    for (const EncodedString* next = first; next; next = va_arg(args, const EncodedString*)) {
        texts[count++] = next;
        // Stops before a tenth argument is fetched, so the closing null may be missing only when
        // nine texts are given.
        if (count == CUL_Message::kMaxArgumentInserts) break;
    }
    return count;
}

}  // namespace

CUL_Message::MessageServer::MessageServer()
    : server_(nullptr), locale_("en_US", EncodedString::kUTF8) {}

CUL_Message::MessageServer* CUL_Message::MessageServer::instance() {
    // A static local is initialized once even when threads race for it. The catalog is opened here
    // because the constructor leaves server_ null.
    static MessageServer* const server = [] {
        MessageServer* s = new MessageServer();
        s->set_message_file();
        return s;
    }();
    return server;
}

// A locale given to set_locale() takes effect only through this call. The old server is deleted,
// so pointers obtained from server() earlier must not be used afterwards.
void CUL_Message::MessageServer::set_message_file() {
    delete server_;
    // Cleared first, so an exception while the new server is made leaves null and no dangling
    // pointer.
    server_ = nullptr;
    server_ = newMessageServer(locale_);
}

CUL_Message::LocalMessageServer::LocalMessageServer() : server_(newMessageServer(nullptr)) {}

CUL_Message::LocalMessageServer* CUL_Message::LocalMessageServer::instance() {
    static LocalMessageServer* const server = new LocalMessageServer();
    return server;
}

XPG4MsgServer* CUL_Message::newMessageServer(const char* locale) {
    return new XPG4MsgServer(locale, "dmg", culmsgMessageSet, culmsgMessageCounts);
}

CUL_Message::CUL_Message() : resolved_(1), blank_(1), number_(0) {}

// Unlike set_id(), this does not mark a number of 0 or less as blank.
CUL_Message::CUL_Message(int number) : resolved_(0), blank_(0), number_(low30(number)) {}

CUL_Message::CUL_Message(int number, const List<const EncodedString*>& inserts)
    : CUL_Message(number) {
    set_inserts(inserts);
}

CUL_Message::CUL_Message(const EncodedString& text) : CUL_Message() { set_text(text); }

CUL_Message::CUL_Message(const CUL_Message& other)
    : resolved_(other.resolved_),
      blank_(other.blank_),
      number_(other.number_),
      text_(other.text_),
      suffix_(other.suffix_) {
    // Sharing the pointers would make both destructors delete the same strings.
    copyInserts(other.inserts_.items(), other.inserts_.count());
}

CUL_Message& CUL_Message::operator=(const CUL_Message& other) {
    // Without this test, self-assignment would delete the inserts before copying them.
    if (this == &other) return *this;
    resolved_ = other.resolved_;
    blank_ = other.blank_;
    number_ = other.number_;
    text_ = other.text_;
    suffix_ = other.suffix_;
    deleteInserts();
    copyInserts(other.inserts_.items(), other.inserts_.count());
    return *this;
}

CUL_Message::~CUL_Message() { deleteInserts(); }

// Suffix and inserts are kept and apply to the new number. Clearing resolved_ makes the next
// text() consult the catalog again.
void CUL_Message::set_id(int number) {
    text_ = EncodedString();
    resolved_ = 0;
    if (number <= 0) {
        blank_ = 1;
        number_ = 0;
    } else {
        blank_ = 0;
        number_ = low30(number);
    }
}

void CUL_Message::set_text(const EncodedString& text) {
    text_ = text;
    resolved_ = 1;
    // Number 0 makes getMessage() and printLocal() take text_ and skip the catalog.
    number_ = 0;
    suffix_ = EncodedString();
    blank_ = text_.length() == 0;
}

void CUL_Message::copyInserts(const EncodedString* const* texts, unsigned count) {
    // A null entry becomes an empty string, so the inserts after it keep their placeholder
    // numbers.
    for (unsigned i = 0; i < count; ++i)
        inserts_.append(new EncodedString(texts[i] ? *texts[i] : EncodedString()));
}

void CUL_Message::set_inserts(const List<const EncodedString*>& inserts) {
    // Copied before the old ones go: the list may hold some of them.
    List<EncodedString*> old(inserts_);
    // Drops only the pointers; the strings live on through old until the copies are made.
    inserts_.removeAll();
    copyInserts(inserts.items(), inserts.count());
    for (EncodedString* s : old) delete s;
}

void CUL_Message::set_inserts(const List<EncodedString*>& inserts) {
    List<EncodedString*> old(inserts_);
    inserts_.removeAll();
    copyInserts(inserts.items(), inserts.count());
    for (EncodedString* s : old) delete s;
}

void CUL_Message::set_inserts(const EncodedString* first, ...) {
    const EncodedString* texts[kMaxArgumentInserts];
    va_list args;
    va_start(args, first);
    const unsigned count = collectInserts(texts, first, args);
    va_end(args);
    List<EncodedString*> old(inserts_);
    inserts_.removeAll();
    copyInserts(texts, count);
    for (EncodedString* s : old) delete s;
}

void CUL_Message::deleteInserts() {
    for (EncodedString* s : inserts_) delete s;
    inserts_.removeAll();
}

EncodedString CUL_Message::getMessage(XPG4MsgServer* server) const {
    // Literal and blank messages end here, with no placeholder replaced.
    if (number_ < 1) return text_;
    EncodedString raw = server ? server->getMessage(1, number_) : EncodedString();
    if (inserts_.count() == 0) return raw;

    CharString wide;
    wide.loadFrom(raw, EncodedString::kUTF8);
    // Placeholders count from 1 and the list from 0: inserts_[1] stands for "%2".
    for (unsigned k = 1; k <= inserts_.count(); ++k) {
        CharString placeholder(L"%");
        placeholder += CharString().makeFromNumeric(static_cast<unsigned long long>(k));
        CharString insert;
        insert.loadFrom(*inserts_[k - 1], EncodedString::kUTF8);
        wide.change(placeholder, insert, 1);
    }
    return wide.encoded();
}

const EncodedString& CUL_Message::text() const {
    // The suffix is added inside this step, so repeated calls do not append it again. Later
    // changes to the inserts, the suffix or the locale do not show until set_id() clears
    // resolved_.
    if (!resolved_) {
        text_ = getMessage(MessageServer::instance()->server());
        text_ += suffix_;
        resolved_ = 1;
    }
    return text_;
}

void CUL_Message::printLocal(int flags) const {
    std::FILE* stream = (flags & kToStderr) ? stderr : stdout;
    if (flags & kLineBefore) std::fputc('\n', stream);
    // A catalog message is built afresh in the console's locale, without the cached text_ and
    // without the suffix.
    if (number_ > 0)
        writeLine(stream, getMessage(LocalMessageServer::instance()->server()).convertToNative());
    else if (!blank_)
        writeLine(stream, text_.convertToNative());
    else
        std::fputc('\n', stream);
    if (flags & kLineAfter) std::fputc('\n', stream);
}

void CUL_Message::printLocal(int number, int flags, const EncodedString* first, ...) {
    const EncodedString* texts[kMaxArgumentInserts];
    va_list args;
    va_start(args, first);
    const unsigned count = collectInserts(texts, first, args);
    va_end(args);
    CUL_Message message(number);
    // The message makes its own copies and frees them on return; the caller's strings are only
    // read.
    message.copyInserts(texts, count);
    message.printLocal(flags);
}
