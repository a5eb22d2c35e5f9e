// Registers over the scripted engine table: widths in bits to bytes, value
// types, reads (zeros when the engine copies nothing), writes, counts, ids
// at pointer width.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "evaluator/runtime/register.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/services/tests/scripted_fixture.h"

namespace {

using scripted::script;

// Adds nothing to its base; each test sets the fields of script() first and then asks a Register,
// so the scripted answers must be in place before the call that needs them.
class RegisterTest : public ScriptedServicesTest {};

// Size and type are expected independently: kind 1 with 24 bits has a size of 3 bytes but no type,
// while 12 bits has neither. A single bit still takes a whole byte.
TEST_F(RegisterTest, WidthsAndTypes) {
    const struct {
        unsigned short kind, bits;
        unsigned size;  // 0: RTRC_NotSupported
        unsigned type;  // 0: RTRC_NotSupported
    } cases[] = {
        {1, 1, 1, 132},  {1, 8, 1, 132},   {1, 16, 2, 133},  {1, 32, 4, 134}, {1, 64, 8, 156},
        {2, 32, 4, 136}, {2, 64, 8, 137},  {2, 128, 16, 0},  {1, 128, 16, 0}, {3, 32, 4, 0},
        {1, 12, 0, 0},   {1, 17, 0, 0},    {1, 0, 0, 0},     {1, 24, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.bits);
        script().registerKind = c.kind;
        script().registerBits = c.bits;
        // A fresh register for each row, because an object keeps the first width it learns.
        const Register r(7);
        if (c.size == 0) {
            EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { r.size(); }));
        } else {
            EXPECT_EQ(c.size, r.size());
        }
        if (c.type == 0) {
            EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { r.datatype(); }));
        } else {
            const _TYPE_INDEX t = r.datatype();
            // A null table marks a predefined type, so the code alone identifies it.
            EXPECT_EQ(nullptr, t.table);
            EXPECT_EQ(c.type, t.code);
        }
    }
}

TEST_F(RegisterTest, WidthAskedOnceAndKeptByCopies) {
    const Register r(3);
    EXPECT_EQ(4u, r.size());
    EXPECT_EQ(4u, r.size());
    // Slot 3 counts the width queries, and two size() calls cost one.
    EXPECT_EQ(1u, script().calls[3]);
    const Register copy(r);
    EXPECT_EQ(4u, copy.size());
    EXPECT_EQ(1u, script().calls[3]);
    // A failed width query leaves the size unknown.
    script().registerBits = 12;
    const Register bad(4);
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { bad.size(); }));
    // The same object now succeeds, since the failure before it was not remembered.
    script().registerBits = 32;
    EXPECT_EQ(4u, bad.size());
    // A failing engine code is reported differently from a width that is not supported. It needs a
    // new register, as the others no longer ask.
    script().rc[3] = 4;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([] { Register(9).size(); }));
}

TEST_F(RegisterTest, ReadsAndWrites) {
    script().registerBytes = {0x12, 0x34, 0x56, 0x78};
    const Register r(5);
    unsigned char buffer[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(4u, r.read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "\x12\x34\x56\x78", 4));
    EXPECT_EQ(5u, script().lastRegisterId);
    // Nothing copied (codes 10 and 12): zeros, not what the buffer held.
    for (unsigned short code : {10, 12}) {
        SCOPED_TRACE(code);
        script().rc[4] = code;
        // Filled with a value other than zero, so that the zeros below can only come from read().
        std::memset(buffer, 0xee, sizeof buffer);
        EXPECT_EQ(4u, r.read(buffer, 4));
        EXPECT_EQ(0, std::memcmp(buffer, "\0\0\0\0", 4));
    }
    script().rc[4] = 3;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([&] { r.read(buffer, 4); }));
    script().rc[4] = 0;
    // A wrong length or a null buffer is refused before the engine is asked, so the read count
    // must not move.
    const unsigned before = script().calls[4];
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { r.read(buffer, 3); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { r.read(nullptr, 4); }));
    EXPECT_EQ(before, script().calls[4]);

    const unsigned char value[4] = {1, 2, 3, 4};
    r.write(value, 4);
    EXPECT_EQ(std::vector<unsigned char>({1, 2, 3, 4}), script().written);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { r.write(value, 8); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { r.write(nullptr, 4); }));
    // Only the valid write reached the engine; the 8-byte and the null one did not.
    EXPECT_EQ(1u, script().calls[5]);
    script().rc[5] = 2;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([&] { r.write(value, 4); }));
}

TEST_F(RegisterTest, IdsArePointerWide) {
    // The 64-bit value needs more than 32 bits, so an id narrowed on its way would come out as
    // 0x34567890.
    const std::uintptr_t wide = sizeof(std::uintptr_t) == 8 ? static_cast<std::uintptr_t>(0x1234567890ull) : 0x12345678u;
    script().registerId = wide;
    EXPECT_EQ(wide, Register::id("r3"));
    const Register r(wide);
    // Called only to make the register hand its id to the engine.
    r.size();
    EXPECT_EQ(wide, script().lastRegisterId);
    script().rc[2] = 1;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([] { Register::id("nosuch"); }));
}

TEST_F(RegisterTest, Format) {
    char buffer[32];
    EXPECT_STREQ("Invalid Register", Register().format(buffer));
    EXPECT_STREQ("register 17", Register(17).format(buffer));
    // The buffer is optional; without one the same text is still answered.
    EXPECT_STREQ("register 17", Register(17).format(nullptr));
}

}  // namespace
