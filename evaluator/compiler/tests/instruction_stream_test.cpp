// The instruction stream: operand layouts as bytes, chunk boundaries at 4,095
// and 4,096 bytes, what the interpreter hands to the run-time calls, runs
// repeated, stops, refusals of operands no chunk can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/compiler/tests/runtime_calls_for_tests.h"
#include "evaluator/services/invalid_op.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Chunk = EE_InstructionStream::Buffer::Chunk;

// Reference values wider than 32 bits on a 64-bit host, so a cut shows.
const std::uintptr_t typeA = sizeof(void*) == 8 ? std::uintptr_t(0x0123456789abcdefull) : 0x89abcdefu;
// Differs from typeA so that an instruction with two references shows when they are swapped.
const std::uintptr_t typeB = sizeof(void*) == 8 ? std::uintptr_t(0x00fedcba98765430ull) : 0x98765430u;
// These pointers address no object. They are only stored, compared and printed, so nothing may
// dereference them.
const TypeItem* const tA = reinterpret_cast<const TypeItem*>(typeA);
const TypeItem* const tB = reinterpret_cast<const TypeItem*>(typeB);
// Has the same bits as tA, which lets the symbol instructions share typeA's bytes and hex text in
// the table.
const SymbolItem* const sA = reinterpret_cast<const SymbolItem*>(typeA);

// Lower-case digits with no prefix and no leading zeros, so the 64-bit typeB gives fedcba98765430.
// The expected call lines rely on this form.
std::string hex(std::uintptr_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// The low n bytes of v, most significant first. The loop fills from the back and shifts v down a
// byte each time, so be(0xFFF8, 2) gives FF F8 and anything above n bytes is dropped.
Bytes be(unsigned long long v, unsigned n) {
    Bytes b(n);
    for (unsigned i = n; i > 0; --i, v >>= 8) b[i - 1] = static_cast<unsigned char>(v);
    return b;
}
// A reference takes the host's pointer size, 8 or 4 bytes, so the expected operand sizes follow
// the platform.
Bytes ref(std::uintptr_t v) { return be(v, sizeof(void*)); }
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Joins operand pieces. The left side is taken by value, so it can be extended and returned
// without touching the caller's bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Clears the shared log first, so the lines returned belong to this run alone, also when a stream
// runs twice. If a call throws, nothing is returned; the failure test therefore calls execute
// itself.
std::vector<std::string> run(const EE_InstructionStream& s) {
    recorded_calls::clear();
    s.execute();
    return recorded_calls::lines();
}

class InstructionStreamTest : public testing::Test {
protected:
    // The log lives outside the fixture, so it is emptied here to keep one test's calls from the
    // next.
    void TearDown() override { recorded_calls::clear(); }
};

// One instruction with everything expected of it: the opcode byte, the stored operand, and the
// line its run-time call leaves in the log.
struct Emitted {
    const char* name;
    std::function<void(EE_InstructionStream&)> emit;
    unsigned opcode;
    Bytes operand;  // as stored at offset 4 of a fresh chunk; empty: no operand
    std::string call;
};

// One row for each opcode from 1 to 52, in opcode order: first the 30 without an operand, then the
// 22 with one. Built once and shared by the tests that walk over the whole set.
const std::vector<Emitted>& everyInstruction() {
    static const std::vector<Emitted> table = [] {
        std::vector<Emitted> t;
        const struct {
            const char* name;
            void (EE_InstructionStream::*emit)();
        } plain[] = {
            {"genPointerAdd", &EE_InstructionStream::genPointerAdd},
            {"genAdd", &EE_InstructionStream::genAdd},
            {"genPointerSubtract", &EE_InstructionStream::genPointerSubtract},
            {"genSubtract", &EE_InstructionStream::genSubtract},
            {"genMult", &EE_InstructionStream::genMult},
            {"genDivide", &EE_InstructionStream::genDivide},
            {"genModulus", &EE_InstructionStream::genModulus},
            {"genConcatenate", &EE_InstructionStream::genConcatenate},
            {"genBitAnd", &EE_InstructionStream::genBitAnd},
            {"genBitOr", &EE_InstructionStream::genBitOr},
            {"genBitXor", &EE_InstructionStream::genBitXor},
            {"genNegate", &EE_InstructionStream::genNegate},
            {"genComplement", &EE_InstructionStream::genComplement},
            {"genNot", &EE_InstructionStream::genNot},
            {"genRealPart", &EE_InstructionStream::genRealPart},
            {"genImaginaryPart", &EE_InstructionStream::genImaginaryPart},
            {"genLoadNULL", &EE_InstructionStream::genLoadNULL},
            {"genLoadThis", &EE_InstructionStream::genLoadThis},
            {"genLogicalShiftLeft", &EE_InstructionStream::genLogicalShiftLeft},
            {"genLogicalShiftRight", &EE_InstructionStream::genLogicalShiftRight},
            {"genArithmeticShiftRight", &EE_InstructionStream::genArithmeticShiftRight},
            {"genEQ", &EE_InstructionStream::genEQ},
            {"genNE", &EE_InstructionStream::genNE},
            {"genLT", &EE_InstructionStream::genLT},
            {"genLE", &EE_InstructionStream::genLE},
            {"genGT", &EE_InstructionStream::genGT},
            {"genGE", &EE_InstructionStream::genGE},
            {"genStore", &EE_InstructionStream::genStore},
            {"genDupValue", &EE_InstructionStream::genDupValue},
            {"genPop", &EE_InstructionStream::genPop},
        };
        // Opcodes of the plain instructions are counted from their place in the list, so its order
        // is part of the expectation: an entry put in the middle shifts all that follow. Zero is
        // left out, being the end marker.
        unsigned op = 1;
        for (const auto& p : plain) {
            // The closure gets its own copy of the member pointer, because the plain array is gone
            // once the table is built.
            auto emit = p.emit;
            t.push_back({p.name, [emit](EE_InstructionStream& s) { (s.*emit)(); }, op++, {}, p.name});
        }
        const std::string a = hex(typeA), b = hex(typeB);
        // -8 is stored in two bytes as FF F8 and must come back negative, so the interpreter has
        // to extend the sign.
        t.push_back({"genLoadI", [](EE_InstructionStream& s) { s.genLoadI(-8); }, 31, be(0xFFF8, 2), "genLoadI -8"});
        // Needs more than 32 bits: 0x123456789 is 4886718345, and its negative fills all eight
        // bytes. A cut to four would change the recorded number.
        t.push_back({"genIndex", [](EE_InstructionStream& s) { s.genIndex(-0x123456789LL); }, 32,
                     be(0xFFFFFFFEDCBA9877ull, 8), "genIndex -4886718345"});
        // Four different bytes, so a wrong byte order shows in the operand.
        t.push_back({"genLabel", [](EE_InstructionStream& s) { s.genLabel(0x01020304); }, 33, be(0x01020304, 4),
                     "genLabel 16909060"});
        t.push_back({"genTrueJump", [](EE_InstructionStream& s) { s.genTrueJump(7); }, 34, be(7, 4), "genTrueJump 7"});
        // The largest label must be handed over as unsigned, not as -1.
        t.push_back({"genFalseJump", [](EE_InstructionStream& s) { s.genFalseJump(0xFFFFFFFF); }, 35,
                     be(0xFFFFFFFF, 4), "genFalseJump 4294967295"});
        t.push_back({"genJump", [](EE_InstructionStream& s) { s.genJump(9); }, 36, be(9, 4), "genJump 9"});
        t.push_back({"genConvert", [](EE_InstructionStream& s) { s.genConvert(tA); }, 37, ref(typeA),
                     "genConvert " + a});
        t.push_back({"genLoad", [](EE_InstructionStream& s) { s.genLoad(sA); }, 38, ref(typeA), "genLoad " + a});
        t.push_back({"genLoadAddress", [](EE_InstructionStream& s) { s.genLoadAddress(sA); }, 39, ref(typeA),
                     "genLoadAddress " + a});
        t.push_back({"genLoadMemberSym", [](EE_InstructionStream& s) { s.genLoadMemberSym(sA); }, 40, ref(typeA),
                     "genLoadMemberSym " + a});
        t.push_back({"genLoadMemberOffset", [](EE_InstructionStream& s) { s.genLoadMemberOffset(sA); }, 41,
                     ref(typeA), "genLoadMemberOffset " + a});
        t.push_back({"genStoreMember", [](EE_InstructionStream& s) { s.genStoreMember(sA); }, 42, ref(typeA),
                     "genStoreMember " + a});
        t.push_back({"genCall", [](EE_InstructionStream& s) { s.genCall(3); }, 43, be(3, 4), "genCall 3"});
        // The two-byte count includes the NUL: four characters make 5. The explicit length 5 lets
        // the std::string take in the literal's own NUL.
        t.push_back({"genLoadIntegralValue", [](EE_InstructionStream& s) { s.genLoadIntegralValue("0x2A"); }, 44,
                     be(5, 2) + text(std::string("0x2A", 5)), "genLoadIntegralValue 0x2A"});
        t.push_back({"genLoadRealValue", [](EE_InstructionStream& s) { s.genLoadRealValue("1.5f"); }, 45,
                     be(5, 2) + text(std::string("1.5f", 5)), "genLoadRealValue 1.5f"});
        // The operand is indirectSize bytes long, of which the 8-byte offset and the reference
        // fill only the front. The rest is expected to be zero.
        const Bytes indirectTail(EE_InstructionStream::indirectSize - 8 - sizeof(void*), 0);
        t.push_back({"genLoadIndirect", [](EE_InstructionStream& s) { s.genLoadIndirect(16, tA); }, 46,
                     be(16, 8) + ref(typeA) + indirectTail, "genLoadIndirect 16 " + a});
        t.push_back({"genLoadBaseAddress", [](EE_InstructionStream& s) { s.genLoadBaseAddress(tA, tB); }, 47,
                     ref(typeA) + ref(typeB), "genLoadBaseAddress " + a + " " + b});
        // The C++ literal holds four characters: a, a backslash, t and b. The stream stores the
        // escape as written, with a four-byte count and no NUL.
        t.push_back({"genString", [](EE_InstructionStream& s) { s.genString("a\\tb", 4); }, 48,
                     be(4, 4) + text("a\\tb"), "genString 4 [a\\tb]"});
        // With no characters the operand is the zero count alone, still four bytes.
        t.push_back({"genWideString", [](EE_InstructionStream& s) { s.genWideString("", 0); }, 49, be(0, 4),
                     "genWideString 0 []"});
        t.push_back({"genLoadChar", [](EE_InstructionStream& s) { s.genLoadChar("\\n", 2); }, 50,
                     be(2, 4) + text("\\n"), "genLoadChar 2 [\\n]"});
        t.push_back({"genLoadWChar", [](EE_InstructionStream& s) { s.genLoadWChar("x", 1); }, 51,
                     be(1, 4) + text("x"), "genLoadWChar 1 [x]"});
        // The value has its top bit set and must print as unsigned. After the value and the
        // reference come the 1, a zero byte, and -4 as FF FC.
        t.push_back({"genLoadIntegralConstant",
                     [](EE_InstructionStream& s) { s.genLoadIntegralConstant(0x8000000000000001ull, tB, 1, -4); }, 52,
                     be(0x8000000000000001ull, 8) + ref(typeB) + Bytes{1, 0} + be(0xFFFC, 2),
                     "genLoadIntegralConstant 9223372036854775809 " + b + " 1 -4"});
        return t;
    }();
    return table;
}

// Checks the stored bytes first and then the call made from them, so a layout error is told apart
// from an error in execution.
TEST_F(InstructionStreamTest, EachInstructionAloneInAFreshChunk) {
    ASSERT_EQ(52u, everyInstruction().size());
    for (const Emitted& e : everyInstruction()) {
        SCOPED_TRACE(e.name);
        EE_InstructionStream s;
        e.emit(s);
        s.genEnd();
        const Chunk* c = s.buffer().first();
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(nullptr, c->next);
        EXPECT_EQ(e.opcode, c->data[0]);
        // Offset of the end marker. Without an operand it follows the opcode at 1; otherwise the
        // operand starts at 4. For genLoadI that is 4 + 2 = 6, which makes the count 7.
        const unsigned end = e.operand.empty() ? 1 : 4 + static_cast<unsigned>(e.operand.size());
        ASSERT_EQ(end + 1, c->count);
        EXPECT_EQ(end + 1, s.size());
        // Only the operand is compared; the bytes between opcode and operand are left open.
        if (!e.operand.empty()) {
            EXPECT_EQ(e.operand, Bytes(c->data + 4, c->data + end));
        }
        EXPECT_EQ(0, c->data[end]);
        EXPECT_EQ(std::vector<std::string>{e.call}, run(s));
    }
}

// The second run must give the same calls, so execute may neither consume the stream nor keep its
// position.
TEST_F(InstructionStreamTest, AllInstructionsInOneStreamRunInOrderAndAgain) {
    EE_InstructionStream s;
    std::vector<std::string> expected;
    for (const Emitted& e : everyInstruction()) {
        e.emit(s);
        expected.push_back(e.call);
    }
    s.genEnd();
    EXPECT_EQ(expected, run(s));
    EXPECT_EQ(expected, run(s));
}

TEST_F(InstructionStreamTest, EmptyStreamAndEndMarkerAlone) {
    EE_InstructionStream none;
    EXPECT_TRUE(run(none).empty());
    EXPECT_EQ(0u, none.size());
    EE_InstructionStream endOnly;
    endOnly.genEnd();
    EXPECT_TRUE(run(endOnly).empty());
    EXPECT_EQ(1u, endOnly.size());
}

// A chunk takes 4,095 bytes, and an operand starts at the next multiple of 4. With 4,087 bytes
// before it, an opcode lies at 4,087 and its operand at 4,088: count and text of "2.5L" take 2 + 5
// and end at 4,095. One more character would reach 4,096, so the whole instruction moves to a new
// chunk.
TEST_F(InstructionStreamTest, ChunkBoundaries) {
    const struct {
        const char* what;
        unsigned fill;  // one-byte instructions before
        std::function<void(EE_InstructionStream&)> emit;
        std::string call;
        bool newChunk;
        unsigned count;  // the count of the chunk that holds the instruction
    } cases[] = {
        {"plain ends at 4095", 4094, [](EE_InstructionStream& s) { s.genNot(); }, "genNot", false, 4095},
        {"plain would end at 4096", 4095, [](EE_InstructionStream& s) { s.genNot(); }, "genNot", true, 1},
        {"text ends at 4095", 4087, [](EE_InstructionStream& s) { s.genLoadRealValue("2.5L"); },
         "genLoadRealValue 2.5L", false, 4095},
        {"text would end at 4096", 4087, [](EE_InstructionStream& s) { s.genLoadRealValue("2.50L"); },
         "genLoadRealValue 2.50L", true, 4 + 2 + 6},
        {"bytes end at 4095", 4087, [](EE_InstructionStream& s) { s.genString("abc", 3); }, "genString 3 [abc]",
         false, 4095},
        {"bytes would end at 4096", 4087, [](EE_InstructionStream& s) { s.genString("abcd", 4); },
         "genString 4 [abcd]", true, 4 + 4 + 4},
        {"label after one padding byte", 4086, [](EE_InstructionStream& s) { s.genLabel(5); }, "genLabel 5", false,
         4092},
        {"label whose padding reaches 4096", 4089, [](EE_InstructionStream& s) { s.genLabel(5); }, "genLabel 5", true,
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EE_InstructionStream s;
        for (unsigned i = 0; i < c.fill; ++i) s.genAdd();
        c.emit(s);
        const Chunk* first = s.buffer().first();
        ASSERT_NE(nullptr, first);
        const Chunk* holder = c.newChunk ? first->next : first;
        ASSERT_NE(nullptr, holder);
        // When the instruction moves on, the first chunk keeps the count it had: neither opcode
        // nor padding is left behind in it.
        EXPECT_EQ(c.newChunk ? c.fill : c.count, first->count);
        EXPECT_EQ(c.count, holder->count);
        EXPECT_LE(first->count, EE_InstructionStream::Buffer::usable);
        // A zero here would be read as the end marker and stop the run before the moved
        // instruction.
        if (c.newChunk) {
            EXPECT_NE(0, holder->data[0]);
        }
        // Added only after the counts are checked, since the marker takes a byte itself.
        s.genEnd();
        std::vector<std::string> expected(c.fill, "genAdd");
        expected.push_back(c.call);
        EXPECT_EQ(expected, run(s));
    }
}

// The opcode would lie at 4,090 and its eight bytes at 4,092 to 4,099, past the limit. In the new
// chunk the operand starts at 4 again and ends at 12. The size adds up the counts, so the unused
// tail of the first chunk is not in it.
TEST_F(InstructionStreamTest, OperandOfAFreshChunkAtOffsetFour) {
    EE_InstructionStream s;
    for (unsigned i = 0; i < 4090; ++i) s.genAdd();
    s.genIndex(24);
    const Chunk* second = s.buffer().first()->next;
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(4090u, s.buffer().first()->count);
    EXPECT_EQ(32, second->data[0]);
    EXPECT_EQ(be(24, 8), Bytes(second->data + 4, second->data + 12));
    EXPECT_EQ(12u, second->count);
    EXPECT_EQ(4090u + 12u, s.size());
}

// The first chunk is filled to its last byte with no marker in it, so execute must go on to the
// next chunk by itself.
TEST_F(InstructionStreamTest, FullChunkHandsOverToAChunkWithOnlyTheEndMarker) {
    EE_InstructionStream s;
    for (unsigned i = 0; i < 4095; ++i) s.genAdd();
    s.genEnd();
    const Chunk* second = s.buffer().first()->next;
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1u, second->count);
    EXPECT_EQ(4095u, run(s).size());
    // Without an end marker the run stops at the end of the last chunk.
    EE_InstructionStream open;
    for (unsigned i = 0; i < 4095; ++i) open.genSubtract();
    EXPECT_EQ(4095u, run(open).size());
}

TEST_F(InstructionStreamTest, LongestOperandsFitAndLongerAreRefused) {
    // longestText counts the NUL, so the string is one character shorter; with one more digit it
    // is just too long.
    const std::string longestText(EE_InstructionStream::longestText - 1, '7');
    // Longer than a two-byte count can express, and long enough to back every length below except
    // 2^32-1.
    const std::string bytes(70000, 'b');
    EXPECT_EQ(4089u, EE_InstructionStream::longestText);
    EXPECT_EQ(4087u, EE_InstructionStream::longestBytes);
    // The big lengths would look small if cut or wrapped: 65540 is 4 in 16 bits, and 4 +
    // 0xFFFFFFFF is 3 in 32 bits. The last length exceeds the array, so it must be refused before
    // any byte is copied.
    const struct {
        const char* what;
        std::function<bool(EE_InstructionStream&)> emit;
        bool accepted;
    } cases[] = {
        {"text of 4089 with its NUL", [&](EE_InstructionStream& s) { return s.genLoadIntegralValue(longestText.c_str()); },
         true},
        {"text of 4090", [&](EE_InstructionStream& s) { return s.genLoadIntegralValue((longestText + "7").c_str()); },
         false},
        {"text above 16 bits", [&](EE_InstructionStream& s) { return s.genLoadRealValue(bytes.c_str()); }, false},
        {"bytes of 4087", [&](EE_InstructionStream& s) { return s.genString(bytes.data(), 4087); }, true},
        {"bytes of 4088", [&](EE_InstructionStream& s) { return s.genWideString(bytes.data(), 4088); }, false},
        {"bytes of 65540", [&](EE_InstructionStream& s) { return s.genLoadChar(bytes.data(), 65540); }, false},
        {"bytes of 2^32-1", [&](EE_InstructionStream& s) { return s.genLoadWChar(bytes.data(), 0xFFFFFFFFu); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EE_InstructionStream s;
        // Puts the opcode under test at offset 1, so that padding is needed even in the first
        // chunk.
        s.genAdd();
        EXPECT_EQ(c.accepted, c.emit(s));
        s.genEnd();
        const std::vector<std::string> calls = run(s);
        if (c.accepted) {
            // After the one-byte instruction, two padding bytes, the operand
            // at 4 and the chunk's every usable byte taken.
            EXPECT_EQ(EE_InstructionStream::Buffer::usable, s.buffer().first()->count);
            ASSERT_EQ(2u, calls.size());
        } else {
            // Only genAdd and the end marker: a refused instruction leaves no opcode, padding or
            // part of an operand.
            EXPECT_EQ(2u, s.size());
            EXPECT_EQ(std::vector<std::string>{"genAdd"}, calls);
        }
    }
    EE_InstructionStream::Buffer buffer;
    // The buffer itself also refuses one byte too many, and does so before it makes a first chunk.
    EXPECT_EQ(nullptr, buffer.append(44, EE_InstructionStream::Buffer::largestOperand + 1));
    EXPECT_EQ(nullptr, buffer.first());
}

TEST_F(InstructionStreamTest, StopsAtAnOpcodeAboveTheLast) {
    EE_InstructionStream s;
    s.genAdd();
    // 53 is one above the last opcode and no gen method emits it, so it is appended directly. The
    // cast is needed because buffer() gives a const view, while s itself is not const. The
    // subtraction behind it must not run, and no exception is expected.
    const_cast<EE_InstructionStream::Buffer&>(s.buffer()).append(53, 0);
    s.genSubtract();
    s.genEnd();
    EXPECT_EQ(std::vector<std::string>{"genAdd"}, run(s));
}

TEST_F(InstructionStreamTest, FailureOfACallLeavesTheStreamToRunAgain) {
    EE_InstructionStream s;
    s.genLabel(1);
    s.genAdd();
    s.genLabel(2);
    s.genEnd();
    recorded_calls::clear();
    // Set after the clear, so that execute starts with an empty log and the failure armed.
    recorded_calls::failOn("genAdd");
    try {
        s.execute();
        // Reached only if execute returns normally. It records the failure without leaving the
        // test, so the checks below still run.
        ADD_FAILURE() << "no failure";
    } catch (const InvalidOp& e) {
        EXPECT_EQ(InvalidOp::RTRC_Other, e.code());
    }
    // The failing call is logged before it throws, and genLabel 2 is not reached.
    EXPECT_EQ((std::vector<std::string>{"genLabel 1", "genAdd"}), recorded_calls::lines());
    // The run starts again at the first instruction, not where the failure happened.
    EXPECT_EQ((std::vector<std::string>{"genLabel 1", "genAdd", "genLabel 2"}), run(s));
}

}  // namespace
