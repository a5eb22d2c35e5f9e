/*
 * Turns a message number and its inserts into text, fetched from a catalog server only when the
 * text is first asked for. The compiled-in texts come from the same definition file and are handed
 * to the server as defaults. One server and one locale are shared by all messages; changing the
 * locale rebuilds the server, while texts already fetched stay as they are.
 */
#include "evaluator/services/message.h"

#include <cstdarg>
#include <memory>

#include "foundation/char_string.h"
#include "foundation/xpg4_msg_server.h"

namespace {

// The texts of evaluator_messages.def, which also builds the catalog.
#define VXR_MSG_SET(s) }; const char* texts##s[] = {"",
// Each set marker closes the array before it and opens the next with an empty entry 0, so a text's
// index equals its message number.
#define VXR_MSG(number, text) text,
[[maybe_unused]] const char* texts0[] = {nullptr
#include "evaluator/services/evaluator_messages.def"
};
#undef VXR_MSG
#undef VXR_MSG_SET

// Second pass over the same file, keeping only the numbers, so that their order can be checked at
// compile time.
#define VXR_MSG_SET(s) }; constexpr int numbers##s[] = {0,
#define VXR_MSG(number, text) number,
constexpr int numbers0[] = {0
#include "evaluator/services/evaluator_messages.def"
};
#undef VXR_MSG
#undef VXR_MSG_SET

template <unsigned N>
constexpr bool numberedInOrder(const int (&numbers)[N]) {
    for (unsigned i = 0; i < N; ++i)
        if (numbers[i] != int(i)) return false;
    return true;
}

// Needs 17 entries, the filler 0 and then 1 to 16; a gap or a swapped pair would shift texts to
// wrong numbers and stops the build here.
static_assert(numberedInOrder(numbers1) && sizeof numbers1 / sizeof numbers1[0] == Message::kMessages + 1,
              "messages 1 to 16 of set 1");
static_assert(sizeof numbers0 / sizeof numbers0[0] == 1, "no message before the first set");

const char* cxx2msgEmptySet[] = {""};
const char** cxx2msgMessageSet[] = {cxx2msgEmptySet, texts1};
const int kCounts[] = {1, Message::kMessages};

constexpr const char* kCatalog = "dcx";

// Allocated once and never deleted, so the reference stays valid even while other statics are
// destroyed.
EncodedString& currentLocale() {
    static EncodedString* const locale = new EncodedString("en_US", EncodedString::kUTF8);
    return *locale;
}

std::unique_ptr<XPG4MsgServer>& server() {
    static std::unique_ptr<XPG4MsgServer> s(
        new XPG4MsgServer("en_US", kCatalog, cxx2msgMessageSet, kCounts));
    return s;
}

// Refuses null and empty names and those with other characters: "de_DE.UTF-8" passes, "a/b" does
// not.
bool safeLocale(const EncodedString& locale) {
    const char* p = static_cast<const char*>(locale);
    if (p == nullptr || locale.length() == 0) return false;
    for (unsigned i = 0; i < locale.length(); ++i) {
        const char c = p[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '@' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Starts resolved, so the text is empty and the catalog is not asked.
Message::Message() : id_(0), insertCount_(0), resolved_(true) {}

Message::Message(int id) : id_(id), insertCount_(0), resolved_(false) {}

Message::Message(int id, const char* insert, ...) : id_(id), insertCount_(0), resolved_(false) {
    va_list args;
    va_start(args, insert);
    setInsertList(insert, &args);
    va_end(args);
}

Message::Message(const Message& other)
    : id_(other.id_), text_(other.text_), insertCount_(other.insertCount_), resolved_(other.resolved_) {
    for (unsigned i = 0; i < kMaxInserts; ++i) inserts_[i] = other.inserts_[i];
}

Message& Message::operator=(const Message& other) {
    if (this == &other) return *this;
    id_ = other.id_;
    text_ = other.text_;
    for (unsigned i = 0; i < kMaxInserts; ++i) inserts_[i] = other.inserts_[i];
    insertCount_ = other.insertCount_;
    resolved_ = other.resolved_;
    return *this;
}

void Message::setId(int id) {
    text_ = EncodedString();
    id_ = id;
    resolved_ = false;
}

// Call this before the text is first read: a fetched text is kept until setId marks it unresolved.
void Message::setInserts(const char* insert, ...) {
    va_list args;
    va_start(args, insert);
    setInsertList(insert, &args);
    va_end(args);
}

void Message::setInsertList(const char* first, va_list* rest) {
    for (unsigned i = 0; i < kMaxInserts; ++i) inserts_[i] = EncodedString();
    inserts_[0] = EncodedString(first != nullptr ? first : "", EncodedString::kUnknown);
    insertCount_ = 1;
    // Stops at the null or after nine inserts, whichever comes first. ("a", "b", nullptr) gives a
    // count of 2.
    while (insertCount_ < kMaxInserts) {
        const char* next = va_arg(*rest, const char*);
        if (next == nullptr) break;
        inserts_[insertCount_++] = EncodedString(next, EncodedString::kUnknown);
    }
}

const EncodedString& Message::textInUnicode() const {
    if (!resolved_) {
        getMessage();
        // Set after the fetch, so an exception in getMessage leaves the text to be fetched next
        // time.
        resolved_ = true;
    }
    return text_;
}

void Message::getMessage() const {
    if (id_ <= 0) return;
    text_ = server()->getMessage(1, id_);
    if (insertCount_ == 0) return;
    CharString wide;
    wide.loadFrom(static_cast<const char*>(text_), EncodedString::kUTF8);
    // Insert n replaces the marker %n. With at most nine inserts a marker has one digit, so %1
    // cannot match the start of a %10 marker.
    for (unsigned n = 1; n <= insertCount_; ++n) {
        CharString number;
        number.makeFromNumeric(static_cast<unsigned long long>(n));
        CharString marker(L"%");
        marker += number;
        CharString value;
        value.loadFrom(static_cast<const char*>(inserts_[n - 1]), EncodedString::kUTF8);
        wide.change(marker, value, 1);
    }
    text_ = EncodedString(wide);
}

void Message::setLocale(const EncodedString& locale) {
    if (!safeLocale(locale) || locale == currentLocale()) return;
    currentLocale() = locale;
    // Destroys the old server first; a single reset would build the new one while the old still
    // exists.
    server().reset();
    server().reset(new XPG4MsgServer(static_cast<const char*>(locale), kCatalog, cxx2msgMessageSet, kCounts));
}

const EncodedString& Message::locale() { return currentLocale(); }

const char*** Message::defaultTexts() { return cxx2msgMessageSet; }
