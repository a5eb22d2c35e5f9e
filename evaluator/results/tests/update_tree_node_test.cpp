// Updating values: the text's value written big-endian at the node's
// location in one write, read back from the scripted debuggee's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "evaluator/results/tests/results_fixture.h"
#include "evaluator/runtime/float_number.h"
#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_string.h"
#include "foundation/target_bytes.h"

using scripted::poke;
using scripted::script;

namespace {

// Texts the test can evaluate without the compiler: integer, floating,
// character and string literals; anything else does not evaluate.
HandleState* textState = nullptr;
// Set on each call of compileLiteral, so a test can compare it with context() to see which context
// update passed on.
CONTEXT_INFO* lastContext = nullptr;
// Counts the calls of compileLiteral, including those whose text gives no value. A count of 0
// after an update therefore shows that the text was handled without the compiler.
unsigned compiled = 0;

// The expression owns its item and value() lends it out, so the pointer is good only while the
// expression lives. A null item stands for a text that did not evaluate; the tests expect code 47
// for those.
struct LiteralExpression : UpdateExpression {
    std::unique_ptr<StackItem> item;
    StackItem* value() override { return item.get(); }
};

// The order of the tests matters: the quoted form is tried first so that a digit or a point inside
// a string stays text, and the point is looked for before the leading digit, or "1.5" would go to
// the integer reader. The words true and false match no branch and leave the item null.
std::unique_ptr<UpdateExpression> compileLiteral(const unsigned char* text, CONTEXT_INFO* context) {
    ++compiled;
    lastContext = context;
    const std::string s(reinterpret_cast<const char*>(text));
    std::unique_ptr<LiteralExpression> e(new LiteralExpression);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        // Drops both quotes: for "hi" the text has four characters, so two bytes are taken from
        // offset 1. The zero that the array tests expect in memory after them is not counted in
        // this length.
        e->item.reset(new StackItemString(*textState, ByteString(s.data() + 1, static_cast<unsigned>(s.size() - 2)), false));
    } else if (s.size() == 3 && s[0] == '\'') {
        e->item.reset(new StackItemS<std::int8_t>(*textState, static_cast<std::int8_t>(s[1]), 128));
    } else if (!s.empty() && s.find('.') != std::string::npos) {
        e->item.reset(new StackItemFloat<double>(*textState, FloatNumber(s.c_str())));
    } else if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-')) {
        // The reader reports the size the number needs, and that picks the item: size 8 gives a
        // 64-bit item of type 155, other sizes a 32-bit item of type 130. A hexadecimal text gets
        // here too, because it begins with the digit 0.
        int isSigned = 0, size = 0;
        const std::uint64_t v = readIntegralValue(s.data(), static_cast<int>(s.size()), isSigned, size);
        if (size == 8)
            e->item.reset(new StackItemS<std::int64_t>(*textState, static_cast<std::int64_t>(v), 155));
        else
            e->item.reset(new StackItemS<std::int32_t>(*textState, static_cast<std::int32_t>(v), 130));
    }
    // The pointer returned is not null even when nothing matched; the failure shows in value().
    return std::unique_ptr<UpdateExpression>(std::move(e));
}

}  // namespace

// Each test gets a fresh compiler hook and call count. The item and the root stay in members after
// set(), so the memory and the write count can be checked afterwards.
class UpdateTest : public ResultsTest {
protected:
    void SetUp() override {
        ResultsTest::SetUp();
        textState = &state_;
        compiled = 0;
        UpdateTreeNode::setCompiler(compileLiteral);
    }
    void TearDown() override {
        // The hook is installed for the class, not for one node, so it would outlive the test and
        // leave later updates calling compileLiteral with a state that is gone.
        UpdateTreeNode::setCompiler(nullptr);
        ResultsTest::TearDown();
    }
    // Reads exactly n bytes. The checks that nothing was written past a value ask count() for the
    // next address instead of widening this read.
    std::vector<unsigned char> memory(unsigned long long at, unsigned n) {
        std::vector<unsigned char> b;
        for (unsigned i = 0; i < n; ++i) b.push_back(script().memory[at + i]);
        return b;
    }
    // The debuggee writes since the counter was last set to 0. Tests clear it just before the
    // update they measure, as set() does not.
    unsigned writes() const { return script().calls[10]; }
    // Updates a root of type t over bytes at 0x1000; the code.
    int set(const TypeItem& t, const std::vector<unsigned char>& bytes, const char* text, int rep) {
        result_ = item(t, bytes);
        root_.reset(new RootTreeNode(t, state_));
        // The root takes its location and bytes from the item here, so this has to come before
        // update.
        root_->loadExpressionResult(*result_);
        // update takes a writable, zero-terminated text, hence the copy. Taking the address of the
        // first character also works for the empty text, where it is the terminator.
        std::string copy(text);
        return root_->update(context(), rep, reinterpret_cast<unsigned char*>(&copy[0]), *result_);
    }
    // A distinct address to compare, not a real context: it must not be read through.
    CONTEXT_INFO* context() { return reinterpret_cast<CONTEXT_INFO*>(&contextCell_); }
    std::unique_ptr<StackItem> result_;
    std::unique_ptr<RootTreeNode> root_;
    int contextCell_ = 0;
};

// Integers are cut to the size of the target: 300 is 0x12C, so one byte keeps 0x2C, which is 44,
// and 70000 is 0x11170, so two bytes keep 0x1170. In form 1 the digits for a floating type are its
// bit pattern, so 3f800000 is stored as those four bytes and not converted as a number.
TEST_F(UpdateTest, ScalarsAreWrittenBigEndianInOneWrite) {
    const struct {
        unsigned type;
        const char* text;
        int rep;
        std::vector<unsigned char> expected;
    } cases[] = {
        {130, "0x10", 2, {0, 0, 0, 0x10}},
        {130, "-2", 2, {0xFF, 0xFF, 0xFF, 0xFE}},
        {128, "'a'", 5, {0x61}},
        {128, "300", 2, {44}},
        {132, "300", 2, {44}},
        {129, "70000", 2, {0x11, 0x70}},
        {133, "-1", 2, {0xFF, 0xFF}},
        {134, "0xDEADBEEF", 1, {0xDE, 0xAD, 0xBE, 0xEF}},
        {155, "0x123456789", 2, {0, 0, 0, 1, 0x23, 0x45, 0x67, 0x89}},
        {156, "-1", 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {144, "true", 17, {1}},
        {144, "false", 17, {0}},
        {144, "1", 17, {1}},
        {136, "1.5", 8, {0x3F, 0xC0, 0, 0}},
        {137, "2.5", 8, {0x40, 0x04, 0, 0, 0, 0, 0, 0}},
        {137, "7", 8, {0x40, 0x1C, 0, 0, 0, 0, 0, 0}},
        // long double: the value, then 0.
        {138, "1.0", 8, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {137, "0x3FF0000000000000", 1, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {137, "  0X4000000000000000 ", 1, {0x40, 0, 0, 0, 0, 0, 0, 0}},
        {136, "3f800000", 1, {0x3F, 0x80, 0, 0}},
        {138, "0x3ff00000000000003c90000000000000", 1,
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3C, 0x90, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
        // Both the counter and the memory start clean for each row. Otherwise the eight bytes of a
        // wide row would still be there at 0x1001 when the one-byte row after it is checked.
        script().calls[10] = 0;
        script().memory.clear();
        // The filler has the size of the value, and 0x5A occurs in no expected result, so a byte
        // that was not written shows up as a mismatch.
        const std::vector<unsigned char> old(c.expected.size(), 0x5A);
        ASSERT_EQ(46, set(TypeItem(c.type), old, c.text, c.rep));
        EXPECT_EQ(1u, writes());
        EXPECT_EQ(c.expected, memory(0x1000, static_cast<unsigned>(c.expected.size())));
        EXPECT_EQ(0u, script().memory.count(0x1000 + c.expected.size()));  // nothing past the value
    }
}

// A refusal has to leave both the write counter at 0 and the old bytes in place. For a double the
// bit pattern needs exactly sixteen digits: eight are too few and eighteen leave a byte over.
TEST_F(UpdateTest, RefusedTextsWriteNothing) {
    const struct {
        unsigned type;
        const char* text;
        int rep;
        int rc;
    } cases[] = {
        {144, "TRUE", 17, 47},           // compiled as an expression: no such name
        {130, "nonsense", 2, 47},
        {137, "3ff00000", 1, 47},        // eight digits for a double
        {137, "0x3ff000000000000000", 1, 47},  // a byte left over
        {137, "0x3ff00000000000g0", 1, 47},
        {137, "", 1, 47},
        {136, "0x", 1, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The memory needs no clearing here, because set() lays the eight filler bytes at 0x1000
        // again for each row.
        script().calls[10] = 0;
        EXPECT_EQ(c.rc, set(TypeItem(c.type), std::vector<unsigned char>(8, 0x5A), c.text, c.rep));
        EXPECT_EQ(0u, writes());
        EXPECT_EQ(std::vector<unsigned char>(8, 0x5A), memory(0x1000, 8));
    }
    // The hexadecimal form compiles nothing; the others compile in the given context.
    compiled = 0;
    // Sixteen zeros fill the eight bytes exactly, so this is accepted, and the compile count must
    // still be 0 afterwards.
    EXPECT_EQ(46, set(TypeItem(137u), std::vector<unsigned char>(8), "0x0000000000000000", 1));
    EXPECT_EQ(0u, compiled);
    EXPECT_EQ(46, set(TypeItem(130u), std::vector<unsigned char>(4), "5", 2));
    EXPECT_EQ(1u, compiled);
    EXPECT_EQ(context(), lastContext);
    // No compiler installed: nothing evaluates.
    UpdateTreeNode::setCompiler(nullptr);
    EXPECT_EQ(47, set(TypeItem(130u), std::vector<unsigned char>(4), "5", 2));
}

TEST_F(UpdateTest, StringsIntoArraysAndThroughPointers) {
    for (int narrow : {1, 0}) {  // 32- and 64-bit debuggees
        SCOPED_TRACE(narrow != 0 ? "32-bit" : "64-bit");
        // The pointer size follows this setting, so it is changed before the types, the pointer
        // bytes and the root are made for the pass.
        state_._addr32 = narrow;
        script().memory.clear();
        root_.reset();
        const TypeItem array(unit.array(1, TypeRecords::pre(128), 8));
        // Three bytes are written, h, i and the terminator, and the five after them keep their old
        // value: the rest of the array is not padded.
        ASSERT_EQ(46, set(array, std::vector<unsigned char>(8, 'z'), "\"hi\"", 6));
        EXPECT_EQ((std::vector<unsigned char>{'h', 'i', 0, 'z', 'z', 'z', 'z', 'z'}), memory(0x1000, 8));
        // Exactly the array's bytes with the terminator; one more is refused.
        EXPECT_EQ(46, set(array, std::vector<unsigned char>(8, 'z'), "\"1234567\"", 6));
        EXPECT_EQ((std::vector<unsigned char>{'1', '2', '3', '4', '5', '6', '7', 0}), memory(0x1000, 8));
        script().calls[10] = 0;
        // Eight characters and the terminator make nine bytes for an array of eight. The text is
        // refused as a whole, not shortened.
        EXPECT_EQ(47, set(array, std::vector<unsigned char>(8, 'z'), "\"12345678\"", 6));
        EXPECT_EQ(0u, writes());
        EXPECT_EQ(std::vector<unsigned char>(8, 'z'), memory(0x1000, 8));
        EXPECT_EQ(0u, script().memory.count(0x1008));
        // The array value has no location of its own: only a string changes it.
        EXPECT_EQ(66, set(array, std::vector<unsigned char>(8, 'z'), "5", 6));
        // The same quoted text that form 6 accepts is refused in form 2, so the form decides as
        // well as the value.
        EXPECT_EQ(66, set(array, std::vector<unsigned char>(8, 'z'), "\"hi\"", 2));
        EXPECT_EQ(0u, writes());

        // A pointer: the string goes to its target, the pointer stays; 0 makes it null.
        const unsigned w = address32() ? 4 : 8;
        const TypeItem pointer(unit.pointer(2, TypeRecords::pre(128)));
        // Four bytes at the target, of which "xy" and its terminator replace three; the d left
        // over shows where the write stopped.
        poke(0x2000, {'a', 'b', 'c', 'd'});
        std::vector<unsigned char> p(w, 0);
        // The pointer's bytes are in the debuggee's order: with a width of 4, 0x2000 becomes 00 00
        // 20 00.
        target_bytes::writeUnsigned(p.data(), w, 0x2000);
        ASSERT_EQ(46, set(pointer, p, "\"xy\"", 6));
        EXPECT_EQ((std::vector<unsigned char>{'x', 'y', 0, 'd'}), memory(0x2000, 4));
        EXPECT_EQ(p, memory(0x1000, w));
        // Form 9 changes the pointer itself, where form 6 above changed what it points to.
        ASSERT_EQ(46, set(pointer, p, "0", 9));
        EXPECT_EQ(std::vector<unsigned char>(w, 0), memory(0x1000, w));
        ASSERT_EQ(46, set(pointer, std::vector<unsigned char>(w, 0), "0x2002", 9));
        EXPECT_EQ(0x2002u, target_bytes::readUnsigned(memory(0x1000, w).data(), w));
    }
}

// The expected bytes follow from a big-endian 32-bit word with bit 0 as its highest bit, so a
// field is shifted left by 32 - offset - width. For width 12 at offset 10 that is 10, and 0xABC
// becomes 0x002AF000. With 33 in five bits only 1 remains, and the top three bits of 0xA5 are
// kept, giving 0xA1. The last four bytes do not change in any row.
TEST_F(UpdateTest, BitFieldsChangeOnlyTheirBits) {
    const struct {
        unsigned width, offset;
        const char* text;
        std::vector<unsigned char> before, after;
    } cases[] = {
        {5, 3, "31", {0, 0, 0, 0, 0, 0, 0, 0}, {0x1F, 0, 0, 0, 0, 0, 0, 0}},
        {5, 3, "0", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {5, 3, "33", {0xA5, 0x5A, 1, 2, 3, 4, 5, 6}, {0xA1, 0x5A, 1, 2, 3, 4, 5, 6}},  // 33 cut to 1
        {1, 31, "1", {0, 0, 0, 0, 9, 9, 9, 9}, {0, 0, 0, 1, 9, 9, 9, 9}},
        {32, 0, "-1", {0, 0, 0, 0, 7, 7, 7, 7}, {0xFF, 0xFF, 0xFF, 0xFF, 7, 7, 7, 7}},
        {12, 10, "0xABC", {0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x2A, 0xF0, 0, 0, 0, 0, 0}},
    };
    unsigned code = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        script().calls[10] = 0;
        // A new type number for each row keeps the records of the earlier fields from being
        // defined again.
        const TypeItem field(unit.bitstring(code++, c.width, static_cast<unsigned char>(c.offset), 0));
        ASSERT_EQ(46, set(field, c.before, c.text, 2));
        EXPECT_EQ(1u, writes());
        EXPECT_EQ(c.after, memory(0x1000, 8));
    }
    // Too wide, past its word, or fewer than 8 bytes readable.
    EXPECT_EQ(49, set(TypeItem(unit.bitstring(30, 20, 16, 0)), std::vector<unsigned char>(8), "1", 2));
    // With the memory emptied, only the four bytes at 0x5000 can be read. The field is four bits
    // at offset 0 and fits its word, so code 48 comes from the short read and not from the field's
    // shape. set() is not used because it works at 0x1000.
    script().memory.clear();
    poke(0x5000, {1, 2, 3, 4});
    const TypeItem field(unit.bitstring(31, 4, 0, 0));
    result_ = item(field, {1, 2, 3, 4}, 0x5000);
    root_.reset(new RootTreeNode(field, state_));
    root_->loadExpressionResult(*result_);
    std::string text("3");
    script().calls[10] = 0;
    EXPECT_EQ(48, root_->update(context(), 2, reinterpret_cast<unsigned char*>(&text[0]), *result_));
    EXPECT_EQ(0u, writes());
}

TEST_F(UpdateTest, TypesAndPlacesThatCannotChange) {
    // A structure: neither an enumeration nor a bit field.
    EXPECT_EQ(49, set(TypeItem(unit.classType(1, "s", 8, unit.typeList(2, {}), true, 0)), std::vector<unsigned char>(8),
                      "1", 2));
    // An enumeration is written in its size.
    TYPE_ENTRY e(TE_ENUM);
    e.enumType.type = TypeRecords::pre(130);
    const TypeItem en(unit.add(3, e));
    // The expected bytes are those of a four-byte enumeration, so another size skips the check.
    if (en.typeSize() == 4) {
        ASSERT_EQ(46, set(en, std::vector<unsigned char>(4), "0x102", 7));
        EXPECT_EQ((std::vector<unsigned char>{0, 0, 1, 2}), memory(0x1000, 4));
    }
    // A value with no location: an int is refused; a pointer only in the
    // String form and with a string the evaluator holds.
    std::string text("1");
    script().calls[10] = 0;
    std::unique_ptr<StackItem> bare(new StackItemS<std::int32_t>(state_, 5, 130));
    RootTreeNode none(TypeItem(130u), state_);
    none.loadExpressionResult(*bare);
    // Confirms the premise of the next check: an item made from a plain value gives its root no
    // location to write to.
    ASSERT_EQ(DebuggeeLocation::kNone, none.debuggeeAddress().kind());
    EXPECT_EQ(66, none.update(context(), 2, reinterpret_cast<unsigned char*>(&text[0]), *bare));
    const TypeItem pointer(unit.pointer(4, TypeRecords::pre(128)));
    // The item made for the pointer type belongs to the caller, hence the owning pointer.
    std::unique_ptr<StackItem> bareAddress(RuntimeStack::makeStackItem(pointer));
    RootTreeNode constPointer(pointer, state_);
    constPointer.loadExpressionResult(*bareAddress);
    EXPECT_EQ(66, constPointer.update(context(), 9, reinterpret_cast<unsigned char*>(&text[0]), *bareAddress));
    // Form 6 does not help here, because the text 1 evaluates to an integer and not to a string.
    EXPECT_EQ(66, constPointer.update(context(), 6, reinterpret_cast<unsigned char*>(&text[0]), *bareAddress));
    EXPECT_EQ(0u, writes());
}
