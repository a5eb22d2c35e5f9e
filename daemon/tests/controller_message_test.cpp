// Daemon-controller messages: wire forms of every variant, decoding with its
// failures and bounds, property look-ups and the text forms for the trace.
#include "daemon/controller_message.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <string>

#include "daemon/tests/memory_connection.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// The length is passed on because encoded messages contain zero bytes, which would end a C string.
// An empty value is handled apart, without using its pointer.
std::string bytes(const ByteString& b) {
    return b.length() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// Four bytes, highest first, made without the encoder under test. Negative values take their two's
// complement form, so be(-2) is FF FF FF FE.
std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}

// Both lengths are taken from the texts and so are right; the tests for wrong lengths put their
// bytes together by hand.
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}

// The list is passed in as raw bytes with its own count in front, so a test can give a false count
// while the body length stays true. With be(1) alone as the list the body is 12 bytes and the
// message starts with -12.
std::string controller(int kind, const std::string& list) {
    const std::string body = be(1) + be(kind) + list;
    return be(-static_cast<int>(body.size())) + body;
}

// Decodes the bytes with the variant their first int selects, as the daemon
// controller does; returns the decode's result and the request.
struct Decoded {
    int rc;
    // Null when not even the first int could be read; otherwise it is set also when rc is 1, so
    // look at rc before using what was decoded.
    std::unique_ptr<DMNCTRLR_Request> request;
};

Decoded decodeRequest(const std::string& input) {
    MemoryConnection c(input);
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    // The first int must be looked at to choose the class, yet the class's decode reads it again.
    // Recording under the mark 1 lets rewind(1) put the four bytes back. The rewind has to come
    // before record(0), because it does nothing once recording is off.
    reader.record(1);
    int first = 0;
    if (reader.readInt(first) != 0) return {1, nullptr};
    reader.rewind(1);
    reader.record(0);
    std::unique_ptr<DMNCTRLR_Request> r;
    switch (DMNCTRLR_Request::protocolOf(first)) {
    case DMNCTRLR_Request::kOldDaemon: r = std::make_unique<DMNCTRLR_OldDaemonRequest>(); break;
    case DMNCTRLR_Request::kNewDaemon: r = std::make_unique<DMNCTRLR_NewDaemonRequest>(); break;
    default: r = std::make_unique<DMNCTRLR_ControllerRequest>(); break;
    }
    const int rc = r->decode(reader);
    return {rc, std::move(r)};
}

}  // namespace

// The first int tells the forms apart: a controller request has its negated body length, a reply
// and an old-daemon request a positive length, and a new-daemon request its version, -2, with no
// length at all.
TEST(DaemonMessage, EncodesEachVariant) {
    DMNCTRLR_ControllerRequest version(DMNCTRLR_Request::kVersion);
    EXPECT_EQ(std::string("\xFF\xFF\xFF\xF4\0\0\0\1\0\0\0\0\0\0\0\0", 16), bytes(version.encode()));

    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    reply.addProperty(es("-version"), es("1.0"));
    const std::string r = bytes(reply.encode());
    // 35 is 4 for the length plus the body of 31: three ints make 12, and the pair takes 4 + 8 + 4
    // + 3 = 19.
    EXPECT_EQ(35u, r.size());
    EXPECT_EQ(be(31) + be(1) + be(0) + be(1) + pair("-version", "1.0"), r);

    DMNCTRLR_OldDaemonRequest old;
    old.setHost(es("h"));
    old.setPort(es("8001"));
    old.setName(es("t"));
    // The 11 bytes count the new-lines too: 2 + 5 + 2, and 2 for the "0" of the empty list.
    EXPECT_EQ(be(11) + "h\n8001\nt\n0\n", bytes(old.encode()));

    DMNCTRLR_NewDaemonRequest fresh;
    fresh.addProperty(es("a"), es("b"));
    EXPECT_EQ(be(-2) + be(1) + pair("a", "b"), bytes(fresh.encode()));

    // An old-daemon request's list takes no name/value pairs.
    old.addProperty(es("x"), es("y"));
    EXPECT_EQ(0, old.getList().count());
}

// An element is written in double quotes as name=value, with a backslash before each quote and
// backslash. The '=' is left out when one side is empty, so a value without a name looks like a
// name without a value and is read back as a name.
TEST(DaemonMessage, NewLineElements) {
    struct Case {
        const char* name;
        const char* value;
        std::string wire;
    } cases[] = {
        {"a", "b", "\"a=b\"\n"},
        {"a", "", "\"a\"\n"},
        {"", "b", "\"b\"\n"},
        {"q\"", "\\", "\"q\\\"=\\\\\"\n"},
    };
    for (const Case& c : cases) {
        DMNCTRLR_NewLineDelimitedList list;
        DMNCTRLR_NewLineDelimitedElement e;
        e.setName(es(c.name));
        e.setValue(es(c.value));
        list.add(e);
        // The "1" and its new-line are the list's count in front of the single element.
        EXPECT_EQ("1\n" + c.wire, bytes(list.encode())) << c.name;
    }
    // Decoding accepts lines with and without the quotes. An '=' right after a backslash does not
    // separate: in "a\\=b=c" the first one stays in the name, which becomes a\=b, and the second
    // one splits off the value c.
    struct Read {
        std::string wire;
        const char* name;
        const char* value;
    } reads[] = {
        {"\"a=b\"\n", "a", "b"},   {"\"b\"\n", "b", ""},        {"\"a\\\\=b=c\"\n", "a\\=b", "c"},
        {"=x\n", "", "x"},         {"a=\n", "a", ""},           {"\"q\\\"=\\\\\"\n", "q\"", "\\"},
        {"\xC3\xA4=\xFF\n", "\xC3\xA4", nullptr},
    };
    for (const Read& r : reads) {
        MemoryConnection c(r.wire);
        DMNCTRLR_ByteStreamReader reader(&c, 1);
        DMNCTRLR_NewLineDelimitedElement e;
        ASSERT_EQ(0, e.decode(reader)) << r.wire;
        EXPECT_EQ(r.name, str(e.getName())) << r.wire;
        // The null value belongs to the line whose value is not valid UTF-8: decoding must succeed
        // and the name must be right, but the text of the value is left open.
        if (r.value != nullptr) {
            EXPECT_EQ(r.value, str(e.getValue())) << r.wire;
        }
    }
}

// A positive first int means an old daemon, -1 and -2 a new one, and the rest the controller
// protocol. A controller body holds at least three ints, so its first int is -12 or lower and
// can't be mistaken for a new daemon's version.
TEST(DaemonMessage, ChoosesTheVariantByTheFirstInt) {
    EXPECT_EQ(DMNCTRLR_Request::kOldDaemon, DMNCTRLR_Request::protocolOf(5));
    EXPECT_EQ(DMNCTRLR_Request::kNewDaemon, DMNCTRLR_Request::protocolOf(-1));
    EXPECT_EQ(DMNCTRLR_Request::kNewDaemon, DMNCTRLR_Request::protocolOf(-2));
    EXPECT_EQ(DMNCTRLR_Request::kDaemonController, DMNCTRLR_Request::protocolOf(0));
    EXPECT_EQ(DMNCTRLR_Request::kDaemonController, DMNCTRLR_Request::protocolOf(-3));

    Decoded v = decodeRequest(controller(DMNCTRLR_Request::kLookup, be(1) + pair("-daemonId", "u:1:2:x")));
    ASSERT_EQ(0, v.rc);
    EXPECT_EQ(DMNCTRLR_Request::kLookup, v.request->getKind());
    EXPECT_EQ(DMNCTRLR_Request::kDaemonController, v.request->getProtocol());

    // The engine's registration text.
    Decoded o = decodeRequest(be(18) + "host\n4711\ntitle\n0\n");
    ASSERT_EQ(0, o.rc);
    // The cast is valid because the positive first int, 18, made decodeRequest create this very
    // class.
    auto* old = static_cast<DMNCTRLR_OldDaemonRequest*>(o.request.get());
    EXPECT_EQ("host", str(old->getHost()));
    EXPECT_EQ("4711", str(old->getPort()));
    EXPECT_EQ("title", str(old->getName()));
    EXPECT_EQ(DMNCTRLR_Request::kConnection, old->getKind());

    Decoded n = decodeRequest(be(-1) + be(1) + pair("-daemonId", "d"));
    ASSERT_EQ(0, n.rc);
    // For a new daemon the first int is itself the version, so it must come back as sent.
    EXPECT_EQ(-1, n.request->getVersion());

    // A controller request read from a positive first int, new-daemon
    // versions outside -2..0.
    MemoryConnection c(be(4) + be(1) + be(0) + be(0));
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    DMNCTRLR_ControllerRequest positive;
    EXPECT_EQ(1, positive.decode(reader));
    // The values next to the accepted range on either side. decodeRequest would give both to
    // another class, so the decoder is called directly.
    for (int version : {-3, 1}) {
        MemoryConnection cn(be(version) + be(0));
        DMNCTRLR_ByteStreamReader rn(&cn, 1);
        DMNCTRLR_NewDaemonRequest bad;
        EXPECT_EQ(1, bad.decode(rn)) << version;
    }
}

// Each wire form must end in an error, whatever its counts and lengths claim. INT_MIN is there
// because its negation does not fit an int, and 64 * 1024 + 1 because it is one byte above the
// largest body.
TEST(DaemonMessage, MalformedRequestsFailWithinTheirBounds) {
    const std::string ok = pair("-daemonId", "x");
    struct Case {
        const char* what;
        std::string wire;
    } cases[] = {
        {"three header bytes", std::string("\xFF\xFF\xFF", 3)},
        {"short body", be(-40) + be(1) + be(0)},
        {"body above the bound", be(-(64 * 1024 + 1)) + be(1)},
        {"body length INT_MIN", be(INT_MIN)},
        {"old body above the bound", be(INT_MAX) + "h\n"},
        {"count negative", controller(1, be(-1) + ok)},
        {"count 2^31-1", controller(1, be(INT_MAX) + ok)},
        {"count beyond the body", controller(1, be(3) + ok)},
        {"name length negative", controller(1, be(1) + be(-5) + "abcde" + be(0))},
        {"name length 2^31-1", controller(1, be(1) + be(INT_MAX) + "ab")},
        {"value length beyond the body", controller(1, be(1) + be(1) + "a" + be(100) + "b")},
        {"old body without new-lines", be(10) + "0123456789"},
        {"old list count not a number", be(8) + "h\np\nt\nx\n"},
        {"old list count negative", be(9) + "h\np\nt\n-1\n"},
        {"old list count too large", be(9) + "h\np\nt\n99\n"},
        {"new daemon without end", be(-2) + be(2) + ok},
        {"new daemon count 2^31-1", be(-2) + be(INT_MAX)},
    };
    for (const Case& c : cases) {
        Decoded d = decodeRequest(c.wire);
        EXPECT_EQ(1, d.rc) << c.what;
    }
    // Counts and lengths of 0 are fine.
    Decoded empty = decodeRequest(controller(0, be(1) + be(0) + be(0)));
    ASSERT_EQ(0, empty.rc);
    // An empty name and value still make an element; it is not dropped from the list.
    EXPECT_EQ("", str(empty.request->getList().at(0)->getName()));
}

TEST(DaemonMessage, NothingBeyondTheDeclaredBodyIsRead) {
    // The list count claims an element that lies after the declared body.
    const std::string wire = controller(1, be(1)) + pair("a", "b");
    MemoryConnection c(wire);
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    DMNCTRLR_ControllerRequest r;
    EXPECT_EQ(1, r.decode(reader));
    // 16 is the length int plus the declared 12 bytes. The pair's 10 bytes stay unread, so they
    // would still be there for whatever reads the connection next.
    EXPECT_EQ(16u, c.consumed());
}

// Repeated names are kept as separate entries in their order. The copy is compared through its
// encoding, which covers version, code and list at once.
TEST(DaemonMessage, ReplyRoundTrip) {
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kRejected, 1);
    reply.addProperty(es("-daemonId"), es("a:1:2:"));
    reply.addProperty(es("-daemonId"), es("b:1:2:"));
    MemoryConnection c(bytes(reply.encode()));
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    DMNCTRLR_Reply back;
    ASSERT_EQ(0, back.decode(reader));
    EXPECT_EQ(DMNCTRLR_Reply::kRejected, back.getCode());
    EXPECT_EQ(2, back.getList().count());
    DMNCTRLR_Reply copy(back);
    EXPECT_EQ(bytes(reply.encode()), bytes(copy.encode()));
}

// Names match without regard to case and the first of several equal names wins. A number must take
// up the whole text, so "4x" fails.
TEST(DaemonMessage, PropertyLookups) {
    DMNCTRLR_ControllerRequest r(DMNCTRLR_Request::kRegister);
    r.addProperty(es("-daemonId"), es("u:8100:1:x"));
    r.addProperty(es("-daemonId"), es("second"));
    r.addProperty(es("-n"), es("-42"));
    r.addProperty(es("-bad"), es("4x"));
    EncodedString v;
    ASSERT_EQ(0, r.getProperty(es("-DaemonID"), v));
    EXPECT_EQ("u:8100:1:x", str(v));
    EXPECT_EQ(1, r.getProperty(es("-none"), v));
    int n = 0;
    EXPECT_EQ(0, r.getIntegerProperty(es("-n"), n));
    EXPECT_EQ(-42, n);
    EXPECT_EQ(1, r.getIntegerProperty(es("-bad"), n));
    DMNCTRLR_DaemonId id;
    ASSERT_EQ(0, r.getDaemonIdProperty(es("-daemonid"), id));
    EXPECT_EQ("8100", str(id.getPort()));

    // The int list is replaced on success and left alone on failure, which the starting 9 shows.
    // One colon at the end is allowed, an empty item before or between others is not. An empty
    // text is a valid empty list, and 70000 passes because the values are not checked as ports.
    struct Case {
        const char* value;
        int rc;
        std::list<int> numbers;
    } cases[] = {
        {"1:2:", 0, {1, 2}}, {"", 0, {}},      {"0", 0, {0}},      {"70000", 0, {70000}},
        {":1", 1, {9}},      {"1::2", 1, {9}}, {"1:x", 1, {9}},    {"8100:8101", 0, {8100, 8101}},
    };
    for (const Case& c : cases) {
        DMNCTRLR_ControllerRequest p(DMNCTRLR_Request::kRegister);
        p.addProperty(es("-portList"), es(c.value));
        std::list<int> out{9};
        EXPECT_EQ(c.rc, p.getIntegerListProperty(es("-portList"), out)) << c.value;
        EXPECT_EQ(c.numbers, out) << c.value;
    }
    // The unsigned form behaves differently: it appends to what the caller's list already holds.
    std::list<unsigned> appended{5};
    r.addProperty(es("-portList"), es("6:7"));
    EXPECT_EQ(0, r.getIntegerListProperty(es("-portList"), appended));
    EXPECT_EQ((std::list<unsigned>{5, 6, 7}), appended);
}

// These texts are compared literally, spacing included, so a change to a label or its padding has
// to be made here too.
TEST(DaemonMessage, TextForms) {
    DMNCTRLR_ControllerRequest r(DMNCTRLR_Request::kLookup);
    r.addProperty(es("-daemonId"), es("u"));
    EXPECT_EQ(
        "version  = 1\nprotocol = Daemon Controller Protocol\nrequest  = Lookup Request\n"
        "List: _type = Name Value Pair List\n[0] name = -daemonId, value = u\n",
        str(r.toString()));
    DMNCTRLR_Reply reply(2, 1);
    EXPECT_EQ("version = 1\nreplyCode = 2\nList: _type = Name Value Pair List\n", str(reply.toString()));
    DMNCTRLR_OldDaemonRequest old;
    old.setHost(es("h"));
    // A result of 0 means that the text begins this way; what follows the list's heading is not
    // checked.
    EXPECT_EQ(0u, str(old.toString()).find("host = h\nport = \nname = \nversion  = 0\nprotocol = Old Daemon Protocol\n"
                                           "request  = Connection Request\nList: _type = New-line Delimited List\n"));
    // Numbers without a name give a text with the number in it, negative ones too, so a trace can
    // show a request that makes no sense.
    EXPECT_EQ("Unknown: id = -7", str(DMNCTRLR_Request::kindName(-7)));
    EXPECT_EQ("Unknown: id = 9", str(DMNCTRLR_Request::protocolName(9)));
    EXPECT_EQ("Unknown: id = 2", str(DMNCTRLR_List::typeName(2)));
}
