// Debuggee addresses and locations over the scripted engine table: widths
// from the handle, arithmetic modulo the address width, target byte order,
// reads and writes, symbol addresses, location kinds and dereferencing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/services/tests/scripted_fixture.h"
#include "symbols/rdr_symbol.h"

namespace {

using scripted::script;

// Both fixtures are empty: they share one setup and only group the tests under two names.
class DebuggeeAddressTest : public ScriptedServicesTest {};
class DebuggeeLocationTest : public ScriptedServicesTest {};

// The record is zeroed first, so only the width and the member belonging to that width are set.
EE_ADDR ee32(unsigned v) {
    EE_ADDR a{};
    a.bits = 32;
    a.value32 = v;
    return a;
}
EE_ADDR ee64(unsigned long long v) {
    EE_ADDR a{};
    a.bits = 64;
    a.value64 = v;
    return a;
}

TEST_F(DebuggeeAddressTest, ArithmeticKeepsTheWidth) {
    // The same sum shows both widths: 0xFFFFFFF0 + 32 is 0x100000010, kept whole in 64 bits and
    // cut to 0x10 in 32. Subtracting 0xFFFFFFFFFFFFFFF8, which is -8, from 0x1000 gives 0x1008.
    const struct {
        unsigned bits;
        unsigned long long start;
        bool add;
        unsigned long long n;
        unsigned long long expected;
    } cases[] = {
        {32, 0xFFFFFFF0ull, true, 32, 0x10},
        {32, 0x10, true, 0x100000005ull, 0x15},  // only the low 32 bits of n
        {32, 0x10, false, 0x20, 0xFFFFFFF0ull},
        {32, 0x1000, false, 0xFFFFFFFFFFFFFFF8ull, 0x1008},  // a negative offset moves up
        {64, 0xFFFFFFF0ull, true, 32, 0x100000010ull},
        {64, 0xFFFFFFFFFFFFFFF0ull, true, 32, 0x10},
        {64, 0x10, false, 0x20, 0xFFFFFFFFFFFFFFF0ull},
        {0, 0, true, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << std::hex << c.start << (c.add ? "+" : "-") << c.n);
        // With 0 bits neither setter runs, and the address without a width must stay invalid
        // through the arithmetic.
        DebuggeeAddress a;
        // The argument's type selects the width: unsigned makes a 32-bit address, unsigned long
        // long a 64-bit one. Without the cast this would set 64 bits.
        if (c.bits == 32) a.setAddr(static_cast<unsigned>(c.start));
        if (c.bits == 64) a.setAddr(c.start);
        // Must come before the compound operator, which changes `a` itself; computed afterwards,
        // the offset would be applied twice.
        const DebuggeeAddress copy = c.add ? a + c.n : a - c.n;
        DebuggeeAddress& self = c.add ? (a += c.n) : (a -= c.n);
        EXPECT_EQ(&a, &self);
        for (const DebuggeeAddress* x : {static_cast<const DebuggeeAddress*>(&a), &copy}) {
            EXPECT_EQ(c.bits, x->bits());
            EXPECT_EQ(c.expected, x->addr());
            EXPECT_EQ(c.bits != 0, x->isValid());
        }
    }
}

TEST_F(DebuggeeAddressTest, SetAddrBySizeAndFromTargetBytes) {
    // Sizes are in bytes. Only 4 and 8 succeed, and size 4 keeps the low half: 0x123456789 becomes
    // 0x23456789.
    const struct {
        unsigned long long value;
        int size;
        unsigned bits;
        unsigned long long expected;
        bool fails;
    } values[] = {
        {0x123456789ull, 4, 32, 0x23456789, false},
        {0x123456789ull, 8, 64, 0x123456789ull, false},
        {0x1234, 2, 16, 0, true},
        {0x1234, 0, 0, 0, true},
        {0x1234, 16, 128, 0, true},
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.size);
        DebuggeeAddress a;
        EXPECT_EQ(c.fails ? InvalidOp::RTRC_Other : 0, raised([&] { a.setAddr(c.value, c.size); }));
        // After a refused size the address still reports the width asked for, 2 bytes giving 16
        // bits, though it is invalid and reads as 0. A nonzero width alone therefore does not
        // prove an address valid.
        EXPECT_EQ(c.bits, a.bits());
        EXPECT_EQ(!c.fails, a.isValid());
        EXPECT_EQ(c.expected, a.addr());
        EXPECT_EQ(c.fails ? InvalidOp::RTRC_Other : 0, raised([&] { DebuggeeAddress(c.value, c.size); }));
    }
    // Stored addresses are big-endian whatever the host.
    const unsigned char stored[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    // Only the first four of the eight stored bytes count here; the same buffer read with size 8
    // gives the long value below.
    EXPECT_EQ(0x12345678ull, DebuggeeAddress(stored, 4).addr());
    EXPECT_EQ(32u, DebuggeeAddress(stored, 4).bits());
    EXPECT_EQ(0x123456789abcdef0ull, DebuggeeAddress(stored, 8).addr());
    // Three bytes are no address width, so the size is refused as it is for plain values.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { DebuggeeAddress(stored, 3); }));
    DebuggeeAddress a(0x10u);
    // The failed set also discards the earlier address 0x10, so a caller that catches the error
    // cannot go on with the old value.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { a.setAddr(static_cast<const void*>(nullptr), 4); }));
    EXPECT_FALSE(a.isValid());
}

TEST_F(DebuggeeAddressTest, FormatsAndEngineRecords) {
    // The width decides the number of digits, not the value: 0x1234 prints with eight digits in 32
    // bits and sixteen in 64. An address without a width prints as empty text.
    const struct {
        DebuggeeAddress address;
        const char* text;
        unsigned bytes;
    } cases[] = {
        {DebuggeeAddress(0x1234u), "0x00001234", 4},
        {DebuggeeAddress(0xFFFFFFFFu), "0xffffffff", 4},
        {DebuggeeAddress(1ull << 32), "0x0000000100000000", 8},
        {DebuggeeAddress(0x1234ull), "0x0000000000001234", 8},
        {DebuggeeAddress(), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The longest text takes 19 characters: the prefix, sixteen digits and the terminator.
        char buffer[24];
        EXPECT_STREQ(c.text, c.address.format(buffer));
        // Without a buffer the text has to come from storage the caller did not supply.
        EXPECT_STREQ(c.text, c.address.format(nullptr));
        EXPECT_EQ(c.bytes, c.address.bytes());
        // The engine's record takes the member of the width; back again unchanged.
        const EE_ADDR e = c.address.eeAddr();
        EXPECT_EQ(c.address.bits(), e.bits);
        if (e.bits == 32) {
            EXPECT_EQ(c.address.addr(), e.value32);
        }
        if (e.bits == 64) {
            EXPECT_EQ(c.address.addr(), e.value64);
        }
        // Building from the engine's record must restore width and value. For the empty address
        // neither branch above runs, and the width 0 survives the round trip.
        const DebuggeeAddress back(e);
        EXPECT_EQ(c.address.bits(), back.bits());
        EXPECT_EQ(c.address.addr(), back.addr());
    }
    DebuggeeAddress cleared(0x20u);
    cleared.clear();
    EXPECT_FALSE(cleared.isValid());
    EXPECT_EQ(0ull, cleared.addr());
    DebuggeeAddress assigned;
    // Assigning an engine record also brings its width, so the default address goes from 0 bits to
    // 32.
    assigned = ee32(0x4000);
    EXPECT_EQ(0x4000ull, assigned.addr());
    EXPECT_EQ(32u, assigned.bits());
}

TEST_F(DebuggeeAddressTest, ReadsAndWritesThroughTheCurrentContext) {
    // Stands in as a distinct, non-null context; the test only compares the pointer with the one
    // the engine was given.
    state_._context = reinterpret_cast<CONTEXT_INFO*>(&state_);
    scripted::poke(0x1000, {1, 2, 3, 4, 5, 6});
    const DebuggeeAddress at(0x1000u);
    unsigned char buffer[8] = {};
    EXPECT_EQ(4u, at.read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "\1\2\3\4", 4));
    EXPECT_EQ(state_._context, script().lastContext);
    EXPECT_EQ(32u, script().lastAddress.bits);
    EXPECT_EQ(0x1000u, script().lastAddress.value32);
    // Fewer bytes than asked are answered as a count.
    EXPECT_EQ(6u, at.read(buffer, 8));
    // Nothing was poked at 0x2000. A read that gets nothing raises an error instead of answering
    // 0.
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([&] { DebuggeeAddress(0x2000u).read(buffer, 4); }));
    // A null buffer and a length of zero are refused with RTRC_Other, apart from the code for a
    // failed engine call; writing below follows the same rule.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { at.read(nullptr, 4); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { at.read(buffer, 0); }));
    const unsigned char out[2] = {9, 8};
    at.write(out, 2);
    EXPECT_EQ(9, script().memory[0x1000]);
    EXPECT_EQ(8, script().memory[0x1001]);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { at.write(nullptr, 2); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { at.write(out, 0); }));
    // A write of fewer bytes than asked.
    script().memory.clear();
    // The script now reports one byte done out of two. Unlike a short read, a short write is an
    // error; with the full count of 2 the same write raises nothing.
    script().bytesDone = 1;
    EXPECT_EQ(InvalidOp::RTRC_WriteMemoryFailed, raised([&] { at.write(out, 2); }));
    script().bytesDone = 2;
    EXPECT_EQ(0, raised([&] { at.write(out, 2); }));
}

TEST_F(DebuggeeAddressTest, AddressesOfSymbolEntries) {
    // Another made-up context, used only to see which pointer reaches the engine.
    CONTEXT_INFO* const unit = reinterpret_cast<CONTEXT_INFO*>(&state_);
    struct Case {
        unsigned short kind, flags;
        unsigned low, high;
        EE_ADDR base;
        bool nullContext;
        int code;  // 0: the address below
        unsigned bits;
        unsigned long long expected;
    };
    // The address is the engine's base plus the entry's offset, cut to the base's width:
    // 0xFFFFFFFC + 8 gives 0x4 in 32 bits. The high word counts in 64 bits, so high 1 and low 0x10
    // on 0x10000000 give 0x110000010. A null context is accepted for statics but not for thread
    // statics. The no-location flag raises RTRC_IncompleteSymbol, and the automatic and procedure
    // kinds are refused with RTRC_Other.
    const Case cases[] = {
        {SE_STATIC, 0, 0x24, 0, ee32(0x10000000), false, 0, 32, 0x10000024},
        {SE_PUBLIC, 0, 0x8, 0, ee32(0xFFFFFFFC), false, 0, 32, 0x4},
        {SE_SCOPED_STATIC, 0, 0x10, 1, ee64(0x10000000), false, 0, 64, 0x110000010ull},
        {SE_STATIC, 0, 0x24, 0, ee32(0x10000000), true, 0, 32, 0x10000024},
        {SE_THREAD_STATIC, 0, 0x8, 0, ee64(0x7000), false, 0, 64, 0x7008},
        {SE_THREAD_STATIC, 0, 0x8, 0, ee64(0x7000), true, InvalidOp::RTRC_Other, 0, 0},
        {SE_STATIC, SYMBOL_ENTRY::kNoLocation, 0x24, 0, ee32(0x10000000), false, InvalidOp::RTRC_IncompleteSymbol,
         0, 0},
        {SE_THREAD_STATIC, SYMBOL_ENTRY::kNoLocation, 0, 0, ee64(0), false, InvalidOp::RTRC_IncompleteSymbol, 0, 0},
        {SE_AUTO, 0, 0x8, 0, ee32(0x1000), false, InvalidOp::RTRC_Other, 0, 0},
        {SE_PROCEDURE, 0, 0x8, 0, ee32(0x1000), false, InvalidOp::RTRC_Other, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << c.flags << " null " << c.nullContext);
        script().address = c.base;
        // Reset so that the context check at the end of the loop cannot be met by the previous
        // case.
        script().lastContext = nullptr;
        scripted::SymbolRecord record;
        SYMBOL_ENTRY& e = *record;
        e.kind = c.kind;
        e.flags = c.flags;
        // Thread statics keep their offset in the same member as automatic variables; the
        // remaining kinds use the static one. Filling the wrong member would leave the tested
        // offset unset.
        if (c.kind == SE_THREAD_STATIC || c.kind == SE_AUTO) {
            e.body.autoVariable.frameOffsetLow = static_cast<int>(c.low);
            e.body.autoVariable.frameOffsetHigh = c.high;
        } else {
            e.body.staticVariable.section = 3;
            e.body.staticVariable.addressLow = c.low;
            e.body.staticVariable.addressHigh = c.high;
        }
        DebuggeeAddress a;
        // The address is assigned to a variable outside the lambda, so it can be examined after
        // `raised` returns.
        EXPECT_EQ(c.code, raised([&] { a = DebuggeeAddress(e, c.nullContext ? nullptr : unit); }));
        // Refused cases have no address to compare.
        if (c.code != 0) continue;
        EXPECT_EQ(c.bits, a.bits());
        EXPECT_EQ(c.expected, a.addr());
        // With a null context, statics are looked up in the file scope context.
        EXPECT_EQ(c.nullContext ? fileScopeContext() : unit, script().lastContext);
    }
    // The engine's failure passes through.
    scripted::SymbolRecord e;
    e->kind = SE_STATIC;
    // Set only after the loop, because the static cases there build addresses in the same way and
    // need the engine to succeed.
    script().rc[6] = 2;
    EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, raised([&] { DebuggeeAddress(*e, unit); }));
}

TEST_F(DebuggeeLocationTest, KindsSizesAndTexts) {
    int here = 0x01020304;
    // A location built from an invalid address has kind none, not memory. The debugger case has no
    // fixed text, as it would depend on where `here` lies; its form is checked after the loop.
    const struct {
        DebuggeeLocation location;
        DebuggeeLocation::Kind kind;
        const char* text;
    } cases[] = {
        {DebuggeeLocation(), DebuggeeLocation::kNone, "INVALID"},
        {DebuggeeLocation(DebuggeeAddress()), DebuggeeLocation::kNone, "INVALID"},
        {DebuggeeLocation(DebuggeeAddress(0x2000u)), DebuggeeLocation::kMemory, "0x00002000"},
        {DebuggeeLocation(DebuggeeAddress(0x2000ull)), DebuggeeLocation::kMemory, "0x0000000000002000"},
        {DebuggeeLocation(UBYTEP{7}), DebuggeeLocation::kRegister, "register 7"},
        {DebuggeeLocation(static_cast<void*>(&here)), DebuggeeLocation::kDebugger, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(c.kind, c.location.kind());
        // Expected of all the kinds in the table, the debugger one included.
        EXPECT_EQ(-1, c.location.debuggerAddress());
        char buffer[40];
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, c.location.format(buffer));
        }
        EXPECT_EQ(c.kind == DebuggeeLocation::kMemory, c.location.address().isValid());
        // Only the register location knows its size, four bytes; the others answer 0.
        EXPECT_EQ(c.kind == DebuggeeLocation::kRegister ? 4u : 0u, c.location.size());
        // Assignment copies the kind and what belongs to it.
        DebuggeeLocation copy(DebuggeeAddress(0x99u));
        // The target starts as memory at 0x99, so a kind or address left over from it would show
        // in the comparisons.
        copy = c.location;
        EXPECT_EQ(c.kind, copy.kind());
        // One text goes to the caller's buffer and the other does not, so the comparison is not
        // between two results that could share one storage.
        EXPECT_STREQ(c.location.format(buffer), copy.format(nullptr));
    }
    // The number varies from run to run, so only the leading 0x and the marker are checked.
    const std::string dbgr = DebuggeeLocation(static_cast<void*>(&here)).format(nullptr);
    EXPECT_NE(std::string::npos, dbgr.find(" (dbgr)"));
    EXPECT_EQ(0u, dbgr.find("0x"));
    // An assignment from no location leaves nothing behind.
    DebuggeeLocation memory(DebuggeeAddress(0x2000u));
    // The same object goes from memory to none and then to debugger space; the address 0x2000 must
    // not survive those steps.
    memory = DebuggeeLocation();
    EXPECT_EQ(DebuggeeLocation::kNone, memory.kind());
    memory = DebuggeeLocation(static_cast<void*>(&here));
    EXPECT_EQ(&here, memory.debuggerPointer());
    EXPECT_FALSE(memory.address().isValid());
}

TEST_F(DebuggeeLocationTest, ReadsAndWritesByKind) {
    unsigned char here[4] = {1, 2, 3, 4};
    // This location points at the test's own array, not at debuggee memory.
    const DebuggeeLocation debugger(static_cast<void*>(here));
    unsigned char buffer[4] = {};
    EXPECT_EQ(4u, debugger.read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, here, 4));
    // The engine counter is still zero after the read: the bytes were copied within this process.
    EXPECT_EQ(0u, script().calls[9]);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { debugger.read(buffer, 0); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { debugger.read(nullptr, 4); }));
    // Debugger space can be read through a location but not written.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { debugger.write(buffer, 4); }));
    const DebuggeeLocation none;
    // Making a location without an address raises nothing; the refusal comes on use, for reading
    // and writing alike.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { none.read(buffer, 4); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { none.write(buffer, 4); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { DebuggeeLocation(DebuggeeAddress()).read(buffer, 4); }));

    scripted::poke(0x3000, {5, 6, 7, 8});
    const DebuggeeLocation memory(DebuggeeAddress(0x3000u));
    EXPECT_EQ(4u, memory.read(buffer, 4));
    // The escapes are octal: \10 is 8 here, and \12 to \15 below are the register bytes 0xa to
    // 0xd.
    EXPECT_EQ(0, std::memcmp(buffer, "\5\6\7\10", 4));
    memory.write(here, 2);
    EXPECT_EQ(1, script().memory[0x3000]);

    script().registerBytes = {0xa, 0xb, 0xc, 0xd};
    const DebuggeeLocation reg(UBYTEP{5});
    EXPECT_EQ(4u, reg.read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "\12\13\14\15", 4));
    // Writing a register hands over all four bytes, and the script keeps what it received for
    // comparison.
    reg.write(here, 4);
    EXPECT_EQ(std::vector<unsigned char>(here, here + 4), script().written);
}

TEST_F(DebuggeeLocationTest, DereferenceReadsAPointerOfTheHandlesWidth) {
    // Below 0x1000: a 64-bit pointer whose first word is a 32-bit one.
    scripted::poke(0xFF8, {0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x30, 0x00});
    // The handle's flag decides how many bytes are read at 0xFF8: four give 0x2000, eight give
    // 0x0000200000003000.
    const struct {
        bool wide;
        unsigned bits;
        unsigned long long expected;
    } widths[] = {{false, 32, 0x2000}, {true, 64, 0x0000200000003000ull}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.bits);
        state_._addr32 = w.wide ? 0 : 1;
        DebuggeeLocation at(DebuggeeAddress(0x1000u));
        // The offset applies before the read: 0x1000 - 8 = 0xFF8 is where the pointer is fetched,
        // not something added to its value.
        at.dereference(-8);
        EXPECT_EQ(DebuggeeLocation::kMemory, at.kind());
        // The new width comes from the handle, although the starting address has 32 bits in both
        // cases.
        EXPECT_EQ(w.bits, at.address().bits());
        EXPECT_EQ(w.expected, at.address().addr());
        EXPECT_EQ(0xFF8u, script().lastAddress.value32);
    }
    // Back to 32-bit pointers after the wide case, as the checks below count on four-byte reads.
    state_._addr32 = 1;
    // A pointer only partly readable leaves the location as it was.
    DebuggeeLocation edge(DebuggeeAddress(0xFFEu));
    EXPECT_EQ(InvalidOp::RTRC_ReadMemoryFailed, raised([&] { edge.dereference(); }));
    EXPECT_EQ(0xFFEull, edge.address().addr());
    // Register: read with the pointer size, which must be the register's.
    script().registerBytes = {0x00, 0x00, 0x0F, 0xF8};
    DebuggeeLocation reg(UBYTEP{3});
    // The register bytes form the pointer 0x00000FF8, and the location turns from a register into
    // memory at that address.
    reg.dereference();
    EXPECT_EQ(DebuggeeLocation::kMemory, reg.kind());
    EXPECT_EQ(0xFF8ull, reg.address().addr());
    // An eight-byte register does not match the four-byte pointer size. The refusal leaves the
    // location a register.
    script().registerBits = 64;
    script().registerBytes.assign(8, 0);
    DebuggeeLocation wide(UBYTEP{4});
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { wide.dereference(); }));
    EXPECT_EQ(DebuggeeLocation::kRegister, wide.kind());
    // Only memory moves by an offset; no location and debugger space never dereference.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { DebuggeeLocation(UBYTEP{3}).dereference(4); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { DebuggeeLocation().dereference(); }));
    int x = 0;
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { DebuggeeLocation(static_cast<void*>(&x)).dereference(); }));
}

// Clearing removes the address or register but not the kind, so a kind of memory alone does not
// mean there is an address to use.
TEST_F(DebuggeeLocationTest, ClearKeepsTheKind) {
    DebuggeeLocation at(DebuggeeAddress(0x1000u));
    at.clear();
    EXPECT_EQ(DebuggeeLocation::kMemory, at.kind());
    EXPECT_FALSE(at.address().isValid());
    // The text is empty, not "INVALID" as for a location of kind none.
    EXPECT_STREQ("", at.format(nullptr));
    DebuggeeLocation reg(UBYTEP{9});
    reg.clear();
    EXPECT_EQ(DebuggeeLocation::kRegister, reg.kind());
    // A cleared register has a text of its own in place of the number 9.
    EXPECT_STREQ("Invalid Register", reg.format(nullptr));
}

}  // namespace
