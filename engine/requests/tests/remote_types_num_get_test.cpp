// The type requests through the command processor: the built-in data type
// of the register language (one entry, no offset table), a default
// representation changed and reported, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/lcc_expression_interface.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"

namespace {

using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

unsigned word(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0xFFFFFFFFu;
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}
std::string text(const std::string& b, unsigned at) {
    if (at == 0 || at + 2 > b.size()) return "";
    return b.substr(at + 2, unsigned((unsigned char)b[at]) << 8 | (unsigned char)b[at + 1]);
}
std::string reply(unsigned code, const std::vector<std::string>& frames) {
    for (const std::string& f : frames)
        if (word(f, 0) == code) return f;
    return "";
}

// One data-type entry read back from a reply.
struct Entry {
    unsigned index;
    std::string name;
    unsigned defaultPosition;
    std::vector<unsigned> representations;
};
std::vector<Entry> entries(const std::string& r) {
    std::vector<Entry> out;
    const unsigned n = word(r, 24);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned at = n == 1 ? 28 : word(r, 28 + 4 * i);
        Entry e{word(r, at), text(r, word(r, at + 4)), word(r, at + 12), {}};
        const unsigned block = word(r, at + 16);
        for (unsigned k = 0; k < word(r, at + 8); ++k) e.representations.push_back(word(r, block + 4 * k));
        out.push_back(e);
    }
    return out;
}

TEST(TypeRequests, RegisterLanguageTypes) {
    LevelGuard level(308);
    Rig rig;
    Wire wire(rig);
    EncodedString name;
    LCC_Expression_Interface::instance()->data_type_name(name, 2);
    const std::string typeName(static_cast<const char*>(name), name.length());
    ASSERT_FALSE(typeName.empty());

    std::string r = reply(209, wire.send(209, be32(128)));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0u, word(r, 4));
    std::vector<Entry> e = entries(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(0u, e[0].index);
    EXPECT_EQ(typeName, e[0].name);
    EXPECT_EQ(0u, e[0].defaultPosition);
    EXPECT_EQ((std::vector<unsigned>{8, 1}), e[0].representations);

    // Refused: an index past either list; nothing changes.
    for (const std::string& body : {be32(128) + be32(0) + be32(2), be32(128) + be32(1) + be32(0)}) {
        r = reply(210, wire.send(210, body));
        EXPECT_EQ(1u, word(r, 4));
        EXPECT_EQ(0u, word(r, 12));
    }
    EXPECT_EQ(0u, entries(reply(209, wire.send(209, be32(128))))[0].defaultPosition);

    // The second representation becomes the default; only the low byte of
    // the language counts.
    r = reply(210, wire.send(210, be32(0x180) + be32(0) + be32(1)));
    EXPECT_EQ(0u, word(r, 4));
    e = entries(reply(209, wire.send(209, be32(128))));
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(1u, e[0].defaultPosition);
    wire.send(210, be32(128) + be32(0) + be32(0));
}

TEST(TypeRequests, LanguagesWithoutTypes) {
    LevelGuard level(308);
    Rig rig;
    Wire wire(rig);
    // C has no evaluator beside the test; 99 is no language of the engine.
    for (unsigned language : {2u, 99u, 0x163u}) {
        SCOPED_TRACE(language);
        const std::string r = reply(209, wire.send(209, be32(language)));
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(133u, word(r, 4));
        EXPECT_EQ(0u, word(r, 12));
        EXPECT_EQ(0u, word(r, 24));
        EXPECT_EQ(28u, r.size());
        EXPECT_EQ(1u, word(reply(210, wire.send(210, be32(language) + be32(0) + be32(0))), 4));
    }
}

}  // namespace
