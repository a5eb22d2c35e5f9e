/*
 * Turns the daemon-controller messages into bytes and reads them back through a
 * DMNCTRLR_ByteStreamReader. A message writes its own fields and delegates its properties to its
 * list, which writes a count header and then its elements; decoding follows the same path in the
 * same order. A decode that starts with a length field first bounds the reader to that length, so
 * nested lists and elements cannot read past their message, and the old bound returns when the
 * decode ends. Failures travel up as 1, and a failed decode can leave a message partly filled, so
 * its content counts only after 0.
 */
#include "daemon/controller_message.h"

#include <climits>
#include <string>

#include "foundation/char_string.h"
#include "foundation/debugger_parameters.h"

namespace {

std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
// The empty case is handled apart so that no pointer to zero bytes reaches the std::string
// constructor.
std::string text(const ByteString& b) {
    return b.length() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}
EncodedString utf8(const std::string& s) {
    return s.empty() ? EncodedString() : EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8);
}
ByteString bytes(const std::string& s) { return s.empty() ? ByteString() : ByteString(s.data(), static_cast<unsigned>(s.size())); }
ByteString bytes(const EncodedString& s) { return bytes(text(s)); }

// A signed decimal number that makes up the whole text (blanks may precede
// it), within the range of int.
bool decimal(const std::string& s, int& value) {
    // Works on a local and writes value only at the end, so a failure leaves the caller's number
    // as it was. Blanks after the digits, a lone sign and an empty text all fail.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Tested per digit, so v cannot overflow however long the text is. The bound is one above
        // INT_MAX to let "-2147483648" through: v reaches 2147483648 and becomes INT_MIN when
        // negated, while the same digits without the minus fail the range test below.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Restores the reader's limit when a decode ends.
class LimitScope {
public:
    // Must be built before the length field is read, since saved_ is both the bound to restore and
    // the outer bound that bound() compares with.
    explicit LimitScope(DMNCTRLR_ByteStreamReader& reader) : reader_(reader), saved_(reader.limit()) {}
    ~LimitScope() {
        reader_.setLimit(saved_);
    }
    // Bounds the body to n bytes (and to what the outer bound leaves).
    bool bound(unsigned n) {
        // A refusal leaves the reader's limit untouched; the caller then has to give up the
        // decode.
        if (n > DMNCTRLR_ByteStreamReader::kMaxBody || n > saved_) return false;
        reader_.setLimit(n);
        return true;
    }

private:
    DMNCTRLR_ByteStreamReader& reader_;
    unsigned saved_;
};

const ByteString& newLine() {
    static const ByteString nl("\n", 1);
    return nl;
}

std::string number(int v) { return std::to_string(v); }

}  // namespace

// ---- elements

DMNCTRLR_ListElement::DMNCTRLR_ListElement(int type, const char* delimiter)
    : type_(type), delimiter_(delimiter, EncodedString::kUTF8) {}

// The delimiter is not copied because it is fixed by the type, which is equal here.
int DMNCTRLR_ListElement::assign(const DMNCTRLR_ListElement& other) {
    if (other.type_ != type_) return 1;
    name_ = other.name_;
    value_ = other.value_;
    return 0;
}

EncodedString DMNCTRLR_ListElement::toString() const {
    return utf8("name = " + text(name_) + ", value = " + text(value_));
}

DMNCTRLR_NewLineDelimitedElement::DMNCTRLR_NewLineDelimitedElement()
    : DMNCTRLR_ListElement(DMNCTRLR_List::kNewLineDelimited, "\n") {}

// Joins before quoting, so name "a" and value "b" become the one text a=b. With only one of them
// set there is no "=", and the line feed is not added here but by DMNCTRLR_List::encode, from
// delimiter().
ByteString DMNCTRLR_NewLineDelimitedElement::encode() const {
    std::string joined = text(name_);
    if (name_.length() > 0 && value_.length() > 0) joined += "=";
    joined += text(value_);
    CharString wide;
    wide.loadFrom(joined.c_str(), EncodedString::kUTF8);
    return bytes(wide.makeQuotedToken().encoded());
}

// Unquotes the line first and then splits it at the first "=" that has no backslash before it.
// "a=b=c" gives at = 2, hence name "a" and value "b=c"; later "=" signs belong to the value.
int DMNCTRLR_NewLineDelimitedElement::decode(DMNCTRLR_ByteStreamReader& reader) {
    ByteString line;
    if (reader.readDelimited(line, newLine()) != 0) return 1;
    CharString wide;
    wide.loadFrom(text(line).c_str(), EncodedString::kUTF8);
    const CharString plain = DebuggerParameters::unquote(wide);
    const unsigned n = plain.length();
    unsigned at = 0;  // 1-based position of the separating "="
    for (unsigned i = 1; i <= n && at == 0; ++i)
        if (plain[i] == L'=' && (i == 1 || plain[i - 1] != L'\\')) at = i;
    // Without a separator the whole text becomes the name, so an element encoded from a value
    // alone comes back with that text as its name.
    if (at == 0) {
        name_ = plain.encoded();
        value_ = EncodedString();
    } else {
        // The tests on at cover a separator at either end: "=x" gives an empty name and "x=" an
        // empty value, without asking CharString for an empty range.
        name_ = at > 1 ? CharString(plain, 1, at - 1, L' ').encoded() : EncodedString();
        value_ = at < n ? CharString(plain, at + 1).encoded() : EncodedString();
    }
    return 0;
}

// The delimiter is empty because the length prefixes already mark where a pair ends.
DMNCTRLR_NameValuePair::DMNCTRLR_NameValuePair() : DMNCTRLR_ListElement(DMNCTRLR_List::kNameValuePair, "") {}

DMNCTRLR_NameValuePair::DMNCTRLR_NameValuePair(const EncodedString& name, const EncodedString& value)
    : DMNCTRLR_NameValuePair() {
    name_ = name;
    value_ = value;
}

// The lengths count UTF-8 bytes, not characters. Name "-event" with value "3" takes 4 + 6 + 4 + 1
// = 15 bytes; two empty texts still take the 8 bytes that minimumElementSize() reports.
ByteString DMNCTRLR_NameValuePair::encode() const {
    return DMNCTRLR_intToBytes(static_cast<int>(name_.length())) + bytes(name_) +
           DMNCTRLR_intToBytes(static_cast<int>(value_.length())) + bytes(value_);
}

// Both texts are read into locals before either is stored, so a failed decode leaves the element
// unchanged. The sign is tested before the cast, which would turn -1 into 4294967295.
int DMNCTRLR_NameValuePair::decode(DMNCTRLR_ByteStreamReader& reader) {
    int n = 0;
    ByteString name, value;
    // The reader refuses lengths beyond the bytes the message has left.
    if (reader.readInt(n) != 0 || n < 0 || reader.readBytes(name, static_cast<unsigned>(n)) != 0) return 1;
    if (reader.readInt(n) != 0 || n < 0 || reader.readBytes(value, static_cast<unsigned>(n)) != 0) return 1;
    setName(name);
    setValue(value);
    return 0;
}

// ---- lists

int DMNCTRLR_List::add(const DMNCTRLR_ListElement& element) {
    // The copy is made by the list's own factory and assign() refuses a foreign type, so a list
    // holds only elements of its own type.
    std::unique_ptr<DMNCTRLR_ListElement> copy = newElement();
    if (copy->assign(element) != 0) return 1;
    elements_.push_back(std::move(copy));
    return 0;
}

// A negative start counts as 0, and a start past the end finds nothing.
int DMNCTRLR_List::find(const EncodedString& name, int start, bool caseSensitive) const {
    for (int i = start < 0 ? 0 : start; i < count(); ++i) {
        const EncodedString& n = elements_[static_cast<std::size_t>(i)]->getName();
        if (caseSensitive ? n == name : compareCaseInsensitive(n, name)) return i;
    }
    return -1;
}

// The list keeps ownership: the pointer is valid until that element is removed or the list is
// cleared, reassigned or destroyed.
DMNCTRLR_ListElement* DMNCTRLR_List::at(int index) const {
    return index < 0 || index >= count() ? nullptr : elements_[static_cast<std::size_t>(index)].get();
}

// An index out of range is ignored; a removal moves the later elements down by one.
void DMNCTRLR_List::removeAt(int index) {
    if (index >= 0 && index < count()) elements_.erase(elements_.begin() + index);
}

int DMNCTRLR_List::assign(const DMNCTRLR_List& other) {
    if (other.type_ != type_) return 1;
    // Must come before clear(), which would otherwise empty the source as well.
    if (&other == this) return 0;
    clear();
    for (const auto& e : other.elements_) add(*e);
    return 0;
}

ByteString DMNCTRLR_List::encode() const {
    std::string out = text(encodeHeader());
    for (const auto& e : elements_) out += text(e->encode()) + text(e->delimiter());
    return bytes(out);
}

// Does not clear first. Decoding twice into one message keeps the earlier properties in front, and
// getProperty then finds those.
int DMNCTRLR_List::decode(DMNCTRLR_ByteStreamReader& reader) {
    int n = 0;
    if (decodeHeader(reader, n) != 0) return 1;
    // A negative count, or more elements than the bytes left can hold, can
    // only end in a failing element: it fails here, before anything is read.
    if (n < 0) return 1;
    // With 40 bytes left and at least 8 per pair, a count of 5 passes and 6 fails. Dividing the
    // limit avoids the overflow that multiplying n could cause.
    if (reader.limit() != DMNCTRLR_ByteStreamReader::kNoLimit &&
        static_cast<unsigned>(n) > reader.limit() / minimumElementSize())
        return 1;
    // One scratch element serves all rounds: a successful decode sets both name and value, so
    // nothing carries over from the element before.
    std::unique_ptr<DMNCTRLR_ListElement> scratch = newElement();
    for (int i = 0; i < n; ++i) {
        if (scratch->decode(reader) != 0) return 1;
        add(*scratch);
    }
    return 0;
}

EncodedString DMNCTRLR_List::typeName(int type) {
    switch (type) {
    case kNewLineDelimited: return utf8("New-line Delimited List");
    case kNameValuePair: return utf8("Name Value Pair List");
    default: return utf8("Unknown: id = " + number(type));
    }
}

EncodedString DMNCTRLR_List::toString() const {
    std::string out = "List: _type = " + text(typeName(type_)) + "\n";
    for (int i = 0; i < count(); ++i) out += "[" + number(i) + "] " + text(at(i)->toString()) + "\n";
    return utf8(out);
}

// The count travels as decimal text on a line of its own, "3" and a line feed for three elements,
// whereas the name/value pair list sends a binary int.
ByteString DMNCTRLR_NewLineDelimitedList::encodeHeader() const { return bytes(number(count()) + "\n"); }

int DMNCTRLR_NewLineDelimitedList::decodeHeader(DMNCTRLR_ByteStreamReader& reader, int& n) {
    ByteString digits;
    if (reader.readDelimited(digits, newLine()) != 0) return 1;
    return decimal(text(digits), n) ? 0 : 1;
}

std::unique_ptr<DMNCTRLR_ListElement> DMNCTRLR_NewLineDelimitedList::newElement() const {
    return std::make_unique<DMNCTRLR_NewLineDelimitedElement>();
}

ByteString DMNCTRLR_NameValuePairList::encodeHeader() const { return DMNCTRLR_intToBytes(count()); }

int DMNCTRLR_NameValuePairList::decodeHeader(DMNCTRLR_ByteStreamReader& reader, int& n) {
    return reader.readInt(n) != 0 ? 1 : 0;
}

std::unique_ptr<DMNCTRLR_ListElement> DMNCTRLR_NameValuePairList::newElement() const {
    return std::make_unique<DMNCTRLR_NameValuePair>();
}

// ---- keys

const EncodedString& DMNCTRLR_Keys::daemonId() {
    // Built on the first call, so a key is usable even by code that runs during static
    // initialization. The same holds for the keys below.
    static const EncodedString k("-daemonId", EncodedString::kUTF8);
    return k;
}
const EncodedString& DMNCTRLR_Keys::version() {
    static const EncodedString k("-version", EncodedString::kUTF8);
    return k;
}
const EncodedString& DMNCTRLR_Keys::event() {
    static const EncodedString k("-event", EncodedString::kUTF8);
    return k;
}
const EncodedString& DMNCTRLR_Keys::timeout() {
    static const EncodedString k("-timeout", EncodedString::kUTF8);
    return k;
}
const EncodedString& DMNCTRLR_Keys::portList() {
    static const EncodedString k("-portList", EncodedString::kUTF8);
    return k;
}

// ---- messages

void DMNCTRLR_Message::addProperty(const EncodedString& name, const EncodedString& value) {
    // Does not replace an existing property: a second one under the same name is sent too, but
    // getProperty keeps returning the first.
    list_->add(DMNCTRLR_NameValuePair(name, value));
}

int DMNCTRLR_Message::getProperty(const EncodedString& key, EncodedString& value) const {
    // A missing key needs no test of its own, because find() returns -1 and at(-1) is null.
    const DMNCTRLR_ListElement* e = list_->at(list_->find(key, 0, false));
    if (e == nullptr) return 1;
    value = e->getValue();
    return 0;
}

int DMNCTRLR_Message::getIntegerProperty(const EncodedString& key, int& value) const {
    EncodedString v;
    int n = 0;
    // An absent key and a value that is no int give the same 1.
    if (getProperty(key, v) != 0 || !decimal(text(v), n)) return 1;
    value = n;
    return 0;
}

int DMNCTRLR_Message::getDaemonIdProperty(const EncodedString& key, DMNCTRLR_DaemonId& id) const {
    EncodedString v;
    if (getProperty(key, v) != 0) return 1;
    // The result tells only whether the key was present, not what parse() made of the text.
    id.parse(v);
    return 0;
}

// Collects into a local list and swaps at the end, which keeps values intact on failure.
// "5001:5002:" gives 5001 and 5002, since at then equals the size and the loop ends; "5001::5002"
// fails on its empty piece; an empty value succeeds with an empty list.
int DMNCTRLR_Message::getIntegerListProperty(const EncodedString& key, std::list<int>& values) const {
    EncodedString v;
    if (getProperty(key, v) != 0) return 1;
    const std::string s = text(v);
    std::list<int> out;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t colon = s.find(':', at);
        const std::string piece = s.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        int n = 0;
        if (!decimal(piece, n)) return 1;
        out.push_back(n);
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    values.swap(out);
    return 0;
}

int DMNCTRLR_Message::getIntegerListProperty(const EncodedString& key, std::list<unsigned>& values) const {
    std::list<int> numbers;
    if (getIntegerListProperty(key, numbers) != 0) return 1;
    // Reached only once the whole text has been parsed, so nothing is appended on failure. The
    // pieces went through int, so one above 2147483647 has already failed.
    for (int n : numbers) values.push_back(static_cast<unsigned>(n));
    return 0;
}

// ---- requests

int DMNCTRLR_Request::protocolOf(int first) {
    // The encoders keep the ranges apart. An old daemon request starts with a positive body
    // length, a new one with its version, and a controller request with minus its body length,
    // which is at least 12 (version, kind and element count) and so never -1 or -2.
    if (first > 0) return kOldDaemon;
    if (first == -1 || first == -2) return kNewDaemon;
    return kDaemonController;
}

EncodedString DMNCTRLR_Request::protocolName(int protocol) {
    switch (protocol) {
    case kOldDaemon: return utf8("Old Daemon Protocol");
    case kNewDaemon: return utf8("New Daemon Protocol");
    case kDaemonController: return utf8("Daemon Controller Protocol");
    default: return utf8("Unknown: id = " + number(protocol));
    }
}

EncodedString DMNCTRLR_Request::kindName(int kind) {
    switch (kind) {
    case kVersion: return utf8("Version Request");
    case kRegister: return utf8("Register Request");
    case kUnregister: return utf8("Un-register Request");
    case kLookup: return utf8("Lookup Request");
    case kConnection: return utf8("Connection Request");
    case kNotification: return utf8("Notification Request");
    default: return utf8("Unknown: id = " + number(kind));
    }
}

EncodedString DMNCTRLR_Request::toString() const {
    return utf8("version  = " + number(version_) + "\nprotocol = " + text(protocolName(protocol_)) +
                "\nrequest  = " + text(kindName(kind_)) + "\n" + text(list_->toString()));
}

// Version and kind are not part of this wire form, so the values set here also stand after a
// decode.
DMNCTRLR_OldDaemonRequest::DMNCTRLR_OldDaemonRequest()
    : DMNCTRLR_Request(0, kOldDaemon, kConnection, std::make_unique<DMNCTRLR_NewLineDelimitedList>()),
      delimiter_("\n", 1) {}

// The length leaves out its own 4 bytes. Host "h", port "1", name "n" and an empty list make a
// body of 8 bytes, four one-character lines, and 12 bytes in all.
ByteString DMNCTRLR_OldDaemonRequest::encode() const {
    const std::string body =
        text(host_) + "\n" + text(port_) + "\n" + text(name_) + "\n" + text(list_->encode());
    return DMNCTRLR_intToBytes(static_cast<int>(body.size())) + bytes(body);
}

int DMNCTRLR_OldDaemonRequest::decode(DMNCTRLR_ByteStreamReader& reader) {
    LimitScope scope(reader);
    int length = 0;
    if (reader.readInt(length) != 0 || length < 0) return 1;
    // bound() has to come first: it refuses a length above kMaxBody before preload() is asked for
    // that many bytes.
    if (!scope.bound(static_cast<unsigned>(length)) || reader.preload(static_cast<unsigned>(length)) != 0) return 1;
    ByteString host, port, name;
    // The short-circuit order is the wire order. The three texts are stored only after the list
    // has decoded too.
    if (reader.readDelimited(host, delimiter_) != 0 || reader.readDelimited(port, delimiter_) != 0 ||
        reader.readDelimited(name, delimiter_) != 0 || list_->decode(reader) != 0)
        return 1;
    host_ = EncodedString(host, EncodedString::kUTF8);
    port_ = EncodedString(port, EncodedString::kUTF8);
    name_ = EncodedString(name, EncodedString::kUTF8);
    return 0;
}

EncodedString DMNCTRLR_OldDaemonRequest::toString() const {
    return utf8("host = " + text(host_) + "\nport = " + text(port_) + "\nname = " + text(name_) + "\n" +
                text(DMNCTRLR_Request::toString()));
}

// The version is the first int on the wire, so it must stay a value that protocolOf() maps to this
// variant.
DMNCTRLR_NewDaemonRequest::DMNCTRLR_NewDaemonRequest()
    : DMNCTRLR_Request(-2, kNewDaemon, kConnection, std::make_unique<DMNCTRLR_NameValuePairList>()) {}

ByteString DMNCTRLR_NewDaemonRequest::encode() const { return DMNCTRLR_intToBytes(version_) + list_->encode(); }

int DMNCTRLR_NewDaemonRequest::decode(DMNCTRLR_ByteStreamReader& reader) {
    // Without a length field the whole request is bounded instead.
    LimitScope scope(reader);
    // bound() refuses more than the reader's limit on entry, so this decode needs a reader whose
    // limit is not below kMaxBody.
    if (!scope.bound(DMNCTRLR_ByteStreamReader::kMaxBody)) return 1;
    int version = 0;
    if (reader.readInt(version) != 0) return 1;
    // Stored before the check, so after a refused version getVersion() still tells which one
    // arrived.
    version_ = version;
    if (version != -2 && version != -1 && version != 0) return 1;
    return list_->decode(reader);
}

DMNCTRLR_ControllerRequest::DMNCTRLR_ControllerRequest() : DMNCTRLR_ControllerRequest(kConnection) {}

DMNCTRLR_ControllerRequest::DMNCTRLR_ControllerRequest(int kind)
    : DMNCTRLR_Request(1, kDaemonController, kind, std::make_unique<DMNCTRLR_NameValuePairList>()) {}

ByteString DMNCTRLR_ControllerRequest::encode() const {
    const ByteString body = DMNCTRLR_intToBytes(version_) + DMNCTRLR_intToBytes(kind_) + list_->encode();
    // The minus sign is what tells this request from an old daemon's. An empty list gives a body
    // of 12 bytes and a first int of -12.
    return DMNCTRLR_intToBytes(-static_cast<int>(body.length())) + body;
}

int DMNCTRLR_ControllerRequest::decode(DMNCTRLR_ByteStreamReader& reader) {
    LimitScope scope(reader);
    int length = 0;
    // INT_MIN is excluded because its negation on the next line would overflow int.
    if (reader.readInt(length) != 0 || length > 0 || length == INT_MIN) return 1;
    const unsigned body = static_cast<unsigned>(-length);
    if (!scope.bound(body) || reader.preload(body) != 0) return 1;
    int version = 0, kind = 0;
    if (reader.readInt(version) != 0) return 1;
    version_ = version;
    if (reader.readInt(kind) != 0 || list_->decode(reader) != 0) return 1;
    // Set last: if the list fails to decode, getKind() still returns the constructed kind, while
    // getVersion() already returns the received version.
    kind_ = kind;
    return 0;
}

// ---- reply

DMNCTRLR_Reply::DMNCTRLR_Reply(int code, int version)
    : DMNCTRLR_Message(std::make_unique<DMNCTRLR_NameValuePairList>()), version_(version), code_(code) {}

// The message base cannot be copied because it owns its list through a unique_ptr, so the copy
// starts with a fresh list and fills it with copies of the elements.
DMNCTRLR_Reply::DMNCTRLR_Reply(const DMNCTRLR_Reply& other) : DMNCTRLR_Reply(other.code_, other.version_) {
    list_->assign(*other.list_);
}

DMNCTRLR_Reply& DMNCTRLR_Reply::operator=(const DMNCTRLR_Reply& other) {
    version_ = other.version_;
    code_ = other.code_;
    // Self-assignment is harmless, as DMNCTRLR_List::assign returns early for the same list.
    list_->assign(*other.list_);
    return *this;
}

// Unlike a controller request, a reply carries its length as a positive number; without properties
// it is 12, for 16 bytes in all.
ByteString DMNCTRLR_Reply::encode() const {
    const ByteString body = DMNCTRLR_intToBytes(version_) + DMNCTRLR_intToBytes(code_) + list_->encode();
    return DMNCTRLR_intToBytes(static_cast<int>(body.length())) + body;
}

int DMNCTRLR_Reply::decode(DMNCTRLR_ByteStreamReader& reader) {
    LimitScope scope(reader);
    int length = 0;
    if (reader.readInt(length) != 0 || length < 0) return 1;
    if (!scope.bound(static_cast<unsigned>(length)) || reader.preload(static_cast<unsigned>(length)) != 0) return 1;
    // Reads straight into the members, so a failure after this point leaves the received version
    // or code in place of the constructed ones.
    if (reader.readInt(version_) != 0 || reader.readInt(code_) != 0) return 1;
    return list_->decode(reader);
}

EncodedString DMNCTRLR_Reply::toString() const {
    return utf8("version = " + number(version_) + "\nreplyCode = " + number(code_) + "\n" + text(list_->toString()));
}
