// The form readers and the cursor over byte strings of exactly their size
// (ASan sees any read past them): values and widths of every form, the
// forms each reader refuses (the cursor left where it was), and values cut
// short by the end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/dwarf_test_image.h"

using namespace dwarf_test;

namespace {

using Reader = std::function<unsigned long long(DWARF_Cursor&, DWARF_FORM)>;

// One table row. `reader` is a key that readerNamed turns into a call, and `bytes` is both the
// input and the full extent of the cursor. Rows with `throws` set hold 0 in `value` and
// `consumed`, which the loop then leaves unchecked.
struct FormCase {
    const char* reader;
    // Kept as a plain number so that a row can hold codes such as 0x17 that the readers must
    // refuse; it is cast to DWARF_FORM at the call.
    unsigned int form;
    std::string bytes;
    unsigned long long value;  // when read
    size_t consumed;           // when read
    bool throws;
};

// Wraps readers of different result types in one signature so that a single loop can drive them.
// Names are compared in turn and whatever matches none gets the last lambda: "discard64" arrives
// that way, and so would a misspelled name.
Reader readerNamed(const std::string& name) {
    if (name == "small") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_small_constant(c, f); };
    if (name == "unsigned") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_unsigned(c, f); };
    if (name == "uconst") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_unsigned_constant(c, f); };
    // The signed result is carried as its 64-bit two's complement pattern, so a table row writes
    // -1 as ~0ull and -128 as ~0ull - 127.
    if (name == "sconst")
        return [](DWARF_Cursor& c, DWARF_FORM f) {
            return static_cast<unsigned long long>(read_DW_FORM_signed_constant(c, f));
        };
    if (name == "sref") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_signed_reference(c, f); };
    if (name == "uref") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_unsigned_reference(c, f); };
    if (name == "block") return [](DWARF_Cursor& c, DWARF_FORM f) { return read_DW_FORM_block_size(c, f); };
    if (name == "flag")
        return [](DWARF_Cursor& c, DWARF_FORM f) { return static_cast<unsigned long long>(read_DW_FORM_flag(c, f)); };
    // Discarding yields no value, so these rows expect 0 and really test `consumed` or the
    // refusal. The last argument picks the address width: DW_FORM_addr takes 4 bytes with 0 and 8
    // bytes with 1.
    if (name == "discard32")
        return [](DWARF_Cursor& c, DWARF_FORM f) {
            readAndDiscard(f, c, 0);
            return 0ull;
        };
    return [](DWARF_Cursor& c, DWARF_FORM f) {
        readAndDiscard(f, c, 1);
        return 0ull;
    };
}

// Takes ints so that bytes from 0x80 up can be listed without a narrowing error. Pushing them one
// at a time keeps embedded zeros, which a C string literal converted to std::string would cut off.
std::string b(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

TEST(DwarfForms, EveryReaderOverItsForms) {
    // Multi-byte values are big-endian. "small" keeps the low 32 bits: data8 01..08 gives
    // 0x05060708, and sdata 0x7f, which is -1, gives 0xffffffff. Constant readers take a block as
    // a number: block2 {0, 4, 0, 0, 1, 0} has length 4 and content 0x100, 6 bytes in all, while
    // lengths 0, 3 and 5 are refused. "block" reads the length alone, so its content need not be
    // present. Indirect forms nest: 0x16, 0x16, 0x05 ends at a data2, giving 3 + 2 = 5 bytes.
    const FormCase cases[] = {
        {"small", DW_FORM_data1, b({0xfe}), 0xfe, 1, false},
        {"small", DW_FORM_data2, b({0x12, 0x34}), 0x1234, 2, false},
        {"small", DW_FORM_data4, b({0x12, 0x34, 0x56, 0x78}), 0x12345678, 4, false},
        {"small", DW_FORM_data8, b({1, 2, 3, 4, 5, 6, 7, 8}), 0x05060708, 8, false},
        {"small", DW_FORM_sdata, b({0x7f}), 0xffffffff, 1, false},
        {"small", DW_FORM_udata, b({0x80, 0x01}), 128, 2, false},
        {"small", DW_FORM_string, b({'a', 0}), 0, 0, true},
        {"small", DW_FORM_block1, b({1, 1}), 0, 0, true},
        {"unsigned", DW_FORM_ref1, b({0x11}), 0x11, 1, false},
        {"unsigned", DW_FORM_ref2, b({0x90, 0x00}), 0x9000, 2, false},
        {"unsigned", DW_FORM_data8, b({0x80, 0, 0, 0, 0, 0, 0, 1}), 0x8000000000000001ull, 8, false},
        {"unsigned", DW_FORM_sdata, b({0x40}), ~0ull - 63, 1, false},
        {"unsigned", DW_FORM_flag, b({1}), 0, 0, true},
        {"uconst", DW_FORM_block1, b({2, 0x12, 0x34}), 0x1234, 3, false},
        {"uconst", DW_FORM_block2, b({0, 4, 0, 0, 1, 0}), 0x100, 6, false},
        {"uconst", DW_FORM_block, b({1, 0xff}), 0xff, 2, false},
        {"uconst", DW_FORM_block1, b({3, 1, 2, 3}), 0, 0, true},
        {"uconst", DW_FORM_block4, b({0, 0, 0, 0}), 0, 0, true},
        {"uconst", DW_FORM_addr, b({0, 0, 0, 0}), 0, 0, true},
        {"sconst", DW_FORM_data1, b({0xff}), ~0ull, 1, false},
        {"sconst", DW_FORM_data2, b({0x80, 0x00}), ~0ull - 0x7fff, 2, false},
        {"sconst", DW_FORM_data4, b({0x7f, 0xff, 0xff, 0xff}), 0x7fffffff, 4, false},
        {"sconst", DW_FORM_block1, b({2, 0xff, 0xfe}), ~0ull - 1, 3, false},
        {"sconst", DW_FORM_sdata, b({0x80, 0x7f}), ~0ull - 127, 2, false},
        {"sconst", DW_FORM_block1, b({5, 1, 2, 3, 4, 5}), 0, 0, true},
        {"sref", DW_FORM_ref4, b({0, 0, 0x90, 0}), 0x9000, 4, false},
        {"sref", DW_FORM_ref8, b({0, 0, 0, 0, 0, 0, 0, 9}), 9, 8, false},
        {"sref", DW_FORM_ref_udata, b({1}), 0, 0, true},
        {"sref", DW_FORM_ref_addr, b({0, 0, 0, 1}), 0, 0, true},
        {"uref", DW_FORM_ref_udata, b({0x90, 0x01}), 0x90, 2, false},
        {"uref", DW_FORM_ref4, b({0, 0, 0, 1}), 0, 0, true},
        {"block", DW_FORM_block4, b({0, 0, 1, 0}), 0x100, 4, false},
        {"block", DW_FORM_block, b({0x81, 0x01}), 0x81, 2, false},
        {"block", DW_FORM_data1, b({1}), 0, 0, true},
        {"flag", DW_FORM_flag, b({1}), 1, 1, false},
        {"flag", DW_FORM_data1, b({1}), 0, 0, true},
        {"discard32", DW_FORM_addr, b({1, 2, 3, 4}), 0, 4, false},
        {"discard64", DW_FORM_addr, b({1, 2, 3, 4, 5, 6, 7, 8}), 0, 8, false},
        {"discard64", DW_FORM_ref_addr, b({1, 2, 3, 4, 5, 6, 7, 8}), 0, 8, false},
        {"discard32", DW_FORM_block2, b({0, 2, 9, 9}), 0, 4, false},
        {"discard32", DW_FORM_string, b({'a', 'b', 0}), 0, 3, false},
        {"discard32", DW_FORM_strp, b({0, 0, 0, 1}), 0, 4, false},
        {"discard32", DW_FORM_indirect, b({0x0b, 7}), 0, 2, false},
        {"discard32", DW_FORM_indirect, b({0x16, 0x16, 0x05, 0, 1}), 0, 5, false},
        {"discard32", 0x00, b({1}), 0, 0, true},
        {"discard32", 0x02, b({1}), 0, 0, true},
        {"discard32", 0x17, b({1}), 0, 0, true},
        {"discard32", DW_FORM_indirect, b({0x02, 1}), 0, 0, true},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " form 0x" + hex(c.form));
        const std::vector<DebugInfo> bytes(c.bytes.begin(), c.bytes.end());
        DWARF_Cursor cursor(bytes.data(), bytes.data() + bytes.size());
        const Reader read = readerNamed(c.reader);
        if (c.throws) {
            const DebugInfo* before = cursor.pos;
            // A value that no row uses, so the comparison after the try block cannot pass by
            // accident when nothing was thrown.
            unsigned int form = 0xffff;
            try {
                read(cursor, static_cast<DWARF_FORM>(c.form));
                ADD_FAILURE() << "no throw";
            } catch (const DWARF_BadForm& bad) {
                form = bad.form();
                EXPECT_EQ(4, bad.status());
            }
            // For an indirect form the exception names the inner code that was refused, 0x02 in
            // the only such row, and not the indirect form itself.
            EXPECT_EQ(c.form == DW_FORM_indirect ? 0x02u : c.form, form);
            // Only the indirect form's own code has been read.
            if (c.form != DW_FORM_indirect) {
                // With the position unchanged, a caller can still step over the refused value by
                // its form.
                EXPECT_EQ(before, cursor.pos);
            }
            continue;
        }
        // The read moves the cursor, so the position and overrun checks have to follow it.
        EXPECT_EQ(c.value, read(cursor, static_cast<DWARF_FORM>(c.form)));
        EXPECT_EQ(c.consumed, static_cast<size_t>(cursor.pos - bytes.data()));
        // Each accepted row uses up its buffer exactly; ending on the last byte is not an overrun.
        EXPECT_FALSE(cursor.overrun);
    }
}

TEST(DwarfForms, AddressesAndStringsAtTheEnd) {
    const std::vector<DebugInfo> bytes = {0x10, 0, 0, 4, 0x20, 0, 0, 8};
    DWARF_Cursor c(bytes.data(), bytes.data() + bytes.size());
    // Leaves `c` at offset 4, which the 8-byte read further down relies on.
    EXPECT_EQ(0x10000004ull, read_DW_FORM_addr(c, 0).value());
    DWARF_Cursor wide(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(0x1000000420000008ull, read_DW_FORM_addr(wide, 1).value());
    EXPECT_FALSE(wide.overrun);
    // Only 4 bytes are left for an 8-byte address. The result is 0 rather than a partial value,
    // and the cursor goes to the end instead of staying at offset 4.
    EXPECT_EQ(0ull, read_DW_FORM_addr(c, 1).value());
    EXPECT_TRUE(c.overrun);
    EXPECT_EQ(bytes.data() + bytes.size(), c.pos);

    // A text without its zero inside the bounds.
    const std::vector<DebugInfo> text = {'a', 'b', 'c'};
    DWARF_Cursor t(text.data(), text.data() + text.size());
    // An unterminated text gives an empty string, not a pointer to bytes that run on past the
    // bounds.
    EXPECT_STREQ("", t.string());
    EXPECT_TRUE(t.overrun);
    DWARF_Cursor t2(text.data(), text.data() + text.size());
    ByteString scanned;
    scan_string(t2, scanned);
    EXPECT_EQ(0u, scanned.length());
    EXPECT_TRUE(t2.overrun);
    const std::vector<DebugInfo> names = {'d', 'i', 'r', 0, 'f', 0};
    DWARF_Cursor n(names.data(), names.data() + names.size());
    EncodedString first;
    scan_string(n, first);
    // Starts where the first scan stopped, just past the zero of "dir". The zero after 'f' is the
    // last byte, so the cursor is at its end without an overrun.
    ByteString second;
    scan_string(n, second);
    EXPECT_EQ("dir", testing_support::str(first));
    EXPECT_EQ(1u, second.length());
    EXPECT_TRUE(n.atEnd());
    EXPECT_FALSE(n.overrun);

    // Unended LEB128 numbers, blocks longer than what is left.
    const std::vector<DebugInfo> leb = {0x80, 0x80};
    // Both bytes have the continuation bit 0x80 set, so the number is still open when the bytes
    // run out.
    DWARF_Cursor l(leb.data(), leb.data() + leb.size());
    l.uleb128();
    EXPECT_TRUE(l.overrun);
    EXPECT_TRUE(l.atEnd());
    // The length byte announces 16 bytes but 2 follow; the cursor must stop at the end and not 14
    // bytes beyond it.
    const std::vector<DebugInfo> block = {0x10, 1, 2};
    DWARF_Cursor k(block.data(), block.data() + block.size());
    readAndDiscard(DW_FORM_block1, k, 0);
    EXPECT_TRUE(k.overrun);
    EXPECT_EQ(block.data() + block.size(), k.pos);
    // A cursor made outside its bounds is empty.
    DWARF_Cursor outside(block.data() + 3, block.data() + 1);
    // The start lies 2 bytes after the end, so a plain unsigned difference would wrap to a huge
    // count; left() has to report 0.
    EXPECT_TRUE(outside.atEnd());
    EXPECT_EQ(0u, outside.left());
}

}  // namespace
