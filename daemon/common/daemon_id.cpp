/*
 * Keeps a daemon identifier as four texts and converts it to and from its ":"-joined form. Parsing
 * cuts pieces off the front of the text and passes the numeric ones through the checking setters,
 * so a port or number that came from text is either a valid unsigned number or empty. Comparison
 * works on the stored texts, not on numeric values.
 */
#include "daemon/common/daemon_id.h"

#include "foundation/char_string.h"

namespace {

bool asUnsigned(const EncodedString& text, unsigned& value) {
    CharString wide;
    wide.loadFrom(text, EncodedString::kUTF8);
    return wide.asValue(value);
}

// An empty field and the text "0" both give 0; the text getters tell them apart.
unsigned valueOf(const EncodedString& field) {
    unsigned value = 0;
    return field.length() != 0 && asUnsigned(field, value) ? value : 0;
}

// The piece of rest before its first ":" (all of it when none); rest keeps
// what follows that ":".
CharString nextPiece(CharString& rest) {
    // Positions count from 1, and 0 means that there is no ":". For "host:5000:7" the colon is at
    // 5, so the piece is characters 1 to 4 and rest goes on from 6.
    const unsigned colon = rest.indexOf(L':');
    if (colon == 0) {
        CharString piece = rest;
        rest = CharString();
        return piece;
    }
    CharString piece(rest, 1, colon - 1, L' ');
    rest = CharString(rest, colon + 1);
    return piece;
}

}  // namespace

DMNCTRLR_DaemonId::DMNCTRLR_DaemonId() = default;

// A port or number of 0 is stored as "0", which is not empty and so does not act as a wildcard in
// matches().
DMNCTRLR_DaemonId::DMNCTRLR_DaemonId(const EncodedString& name, unsigned port, unsigned number,
                                     const EncodedString& text)
    : name_(name), port_(EncodedString::number(port)), number_(EncodedString::number(number)), text_(text) {}

DMNCTRLR_DaemonId::DMNCTRLR_DaemonId(const EncodedString& text) { parse(text); }

DMNCTRLR_DaemonId::DMNCTRLR_DaemonId(const DMNCTRLR_DaemonId& other)
    : name_(other.name_), port_(other.port_), number_(other.number_), text_(other.text_) {}

DMNCTRLR_DaemonId& DMNCTRLR_DaemonId::operator=(const DMNCTRLR_DaemonId& other) {
    if (this != &other) {
        name_ = other.name_;
        port_ = other.port_;
        number_ = other.number_;
        text_ = other.text_;
    }
    return *this;
}

DMNCTRLR_DaemonId& DMNCTRLR_DaemonId::operator=(const EncodedString& text) {
    parse(text);
    return *this;
}

// "host:5000:7:a:b" gives host, 5000, 7 and "a:b". Missing pieces come out empty, so "host" alone
// is a pattern for any port, number and text. The setters' results are dropped because an invalid
// number simply leaves its field empty.
int DMNCTRLR_DaemonId::parse(const EncodedString& text) {
    CharString rest;
    rest.loadFrom(text, EncodedString::kUTF8);
    setName(EncodedString(nextPiece(rest)));
    setPort(EncodedString(nextPiece(rest)));
    setNumber(EncodedString(nextPiece(rest)));
    setText(EncodedString(rest));
    return 0;
}

// parse() restores the same fields as long as the name holds no ":".
EncodedString DMNCTRLR_DaemonId::toString() const {
    const EncodedString colon(":", EncodedString::kUTF8);
    return name_ + colon + port_ + colon + number_ + colon + text_;
}

unsigned DMNCTRLR_DaemonId::getPort(unsigned& port) const { return port = valueOf(port_); }

unsigned DMNCTRLR_DaemonId::getNumber(unsigned& number) const { return number = valueOf(number_); }

void DMNCTRLR_DaemonId::setPort(unsigned port) { port_ = EncodedString::number(port); }

void DMNCTRLR_DaemonId::setNumber(unsigned number) { number_ = EncodedString::number(number); }

// The digits are kept as written, so two spellings of one value, such as "07" and "7", are
// different fields to operator== and matches().
int DMNCTRLR_DaemonId::setPort(const EncodedString& port) {
    unsigned value;
    if (asUnsigned(port, value)) {
        port_ = port;
        return 0;
    }
    port_ = EncodedString();
    return 2;
}

int DMNCTRLR_DaemonId::setNumber(const EncodedString& number) {
    unsigned value;
    if (asUnsigned(number, value)) {
        number_ = number;
        return 0;
    }
    number_ = EncodedString();
    return 2;
}

bool DMNCTRLR_DaemonId::operator==(const DMNCTRLR_DaemonId& other) const {
    return name_ == other.name_ && port_ == other.port_ && number_ == other.number_ && text_ == other.text_;
}

// The text is parsed first, so "host:abc:7:" equals an identifier whose port is empty.
bool DMNCTRLR_DaemonId::operator==(const EncodedString& text) const { return *this == DMNCTRLR_DaemonId(text); }

// ":5000::" matches "host:5000:7:x". This is not transitive: an all-empty identifier matches two
// daemons that do not match each other.
bool DMNCTRLR_DaemonId::matches(const DMNCTRLR_DaemonId& other) const {
    auto fieldMatches = [](const EncodedString& a, const EncodedString& b) {
        return a.length() == 0 || b.length() == 0 || a == b;
    };
    return fieldMatches(name_, other.name_) && fieldMatches(port_, other.port_) &&
           fieldMatches(number_, other.number_) && fieldMatches(text_, other.text_);
}

// The text may be empty in a complete identifier, and it then still matches any text.
bool DMNCTRLR_DaemonId::isComplete() const {
    return name_.length() != 0 && port_.length() != 0 && number_.length() != 0;
}
