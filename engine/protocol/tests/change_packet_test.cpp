// CHANGED_INFO buffers of a change packet: the header, the direct form of a
// single item, the offset table and the splits at 256 items and 49,999 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The session reaches its command processor and so every change packet.
#include "engine/protocol/change_packet.h"
#include "engine/session/dplx_session.h"

namespace {

std::uint32_t word(const DPLX_Command_String& b, unsigned at) { return static_cast<std::uint32_t>(b.read_integer(at)); }

// Items of given sizes; item i is filled with the byte i % 251.
class SizedPacket : public DPLX_Change_Packet {
public:
    // Sets the pending count directly, so buildStrings finds items without any change having been
    // added.
    SizedPacket(DPLX_Session& s, std::vector<unsigned> sizes) : DPLX_Change_Packet(9, s), sizes_(std::move(sizes)) {
        pendingCount_ = static_cast<unsigned>(sizes_.size());
    }
    void append_reply(DPLX_Command_String& buffer, unsigned index) override {
        // Neighbouring items get different bytes, so an item at the wrong offset shows; item 251
        // starts again at 0.
        buffer.write_fill(static_cast<int>(index % 251), sizes_.at(index));
        written.push_back(index);
    }
    void clear() override { cleared = true; }

    std::vector<unsigned> written;
    bool cleared = false;

private:
    std::vector<unsigned> sizes_;
};

struct SplitCase {
    const char* name;
    std::vector<unsigned> sizes;
    std::vector<unsigned> perBuffer;  // item count of each buffer
};

class ChangedInfoSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ChangedInfoSplit, BuffersCarryEveryItemOnceInOrder) {
    const SplitCase& c = GetParam();
    DPLX_Session session;
    SizedPacket packet(session, c.sizes);
    List<DPLX_Command_String*> out;
    packet.buildStrings(out);
    ASSERT_EQ(c.perBuffer.size(), out.count());

    unsigned next = 0;
    for (unsigned b = 0; b < out.count(); ++b) {
        const DPLX_Command_String& buf = *out[b];
        const unsigned n = c.perBuffer[b];
        EXPECT_EQ(DPLX_Command_StringRO::CHANGED_INFO, buf.string_type());
        EXPECT_EQ(0u, word(buf, 0));
        EXPECT_EQ(9u, word(buf, 4));
        EXPECT_EQ(buf.length(), word(buf, 8));
        EXPECT_EQ(c.sizes.size(), word(buf, 12));  // the packet's total in every buffer
        EXPECT_EQ(n, word(buf, 16));
        // Items not yet sent when this buffer begins; the layout depends on this number, not on
        // how many fit.
        const unsigned left = static_cast<unsigned>(c.sizes.size()) - next;
        std::vector<unsigned> starts;
        unsigned end = 20;
        // A lone remaining item has no offset table and follows the 20-byte header directly, as in
        // the second buffer of 257 items.
        if (left == 1) {
            starts.push_back(20);
        } else {
            // The table has a word for each remaining item, up to 256, even if fewer fit: with
            // three items of 30,000 bytes the first buffer reserves 3 words, places items at 32
            // and 30,032 and leaves the third word 0.
            const unsigned reserved = left < 256 ? left : 256;
            for (unsigned j = 0; j < reserved; ++j) {
                const unsigned offset = word(buf, 20 + 4 * j);
                if (j < n) starts.push_back(offset);
                else EXPECT_EQ(0u, offset) << "unused table word " << j;
            }
            end = 20 + 4 * reserved;
        }
        for (unsigned j = 0; j < n; ++j, ++next) {
            // Items must lie back to back: each starts where the one before ended, the first right
            // after the table.
            EXPECT_EQ(end, starts[j]) << "buffer " << b << " item " << j;
            // Checks the item's first byte and every 997th after it.
            for (unsigned k = 0; k < c.sizes[next]; k += 997)
                ASSERT_EQ(next % 251, buf.data()[starts[j] + k]) << "item " << next;
            end = starts[j] + c.sizes[next];
        }
        EXPECT_EQ(end, buf.length());
    }
    EXPECT_EQ(c.sizes.size(), next);
    EXPECT_EQ(c.sizes.size(), packet.written.size());
    // buildStrings leaves the buffers to its caller.
    for (DPLX_Command_String* buf : out) delete buf;
    packet.reset();
    EXPECT_TRUE(packet.cleared);
    EXPECT_EQ(0u, packet.pendingCount());
}

std::vector<unsigned> sizes(unsigned n, unsigned each) { return std::vector<unsigned>(n, each); }

// With two or more items left, a buffer takes two whatever their size, then more only while its
// length is below 50,000. In at_the_limit the items start at 36, 49,998 and 49,999; the fourth
// would start at 50,000, so it moves to the next buffer. In big_then_small the first item already
// reaches 60,032, yet the second still joins it.
INSTANTIATE_TEST_SUITE_P(
    Packets, ChangedInfoSplit,
    ::testing::Values(SplitCase{"none", {}, {}}, SplitCase{"one", {7}, {1}}, SplitCase{"three", {5, 6, 7}, {3}},
                      SplitCase{"two_hundred_fifty_six", sizes(256, 10), {256}},
                      SplitCase{"two_hundred_fifty_seven", sizes(257, 10), {256, 1}},
                      SplitCase{"three_hundred", sizes(300, 100), {256, 44}},
                      SplitCase{"two_of_30000", sizes(2, 30000), {2}},
                      SplitCase{"three_of_30000", sizes(3, 30000), {2, 1}},
                      SplitCase{"five_of_30000", sizes(5, 30000), {2, 2, 1}},
                      SplitCase{"one_of_70000", {70000}, {1}},
                      SplitCase{"big_then_small", {60000, 4, 4}, {2, 1}},
                      SplitCase{"at_the_limit", {49962, 1, 1, 1}, {3, 1}},
                      SplitCase{"one_past_the_limit", {49963, 1, 1, 1}, {2, 2}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(ChangedInfoGolden, OneItemAndThreeItems) {
    DPLX_Session session;
    {
        SizedPacket one(session, {3});
        List<DPLX_Command_String*> out;
        one.buildStrings(out);
        ASSERT_EQ(1u, out.count());
        // Length 23 is the 20-byte header plus the 3 bytes of item 0, with no table.
        const std::vector<unsigned char> golden = {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 23, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(golden, std::vector<unsigned char>(out[0]->data(), out[0]->data() + out[0]->length()));
        delete out[0];
    }
    {
        SizedPacket three(session, {1, 2, 1});
        List<DPLX_Command_String*> out;
        three.buildStrings(out);
        ASSERT_EQ(1u, out.count());
        // The table ends at 20 + 3 * 4 = 32, so items of 1, 2 and 1 bytes start at 32, 33 and 35
        // and the length is 36.
        const std::vector<unsigned char> golden = {0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 36, 0, 0, 0, 3, 0, 0, 0, 3,
                                                   0, 0, 0, 32, 0, 0, 0, 33, 0, 0, 0, 35, 0, 1, 1, 2};
        EXPECT_EQ(golden, std::vector<unsigned char>(out[0]->data(), out[0]->data() + out[0]->length()));
        delete out[0];
    }
}

}  // namespace
