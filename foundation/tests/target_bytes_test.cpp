/*
 * Checks the functions that read and write integers as big-endian bytes, whatever the byte order
 * of the host. Fixed-width, signed and variable-width forms are compared with known bytes and
 * values, then written and read back. The last two tests cover the forms that also take a buffer
 * length and an offset: these report by their result whether the field fits, and a refusal must
 * leave the output value or the buffer as it was.
 */
#include "foundation/target_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace target_bytes;

// Nine bytes, one more than the widest value, so an eight-byte read also works from offset 1. The
// first byte has its top bit set and the second has not: signed reads are negative from offset 0
// and positive from offset 1.
const unsigned char kBytes[] = {0x81, 0x02, 0xF3, 0x04, 0x05, 0xA6, 0x07, 0xC8, 0x09};

// Fixed values: the same in the little-endian host build and the big-endian
// target build.
TEST(TargetBytes, ReadsGiveFixedValuesWhateverTheHost) {
  EXPECT_EQ(readU8(kBytes), 0x81u);
  EXPECT_EQ(readU16(kBytes), 0x8102u);
  EXPECT_EQ(readU32(kBytes), 0x8102F304u);
  EXPECT_EQ(readU64(kBytes), 0x8102F30405A607C8ull);
  EXPECT_EQ(readU64(kBytes + 1), 0x02F30405A607C809ull);

  // The top bit counts as the sign at the width being read: 0x81 is 129 - 256 = -127, and 0x8102
  // is 33026 - 65536 = -32510.
  EXPECT_EQ(readS8(kBytes), -127);
  EXPECT_EQ(readS16(kBytes), -32510);
  EXPECT_EQ(readS32(kBytes), -2130513148);
  EXPECT_EQ(readS64(kBytes), INT64_C(-9150484294263240760));
  EXPECT_EQ(readS16(kBytes + 1), 0x02F3);
  EXPECT_EQ(readS32(kBytes + 1), 0x02F30405);
}

TEST(TargetBytes, ReadsDoNotDependOnHostOrder) {
  // A value stored in the host's own order reads back byte-swapped exactly
  // when the host is little-endian.
  std::uint32_t native = 0x11223344u;
  unsigned char raw[4];
  std::memcpy(raw, &native, sizeof raw);
  const bool hostIsBig = raw[0] == 0x11;
  EXPECT_EQ(readU32(raw), hostIsBig ? 0x11223344u : 0x44332211u);
}

// One byte pattern and the value of its first 8, 4, 2 and 1 bytes. The extremes work for all
// widths at once because the sign sits in the first byte.
struct SignedCase {
  unsigned char bytes[8];
  std::int64_t s64;
  std::int32_t s32;
  std::int16_t s16;
  std::int8_t s8;
};

TEST(TargetBytes, SignedExtremes) {
  const SignedCase cases[] = {
      {{0x00, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, -1, -1},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int16_t>::min(),
       std::numeric_limits<std::int8_t>::min()},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int16_t>::max(),
       std::numeric_limits<std::int8_t>::max()},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.s64);
    EXPECT_EQ(readS64(c.bytes), c.s64);
    EXPECT_EQ(readS32(c.bytes), c.s32);
    EXPECT_EQ(readS16(c.bytes), c.s16);
    EXPECT_EQ(readS8(c.bytes), c.s8);

    unsigned char out[8] = {};
    writeS64(out, c.s64);
    EXPECT_EQ(std::memcmp(out, c.bytes, 8), 0);
    // writeS64 has just left the same leading bytes, which would hide a writeS32 that stored
    // nothing.
    std::memset(out, 0, sizeof out);
    writeS32(out, c.s32);
    EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0);
    writeS16(out, c.s16);
    EXPECT_EQ(std::memcmp(out, c.bytes, 2), 0);
    writeS8(out, c.s8);
    EXPECT_EQ(out[0], c.bytes[0]);
  }
}

TEST(TargetBytes, WritesGiveFixedBytes) {
  unsigned char out[8];
  // The filler shows how far a write reaches: the comparisons below take one byte more than the
  // field, and that byte must still be 0xEE. The eight-byte write has no spare byte left.
  std::memset(out, 0xEE, sizeof out);
  writeU16(out, 0xA1B2);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 3), (std::vector<unsigned char>{0xA1, 0xB2, 0xEE}));
  writeU32(out, 0x01020304u);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5),
            (std::vector<unsigned char>{0x01, 0x02, 0x03, 0x04, 0xEE}));
  writeU64(out, 0x8877665544332211ull);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
            (std::vector<unsigned char>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  writeU8(out, 0x5A);
  EXPECT_EQ(out[0], 0x5A);
}

TEST(TargetBytes, VariableWidth) {
  struct Case {
    std::size_t n;
    std::uint64_t value;
  };
  const Case cases[] = {
      {0, 0}, {1, 0x81}, {2, 0x8102}, {3, 0x8102F3}, {4, 0x8102F304},
      {5, 0x8102F30405ull}, {7, 0x8102F30405A607ull}, {8, 0x8102F30405A607C8ull},
      {9, 0x02F30405A607C809ull},  // only the last eight bytes count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(readUnsigned(kBytes, c.n), c.value);
    // Width 9 is left out of the writing half: its value has lost the leading 0x81, so a write
    // could not give back the nine source bytes.
    if (c.n <= 8) {
      unsigned char out[9];
      std::memset(out, 0xEE, sizeof out);
      writeUnsigned(out, c.n, c.value);
      EXPECT_EQ(std::memcmp(out, kBytes, c.n), 0);
      // The byte after the field, which for width 8 is out[8] and the reason for the ninth
      // element. For width 0 it is out[0], so nothing may be written at all.
      EXPECT_EQ(out[c.n], 0xEE);
    }
  }
  // Only the low bytes are written; wider fields get leading zeros.
  unsigned char out[10];
  writeUnsigned(out, 2, 0x12345678u);
  EXPECT_EQ(readU16(out), 0x5678u);
  // Ten bytes for an eight-byte value: two zero bytes come first and the value starts at out + 2.
  writeUnsigned(out, 10, 0x0102030405060708ull);
  EXPECT_EQ(readU16(out), 0u);
  EXPECT_EQ(readU64(out + 2), 0x0102030405060708ull);
}

TEST(TargetBytes, RoundTrips) {
  const std::uint64_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF,
                                  0x12345678u, 0x80000000u, 0xFFFFFFFFu, 0x100000000ull,
                                  0xDEADBEEFCAFEF00Dull, ~0ull};
  for (std::uint64_t v : values) {
    SCOPED_TRACE(v);
    unsigned char b[8];
    writeU64(b, v);
    EXPECT_EQ(readU64(b), v);
    writeU32(b, static_cast<std::uint32_t>(v));
    EXPECT_EQ(readU32(b), static_cast<std::uint32_t>(v));
    writeU16(b, static_cast<std::uint16_t>(v));
    EXPECT_EQ(readU16(b), static_cast<std::uint16_t>(v));
    for (std::size_t n = 1; n <= 8; ++n) {
      writeUnsigned(b, n, v);
      // Shifting a 64-bit value by 64 is undefined, hence the separate case for n == 8. For n = 2
      // the mask is 0xFFFF, so 0x12345678 must come back as 0x5678.
      const std::uint64_t mask = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
      EXPECT_EQ(readUnsigned(b, n), v & mask);
    }
  }
}

TEST(TargetBytes, CheckedReadsStayInsideTheBuffer) {
  const std::size_t len = sizeof kBytes;  // 9
  const std::size_t huge = std::numeric_limits<std::size_t>::max();
  std::uint8_t u8 = 1;
  std::uint16_t u16 = 1;
  std::uint32_t u32 = 1;
  std::uint64_t u64 = 1;
  std::int32_t s32 = 1;

  // These offsets are the last ones that fit: 9 minus the width, so 8, 7, 5 and 1.
  EXPECT_TRUE(readU8(kBytes, len, 8, u8));
  EXPECT_EQ(u8, 0x09);
  EXPECT_TRUE(readU16(kBytes, len, 7, u16));
  EXPECT_EQ(u16, 0xC809);
  EXPECT_TRUE(readU32(kBytes, len, 5, u32));
  EXPECT_EQ(u32, 0xA607C809u);
  EXPECT_TRUE(readU64(kBytes, len, 1, u64));
  EXPECT_EQ(u64, 0x02F30405A607C809ull);
  EXPECT_TRUE(readS32(kBytes, len, 0, s32));
  EXPECT_EQ(s32, -2130513148);

  struct Refusal {
    std::size_t length;
    std::size_t offset;
  };
  // Just past the end, far past it, offsets that would wrap around.
  const Refusal refused[] = {{len, len}, {len, 100}, {len, huge}, {len, huge - 1}, {0, 0}};
  for (const Refusal& r : refused) {
    SCOPED_TRACE(r.offset);
    u8 = 1, u16 = 1, u32 = 1, u64 = 1;
    EXPECT_FALSE(readU8(kBytes, r.length, r.offset, u8));
    EXPECT_FALSE(readU16(kBytes, r.length, r.offset, u16));
    EXPECT_FALSE(readU32(kBytes, r.length, r.offset, u32));
    EXPECT_FALSE(readU64(kBytes, r.length, r.offset, u64));
    // Four variables that still hold 1.
    EXPECT_EQ(u8 + u16 + u32 + u64, 4u);  // values untouched
  }
  // One byte short at each width: 8 + 2, 6 + 4 and 2 + 8 all come to 10, with 9 bytes there.
  EXPECT_FALSE(readU16(kBytes, len, 8, u16));
  EXPECT_FALSE(readU32(kBytes, len, 6, u32));
  EXPECT_FALSE(readU64(kBytes, len, 2, u64));
  EXPECT_FALSE(readS32(kBytes, len, 6, s32));

  EXPECT_TRUE(readUnsigned(kBytes, len, 6, 3, u64));
  EXPECT_EQ(u64, 0x07C809u);
  // An empty field right at the end is allowed and reads as 0.
  EXPECT_TRUE(readUnsigned(kBytes, len, len, 0, u64));
  EXPECT_EQ(u64, 0u);
  EXPECT_FALSE(readUnsigned(kBytes, len, 7, 3, u64));
  // The nine bytes are there, but they don't fit into 64 bits.
  EXPECT_FALSE(readUnsigned(kBytes, len, 0, 9, u64));  // wider than a value
  EXPECT_FALSE(readUnsigned(kBytes, len, huge, 1, u64));
}

TEST(TargetBytes, CheckedWritesStayInsideTheBuffer) {
  unsigned char buf[6];
  std::memset(buf, 0xEE, sizeof buf);
  // The array has six bytes, yet the first calls state a length of 4, so a write past the stated
  // length would show in bytes 4 and 5.
  EXPECT_TRUE(writeU32(buf, 4, 0, 0x01020304u));
  EXPECT_FALSE(writeU32(buf, 4, 1, 0xFFFFFFFFu));
  EXPECT_FALSE(writeU16(buf, 4, std::numeric_limits<std::size_t>::max(), 0xFFFF));
  EXPECT_FALSE(writeU64(buf, 4, 0, ~0ull));
  EXPECT_FALSE(writeUnsigned(buf, 4, 2, 3, ~0ull));
  EXPECT_FALSE(writeUnsigned(buf, 6, 0, 9, ~0ull));
  EXPECT_TRUE(writeS16(buf, 6, 4, -2));
  EXPECT_TRUE(writeUnsigned(buf, 6, 3, 1, 0x99));
  // Bytes 0 to 2 come from the first write, 0x99 has replaced its 0x04, and -2 gives 0xFF 0xFE.
  // The refused writes left no trace.
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 6),
            (std::vector<unsigned char>{0x01, 0x02, 0x03, 0x99, 0xFF, 0xFE}));
}

}  // namespace
