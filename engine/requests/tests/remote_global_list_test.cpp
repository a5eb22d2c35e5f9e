// The global list of a started program over the scripted operating system
// and a table-made symbol reader: modules last first, units without debug
// information skipped, a module's duplicates dropped (not another
// module's), names in the unit's encoding; the reply read back byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/tests/fake_reader.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/requests/engine_requests.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"
#include "engine/session/dplx_session.h"

namespace {

using session_tests::be16;
using session_tests::be32;

// One global as the reply lists it: the name to show and the text that names it uniquely by module
// and unit. Equality covers both, so two variables of the same name in different units stay
// distinct.
struct Entry {
    std::string name;
    std::string qualified;
    bool operator==(const Entry& o) const { return name == o.name && qualified == o.qualified; }
};

// GoogleTest finds this operator when a comparison fails and prints readable names instead of raw
// object bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << "{" << e.name << " | " << e.qualified << "}"; }

// The reply read back: the header words, then the entries through their
// string offsets.
struct GlobalListReply {
    // Copies the bytes, so the packet may be destroyed once the constructor returns, as it is in
    // ask. The 36 bytes are a 24-byte header and three words; a shorter reply fails the test and
    // leaves the entries empty.
    explicit GlobalListReply(const DPLX_Command_String& p) : bytes(reinterpret_cast<const char*>(p.data()), p.length()) {
        if (bytes.size() < 36) {
            ADD_FAILURE() << "short reply: " << bytes.size();
            return;
        }
        const unsigned n = word(24);
        // The table's offset is read from the reply, not assumed. The bound on the size stops a
        // count that is too large from running past the end; the list then comes out short and the
        // comparison fails.
        for (unsigned i = 0, at = word(28); i < n && at + 12 <= bytes.size(); ++i, at += 12) {
            EXPECT_EQ(0u, word(at)) << "entry " << i;
            entries.push_back({stringAt(word(at + 4)), stringAt(word(at + 8))});
        }
    }
    // Reads a big-endian word, or 0 where the reply is too short. The casts to unsigned char
    // matter where char is signed: a byte such as 0xE9 would otherwise extend its sign over the
    // higher bytes.
    unsigned word(size_t at) const {
        if (at + 4 > bytes.size()) return 0;
        return unsigned((unsigned char)bytes[at]) << 24 | unsigned((unsigned char)bytes[at + 1]) << 16 |
               unsigned((unsigned char)bytes[at + 2]) << 8 | (unsigned char)bytes[at + 3];
    }
    // Offset 0 means no string. A bad offset or length gives a marker text, so that it shows up in
    // the failed comparison instead of reading outside the reply.
    std::string stringAt(unsigned at) const {
        if (at == 0) return "";
        if (at + 2 > bytes.size()) return "<past the end>";
        const unsigned n = unsigned((unsigned char)bytes[at]) << 8 | (unsigned char)bytes[at + 1];
        if (at + 2 + n > bytes.size()) return "<past the end>";
        return bytes.substr(at + 2, n);
    }
    std::string bytes;
    std::vector<Entry> entries;
};

// The reply body as it must be: the three words, the 12-byte entries, then
// each entry's name and qualified name.
std::string expectedBody(const std::vector<Entry>& entries) {
    std::string head = be32(unsigned(entries.size())) + be32(36) + be32(0);
    std::string strings;
    // Strings begin behind the header, the three words and the table. For a single entry named
    // "count" that is 24 + 12 + 12 = 48; the name takes 2 + 5 bytes, so the qualified name is at
    // 55.
    unsigned at = 24 + 12 + 12 * unsigned(entries.size());
    for (const Entry& e : entries) {
        head += be32(0) + be32(at);
        at += 2 + unsigned(e.name.size());
        head += be32(at);
        at += 2 + unsigned(e.qualified.size());
        strings += be16(unsigned(e.name.size())) + e.name + be16(unsigned(e.qualified.size())) + e.qualified;
    }
    return head + strings;
}

// Builds the same qualified form that the expression requests accept: count in a.c of /bin/prog
// becomes "\n/bin/prog\na.c\ncount".
Entry entry(const std::string& module, const std::string& unit, const std::string& name) {
    return {name, "\n" + module + "\n" + unit + "\n" + name};
}

// Runs the command directly on the session, without the wire. The request is kept in a local
// variable so that it outlives the command and the building of the reply.
GlobalListReply ask(session_tests::Rig& rig) {
    std::unique_ptr<DPLX_Command_String> r = session_tests::request(69, "");
    RemoteGlobalList command(*r, rig.session);
    return GlobalListReply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
}

TEST(GlobalList, ModulesLastFirstEachWithoutItsOwnDuplicates) {
    // The program: two units with debug information and one without.
    toy::Fake_Module program("/bin/prog");
    program.section(1, ".text", 0x10000000, 0x1000);
    program.section(2, ".data", 0x10010000, 0x1000, RDR_Section::kData);
    program.section(3, ".bss", 0x10020000, 0x1000, RDR_Section::kData);
    toy::Fake_Unit& a = program.unit("a.c");
    toy::Fake_Unit& b = program.unit("b.c");
    toy::Fake_Unit& bare = program.unit("crt.S");
    // Its variable "hidden" must therefore be missing from the expected list.
    bare.debug = false;
    // The arguments are link name, shown name, section, offset and size. The shown name takes no
    // part in finding duplicates, which is why the second "shared" can carry another one and
    // reveal which record was kept.
    a.globals.append(&program.variable("count", "count", 2, 0x10, 4));
    a.globals.append(&program.variable("shared", "shared", 2, 0x20, 8));
    // The same record in the second unit: dropped, and the entry is b.c's,
    // the later unit being taken first.
    b.globals.append(&program.variable("shared", "shared as b shows it", 2, 0x20, 8));
    // Not the same: another offset, size, section or link name.
    b.globals.append(&program.variable("count", "count at 0x14", 2, 0x14, 4));
    b.globals.append(&program.variable("count", "count of 8", 2, 0x10, 8));
    b.globals.append(&program.variable("count", "count in .bss", 3, 0x10, 4));
    // Shown name, section, offset and size equal those of a.c's count; the link name alone keeps
    // it in the list.
    b.globals.append(&program.variable("_Z5countv", "count", 2, 0x10, 4));
    bare.globals.append(&program.variable("hidden", "hidden", 2, 0x40, 4));
    // The library holds the program's first record once more: another module
    // keeps it.
    toy::Fake_Module library("/lib/libq.so");
    library.section(2, ".data", 0x1000, 0x1000, RDR_Section::kData);
    toy::Fake_Unit& q = library.unit("q.c");
    q.globals.append(&library.variable("count", "count", 2, 0x10, 4));
    q.globals.append(&library.variable("q_only", "q_only", 2, 0x30, 2));

    session_tests::Rig rig;
    // The order of loading settles the order of the list: the library is loaded second and so
    // comes first.
    rig.debuggee.load(&program, 0, true);
    rig.debuggee.load(&library, 0x40000000, false);
    rig.start();
    ASSERT_NE(nullptr, rig.session.process());
    const GlobalListReply reply = ask(rig);

    // Modules run backwards, but within one module a.c still comes before b.c, and a unit's
    // variables keep the order in which they were appended.
    const std::vector<Entry> expected = {
        entry("/lib/libq.so", "q.c", "count"),
        entry("/lib/libq.so", "q.c", "q_only"),
        entry("/bin/prog", "a.c", "count"),
        entry("/bin/prog", "b.c", "shared as b shows it"),
        entry("/bin/prog", "b.c", "count at 0x14"),
        entry("/bin/prog", "b.c", "count of 8"),
        entry("/bin/prog", "b.c", "count in .bss"),
        entry("/bin/prog", "b.c", "count"),
    };
    EXPECT_EQ(expected, reply.entries);
    EXPECT_EQ(69u, reply.word(0));
    EXPECT_EQ(0u, reply.word(4)) << "the return code";
    EXPECT_EQ(0u, reply.word(12)) << "no message";
    EXPECT_EQ(reply.bytes.size(), reply.word(20)) << "the length word";
    // Comparing the bytes as well catches what the entries cannot show, such as gaps, a different
    // string order or trailing data.
    EXPECT_EQ(expectedBody(expected), reply.bytes.substr(24));
}

TEST(GlobalList, NamesAreTakenInTheirUnitsEncoding) {
    // Latin-1 is the native code page of this test (its environment).
    const iconv_t probe = iconv_open("UTF-8", "ISO-8859-1");
    if (probe == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "this C library has no ISO-8859-1 converter (the emulated target's has none)";
    iconv_close(probe);
    toy::Fake_Module program("/bin/prog");
    program.section(2, ".data", 0x10010000, 0x1000, RDR_Section::kData);
    toy::Fake_Unit& native = program.unit("latin.c");
    // The byte E9 must be converted to C3 A9 for this unit, while the other unit's name has to
    // pass through unchanged. A conversion applied to both would garble the second.
    native.encoding = EncodedString::kNative;
    native.globals.append(&program.variable("caf\xe9", "caf\xe9", 2, 0x10, 4));
    toy::Fake_Unit& utf8 = program.unit("utf8.c");
    utf8.globals.append(&program.variable("caf\xc3\xa9", "caf\xc3\xa9", 2, 0x20, 4));

    session_tests::Rig rig;
    rig.debuggee.load(&program, 0, true);
    rig.start();
    ASSERT_NE(nullptr, rig.session.process());
    const GlobalListReply reply = ask(rig);
    // Both names read the same after conversion, yet both stay: the variables lie at different
    // offsets, 0x10 and 0x20.
    const std::vector<Entry> expected = {entry("/bin/prog", "latin.c", "caf\xc3\xa9"),
                                         entry("/bin/prog", "utf8.c", "caf\xc3\xa9")};
    EXPECT_EQ(expected, reply.entries);
    EXPECT_EQ(expectedBody(expected), reply.bytes.substr(24));
}

// A module whose unit has no globals and a module with no reader both add nothing. The request
// still succeeds, with a body of just the three words 0, 36 and 0.
TEST(GlobalList, AProcessWithoutVariablesAndOneWithoutAReaderListNothing) {
    toy::Fake_Module program("/bin/prog");
    program.unit("empty.c");
    toy::Fake_Module unread("/lib/unread.so");
    unread.hasReader = false;
    session_tests::Rig rig;
    rig.debuggee.load(&program, 0, true);
    rig.debuggee.load(&unread, 0x40000000, false);
    rig.start();
    ASSERT_NE(nullptr, rig.session.process());
    const GlobalListReply reply = ask(rig);
    EXPECT_EQ(0u, reply.word(4));
    EXPECT_EQ(expectedBody({}), reply.bytes.substr(24));
}

TEST(GlobalList, WithoutAProcessNotAvailableAndReady) {
    session_tests::Rig rig;
    // The state is moved away from 1 first, so that finding 1 afterwards proves the request set
    // it.
    rig.session.setState(0);
    const GlobalListReply reply = ask(rig);
    EXPECT_EQ(1u, reply.word(4));
    EXPECT_EQ("Not available.", reply.stringAt(reply.word(12)));
    EXPECT_EQ(1, rig.session.state());
    // The body keeps its three words even on refusal. The message follows them at 36, with its
    // length of 14 in front.
    EXPECT_EQ(expectedBody({}) + be16(14) + "Not available.", reply.bytes.substr(24));
}

}  // namespace
