// The LEB128 readers: values, sign extension, lost high bits, and the
// bounded forms at and short of their end.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/leb128.h"

namespace {

TEST(Leb128, UnsignedAndSignedValues) {
    struct Case {
        std::vector<unsigned char> bytes;
        unsigned long long u;
        long long s;
    };
    const Case cases[] = {
        {{0x00}, 0, 0},
        {{0x02}, 2, 2},
        {{0x7f}, 127, -1},
        {{0x80, 0x01}, 128, 128},
        {{0xe5, 0x8e, 0x26}, 624485, 624485},
        {{0xc0, 0xbb, 0x78}, 0x1E1DC0, -123456},
        {{0x80, 0x7f}, 0x3F80, -128},
        // Ten bytes: bits beyond the 64th are lost, no sign extension.
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, ~0ull, -1},
    };
    for (const Case& c : cases) {
        const unsigned char* p = c.bytes.data();
        EXPECT_EQ(c.u, ULEB128(p).value());
        EXPECT_EQ(c.bytes.data() + c.bytes.size(), p);
        p = c.bytes.data();
        const SLEB128 s(p, c.bytes.data() + c.bytes.size());
        EXPECT_TRUE(s.complete());
        EXPECT_EQ(c.s, s.value());
        p = c.bytes.data();
        EXPECT_EQ(c.s, SLEB128(p).value());
    }
}

TEST(Leb128, BoundedFormsStopAtTheirEnd) {
    // The heap copy has no byte after the last, so ASan sees any read past it.
    std::vector<unsigned char> bytes = {0x80, 0x80, 0x81};
    const unsigned char* p = bytes.data();
    const ULEB128 whole(p, bytes.data() + 3);
    EXPECT_FALSE(whole.complete());
    EXPECT_EQ(bytes.data() + 3, p);
    EXPECT_EQ(1ull << 14, whole.value());
    p = bytes.data();
    const SLEB128 cut(p, bytes.data() + 2);
    EXPECT_FALSE(cut.complete());
    EXPECT_EQ(bytes.data() + 2, p);
    p = bytes.data();
    const ULEB128 empty(p, p);
    EXPECT_FALSE(empty.complete());
    EXPECT_EQ(bytes.data(), p);
    EXPECT_EQ(0u, empty.value());
}

}  // namespace
