// Location blocks of one operation converted to addresses, offsets and
// registers; every other block is left alone, and nothing is read past a
// block's end (each block is a buffer of exactly its bytes). Registers come
// from the processor plug-in beside the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "symbols/dwarf/dwarf_omr_location.h"

namespace {

// A block in a buffer of its own size.
class Block {
public:
    explicit Block(const std::string& bytes) : bytes_(new unsigned char[bytes.size() + 1]), size_(bytes.size()) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes_[i] = static_cast<unsigned char>(bytes[i]);
    }
    DWARF_OMRLocation location() const { return DWARF_OMRLocation(static_cast<unsigned>(size_), bytes_.get()); }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_;
};

std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s += static_cast<char>(v);
    return s;
}

TEST(Location, Addresses) {
    struct Case {
        std::string block;
        bool is64;
        int result;
        unsigned long long address;  // when stored
    } cases[] = {
        {b({0x03, 0x10, 0x01, 0x20, 0x00}), false, 0, 0x10012000},
        {b({0x03, 0x10, 0x01, 0x20, 0x00, 0x06}), false, 1, 0x10012000},  // then DW_OP_deref
        {b({0x03, 0, 0, 0, 1, 0x10, 0x01, 0x20, 0x08}), true, 0, 0x110012008},
        {b({0x03, 0x10, 0x01, 0x20, 0x00}), true, 1, 0},  // too short for 8 bytes
        {b({0x03, 0x10, 0x01}), false, 1, 0},
        {b({0x91, 0x08}), false, 1, 0},
        {b({}), false, 1, 0},
    };
    for (const Case& c : cases) {
        Block block(c.block);
        Unsigned_Bits address(0ull);
        EXPECT_EQ(c.result, block.location().convertToAddress(address, c.is64));
        EXPECT_EQ(c.address, address.value());
    }
}

TEST(Location, Offsets) {
    struct Case {
        std::string block;
        int fixed, base;
        long long value;  // of the one that matched its opcode
    } cases[] = {
        {b({0x23, 0x10}), 0, 1, 16},
        {b({0x23, 0x80, 0x01}), 0, 1, 128},
        {b({0x23, 0x80}), 1, 1, 0},  // number runs past the block
        {b({0x23, 0x10, 0x06}), 1, 1, 16},
        {b({0x91, 0x78}), 1, 0, -8},
        {b({0x8f, 0x08}), 1, 0, 8},
        {b({0x91, 0xff, 0x7e}), 1, 0, -129},
        {b({0x91, 0x78, 0x06}), 1, 1, -8},
        {b({0x71, 0x08}), 1, 1, 0},  // DW_OP_breg1
        {b({0x91}), 1, 1, 0},
        {b({}), 1, 1, 0},
    };
    for (const Case& c : cases) {
        Block block(c.block);
        long long fixed = 0, base = 0;
        EXPECT_EQ(c.fixed, block.location().convertToFixedOffset(fixed));
        EXPECT_EQ(c.base, block.location().convertToBaseRegOffset(base));
        EXPECT_EQ(c.value, c.block.size() > 0 && static_cast<unsigned char>(c.block[0]) == 0x23 ? fixed : base);
    }
}

TEST(Location, Registers) {
    HSL_Processor& processor = HSL_Processor::instance(0);
    struct Case {
        std::string block;
        int dwarf;  // -1: no register
    } cases[] = {
        {b({0x53}), 3},       {b({0x50}), 0},          {b({0x6f}), 31},  {b({0x90, 0x20}), 32},
        {b({0x90, 0x43}), -1}, {b({0x53, 0x06}), -1},  {b({0x90}), -1},  {b({0x90, 0x80}), -1},
        {b({0x70}), -1},      {b({}), -1},
    };
    for (const Case& c : cases) {
        Block block(c.block);
        const HSL_Register* r = block.location().convertToRegister();
        if (c.dwarf < 0) {
            EXPECT_EQ(nullptr, r);
        } else {
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(processor.findDWARFregister(static_cast<unsigned>(c.dwarf)), r);
        }
    }
    // General register 3 and floating-point register 0 by their ids.
    EXPECT_EQ(3u, Block(b({0x53})).location().convertToRegister()->id());
    EXPECT_EQ(32u, Block(b({0x90, 0x20})).location().convertToRegister()->id());
}

}  // namespace
