// The type requests through the command processor: the built-in data type
// of the register language (one entry, no offset table), a default
// representation changed and reported, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/big_endian_reader.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"

namespace {

using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

// One data-type entry read back from a reply.
struct Entry {
    unsigned index;
    std::string name;
    unsigned defaultPosition;
    std::vector<unsigned> representations;
};
std::vector<Entry> entries(const std::string& reply) {
    std::vector<Entry> out;
    const BigEndianReader r(reply);
    const unsigned n = r.number(24, 4);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned at = n == 1 ? 28 : r.number(28 + 4 * i, 4);
        Entry e{r.number(at, 4), r.text(r.number(at + 4, 4)), r.number(at + 12, 4), {}};
        const unsigned block = r.number(at + 16, 4);
        for (unsigned k = 0; k < r.number(at + 8, 4); ++k) e.representations.push_back(r.number(block + 4 * k, 4));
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

    const std::string r = replyFrame(209, wire.send(209, be32(128)));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0u, BigEndianReader(r).number(4, 4));
    std::vector<Entry> e = entries(r);
    ASSERT_EQ(1u, e.size());
    EXPECT_EQ(0u, e[0].index);
    EXPECT_EQ(typeName, e[0].name);
    EXPECT_EQ(0u, e[0].defaultPosition);
    EXPECT_EQ((std::vector<unsigned>{8, 1}), e[0].representations);

    // Refused: an index past either list; nothing changes.
    for (const std::string& body : {be32(128) + be32(0) + be32(2), be32(128) + be32(1) + be32(0)}) {
        const BigEndianReader refused(replyFrame(210, wire.send(210, body)));
        EXPECT_EQ(1u, refused.number(4, 4));
        EXPECT_EQ(0u, refused.number(12, 4));
    }
    EXPECT_EQ(0u, entries(replyFrame(209, wire.send(209, be32(128))))[0].defaultPosition);

    // The second representation becomes the default; only the low byte of
    // the language counts.
    EXPECT_EQ(0u, BigEndianReader(replyFrame(210, wire.send(210, be32(0x180) + be32(0) + be32(1)))).number(4, 4));
    e = entries(replyFrame(209, wire.send(209, be32(128))));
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
        const BigEndianReader r(replyFrame(209, wire.send(209, be32(language))));
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(133u, r.number(4, 4));
        EXPECT_EQ(0u, r.number(12, 4));
        EXPECT_EQ(0u, r.number(24, 4));
        EXPECT_EQ(28u, r.bytes.size());
        const BigEndianReader set(replyFrame(210, wire.send(210, be32(language) + be32(0) + be32(0))));
        EXPECT_EQ(1u, set.number(4, 4));
    }
}

}  // namespace
