// Entries made by hand: name and linkage-name order, attributes in forms
// their readers refuse, null entries, merged declaration chains, and the
// name tables (unknown codes formatted per thread).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "symbols/dwarf/tests/dwarf_test_image.h"
#include "testing/test_trace.h"

using namespace dwarf_test;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-entry-trace", "RDR");
    return file;
}

// A unit whose root (abbreviation 1, compile unit "u.c") has the entries as
// children; the test's declarations start at code 2.
class HandUnit {
public:
    HandUnit(const std::string& declarations, const std::string& children, unsigned int addressSize = 4)
        : image_(blankImage(Bytes()
                                .uleb(1).uleb(0x11).u8(1).uleb(0x03).uleb(0x08).u8(0).u8(0)
                                .bytes(declarations).u8(0).s,
                            unit32(Bytes().uleb(1).str("u.c").bytes(children).u8(0).s, 2, 0, addressSize))) {
        omr_ = image_.unit(0);
    }
    DWARF_OMR& omr() const { return *omr_; }
    // The entry at a unit offset (children start at 11 + 1 + 4).
    const DebugInfo* at(unsigned int offset) const { return omr_->unitStart() + offset; }

private:
    DwarfImage image_;
    DWARF_OMR* omr_;
};

constexpr unsigned int kFirstChild = 16;

std::string declaration(unsigned code, unsigned tag, bool children,
                        std::initializer_list<std::pair<unsigned, unsigned>> pairs) {
    Bytes b;
    b.uleb(code).uleb(tag).u8(children ? 1 : 0);
    for (const auto& p : pairs) b.uleb(p.first).uleb(p.second);
    b.u8(0).u8(0);
    return b.s;
}

TEST(DwarfEntry, NameAndLinkageNameInEitherOrder) {
    const std::string decls = declaration(2, 0x2e, false, {{0x2007, 0x08}, {0x03, 0x08}}) +
                              declaration(3, 0x2e, false, {{0x03, 0x08}}) +
                              declaration(4, 0x2e, false, {{0x2007, 0x08}});
    HandUnit u(decls, Bytes().uleb(2).str("_Z1fv").str("f").uleb(3).str("g").uleb(4).str("_Z1hv").s);
    DWARF_Entry e(u.omr());
    DWARF_Cursor c = u.omr().cursorAt(u.at(kFirstChild));
    ASSERT_EQ(1, e.gather(c));
    EXPECT_STREQ("f", e.name);
    EXPECT_STREQ("_Z1fv", e.linkageName);
    EXPECT_TRUE(e.hasName && e.hasLinkageName);
    ASSERT_EQ(1, e.gather(c));
    EXPECT_STREQ("g", e.name);
    EXPECT_STREQ("g", e.linkageName);
    EXPECT_TRUE(e.hasName && !e.hasLinkageName);
    ASSERT_EQ(1, e.gather(c));
    EXPECT_STREQ("_Z1hv", e.name);
    EXPECT_STREQ("_Z1hv", e.linkageName);
    EXPECT_TRUE(!e.hasName && e.hasLinkageName);
    // The closing null entry of the root's children.
    ASSERT_EQ(0, e.gather(c));
    EXPECT_EQ(1u, e.length);
    EXPECT_EQ(0u, e.tag);
    EXPECT_FALSE(e.broken());
    EXPECT_EQ(nullptr, e.nextSibling());
}

TEST(DwarfEntry, RefusedFormsAreSteppedOver) {
    // byte_size as a string, const_value as a 3-byte block, then values
    // that must still be read; const_value as a 2-byte block; type in ref2.
    const std::string decls = declaration(2, 0x34, false, {{0x0b, 0x08}, {0x1c, 0x0a}, {0x3f, 0x0c}, {0x49, 0x12}}) +
                              declaration(3, 0x34, false, {{0x1c, 0x0a}, {0x02, 0x06}, {0x49, 0x10}});
    Bytes children;
    children.uleb(2).str("12").u8(3).u8(1).u8(2).u8(3).u8(1).u16(0x9000);
    children.uleb(3).u8(2).u8(0x12).u8(0x34).u32(0x40).u32(0x20);
    HandUnit u(decls, children.s);
    const testing_support::TraceMark mark(trace());
    DWARF_Entry e(u.omr());
    DWARF_Cursor c = u.omr().cursorAt(u.at(kFirstChild));
    ASSERT_EQ(1, e.gather(c));
    const std::string lines = mark.since();
    EXPECT_NE(std::string::npos, lines.find("Invalid form = 0x8 (8)"));
    EXPECT_NE(std::string::npos,
              lines.find("Unrecognized form 8 on attribute DW_AT_byte_size of tag DW_TAG_variable at offset 16 in cu "
                         "u.c in module /tmp/dwarf_test_image;  Attribute is ignored"));
    EXPECT_NE(std::string::npos, lines.find("Unrecognized form 10 on attribute DW_AT_const_value of tag DW_TAG_variable"));
    EXPECT_FALSE(e.hasByteSize);
    EXPECT_FALSE(e.hasConstValue);
    EXPECT_EQ(1, e.external);
    EXPECT_TRUE(e.hasType);
    EXPECT_EQ(0x9000u, e.type);
    EXPECT_EQ(0x9000u, e.typeIndex().code);
    EXPECT_EQ(&u.omr().typeTable(), e.typeIndex().table);
    EXPECT_EQ(kFirstChild, e.entryType().code);
    EXPECT_EQ(1u + 3u + 4u + 1u + 2u, e.length);
    // A location list (data4) and a ref_addr type count as absent, silently.
    ASSERT_EQ(1, e.gather(c));
    EXPECT_TRUE(e.hasConstValue);
    EXPECT_EQ(0x1234u, e.constValue);
    EXPECT_EQ(nullptr, e.location.data);
    EXPECT_FALSE(e.hasType);
    EXPECT_EQ(0u, e.typeIndex().code);
}

TEST(DwarfEntry, MergeFollowsOriginsAndDeclarationRefs) {
    // 16: a declaration (name, byte_size, declaration flag, declaration reference
    // to 28); 28: declaration with a name, an encoding and external; 36: the
    // definition with a declaration reference to 16 and its own low_pc; 44: an
    // abstract origin of 36.
    const std::string decls = declaration(2, 0x2e, false, {{0x03, 0x08}, {0x0b, 0x0b}, {0x3c, 0x0c}, {0x47, 0x13}}) +
                              declaration(3, 0x2e, false, {{0x03, 0x08}, {0x3e, 0x0b}, {0x3f, 0x0c}}) +
                              declaration(4, 0x2e, false, {{0x47, 0x13}, {0x11, 0x01}}) +
                              declaration(5, 0x1d, false, {{0x31, 0x13}});
    Bytes children;
    children.uleb(2).str("near").u8(8).u8(1).u32(28);    // 16..27
    children.uleb(3).str("far").u8(5).u8(1);             // 28..34
    children.u8(0);                                      // 35: padding null at the root level
    children.uleb(4).u32(16).u32(0x1000);                // 36..44
    children.uleb(5).u32(36);                            // 45..49
    HandUnit u(decls, children.s);
    DWARF_Entry definition(u.omr());
    ASSERT_EQ(1, definition.gatherAt(u.at(36)));
    definition.merge();
    EXPECT_STREQ("near", definition.name);
    EXPECT_EQ(8u, definition.byteSize);
    EXPECT_EQ(5u, definition.encoding);
    EXPECT_EQ(1, definition.declaration);
    EXPECT_EQ(1, definition.external);
    EXPECT_EQ(0x1000u, definition.lowPc);
    EXPECT_EQ(16u, definition.declarationRef);
    EXPECT_EQ(u.at(36), definition.start());
    DWARF_Entry inlined(u.omr());
    ASSERT_EQ(1, inlined.gatherAt(u.at(45)));
    inlined.merge();
    EXPECT_STREQ("near", inlined.name);
    EXPECT_EQ(0x1000u, inlined.lowPc);
    EXPECT_EQ(0x1du, inlined.tag);
    EXPECT_EQ(5u, inlined.length);
}

TEST(DwarfEntry, OriginWhoseDeclarationTheEntryNamesTooIsNoCycle) {
    // The shape of an out-of-line constructor: 16 the declaration in its
    // class; 25 the abstract instance, DW_AT_specification 16; 30 the code,
    // DW_AT_abstract_origin 25 and DW_AT_specification 16 again; 43 an
    // entry whose declaration reference and origin name each other's
    // declaration twice over.
    const std::string decls = declaration(2, 0x2e, false, {{0x03, 0x08}, {0x3c, 0x0c}, {0x3f, 0x0c}}) +
                              declaration(3, 0x2e, false, {{0x47, 0x13}}) +
                              declaration(4, 0x2e, false, {{0x31, 0x13}, {0x47, 0x13}, {0x11, 0x01}}) +
                              declaration(5, 0x2e, false, {{0x31, 0x13}, {0x47, 0x13}});
    Bytes children;
    children.uleb(2).str("Point").u8(1).u8(1);      // 16..24
    children.uleb(3).u32(16);                       // 25..29
    children.uleb(4).u32(25).u32(16).u32(0x2000);   // 30..42
    children.uleb(5).u32(30).u32(25);               // 43..51
    HandUnit u(decls, children.s);
    const testing_support::TraceMark mark(trace());
    for (unsigned int at : {30u, 43u}) {
        DWARF_Entry concrete(u.omr());
        ASSERT_EQ(1, concrete.gatherAt(u.at(at)));
        concrete.merge();
        EXPECT_STREQ("Point", concrete.name) << at;
        EXPECT_EQ(1, concrete.external) << at;
        EXPECT_EQ(0x2000u, concrete.lowPc) << at;
    }
    EXPECT_EQ(std::string::npos, mark.since().find("already merged")) << mark.since();
    // A real cycle is still reported: 25 made to name 30, which names 25.
    const std::string loop = declaration(2, 0x2e, false, {{0x31, 0x13}, {0x11, 0x01}}) +
                             declaration(3, 0x2e, false, {{0x47, 0x13}, {0x03, 0x08}});
    Bytes cycle;
    cycle.uleb(2).u32(25).u32(0x3000);  // 16..24
    cycle.uleb(3).u32(16).str("c");     // 25..31
    HandUnit v(loop, cycle.s);
    const testing_support::TraceMark second(trace());
    DWARF_Entry entry(v.omr());
    ASSERT_EQ(1, entry.gatherAt(v.at(16)));
    entry.merge();
    EXPECT_STREQ("c", entry.name);
    EXPECT_NE(std::string::npos, second.since().find("comes back to an entry already merged")) << second.since();
}

TEST(DwarfEntry, NameTables) {
    EXPECT_STREQ("DW_AT_name", attributeName(DW_AT_name));
    EXPECT_STREQ("DW_AT_descr_list", attributeName(static_cast<DWARF_AT>(0x3d)));
    EXPECT_STREQ("DW_AT_stride", attributeName(static_cast<DWARF_AT>(0x51)));
    EXPECT_STREQ("DW_AT_MIPS_assumed_size", attributeName(static_cast<DWARF_AT>(0x2011)));
    EXPECT_STREQ("Unknown attribute 0x4", attributeName(static_cast<DWARF_AT>(0x04)));
    EXPECT_STREQ("DW_TAG_subprogram", tagName(DW_TAG_subprogram));
    EXPECT_STREQ("DW_TAG_padding", tagName(DW_TAG_padding));
    EXPECT_STREQ("DW_TAG_mutable_type", tagName(static_cast<DWARF_TAG>(0x3e)));
    EXPECT_STREQ("Unknown tag 0x4081", tagName(static_cast<DWARF_TAG>(0x4081)));
    EXPECT_STREQ("Unknown tag 0x9", tagName(static_cast<DWARF_TAG>(0x09)));
    EXPECT_STREQ("DW_LANG_C89", langName(1));
    EXPECT_STREQ("DW_LANG_PLI", langName(0x0f));
    EXPECT_STREQ("Unknown language 0x10", langName(0x10));
    // Unknown codes of two threads do not share a buffer.
    const char* mine = tagName(static_cast<DWARF_TAG>(0x5000));
    std::string theirs;
    std::thread other([&theirs] {
        const char* t = tagName(static_cast<DWARF_TAG>(0x6000));
        tagName(static_cast<DWARF_TAG>(0x7000));
        theirs = t;
    });
    other.join();
    EXPECT_STREQ("Unknown tag 0x5000", mine);
    EXPECT_EQ("Unknown tag 0x7000", theirs);
}

}  // namespace
