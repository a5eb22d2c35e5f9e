// Hand-made DWARF units for the symbol-tree tests: TreeUnit writes a
// unit's abbreviations and entries (with references to its own entries) and
// a line program, and treeImage puts them into the blank executable's debug
// sections, whose code and data have link-time addresses.
#ifndef SYMBOLS_DWARF_TESTS_TREE_IMAGE_H
#define SYMBOLS_DWARF_TESTS_TREE_IMAGE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/dwarf_test_image.h"
#include "symbols/dwarf/tests/line_program_builder.h"

namespace tree_test {

// Attribute and form codes of the hand-made declarations.
enum : unsigned {
    kName = 0x03, kByteSize = 0x0b, kStmtList = 0x10, kLowPc = 0x11, kHighPc = 0x12, kLanguage = 0x13,
    kConstValue = 0x1c, kInline = 0x20, kAbstractOrigin = 0x31, kArtificial = 0x34, kDeclaration = 0x3c,
    kEncoding = 0x3e, kExternal = 0x3f, kFrameBase = 0x40, kDeclarationRef = 0x47, kType = 0x49, kLocation = 0x02,
    kSibling = 0x01, kLinkageName = 0x2007
};
enum : unsigned { kAddr = 0x01, kData1 = 0x0b, kData4 = 0x06, kString = 0x08, kFlag = 0x0c, kBlock1 = 0x0a, kRef4 = 0x13 };

// One declaration: tag, children, (attribute, form) pairs.
struct Declaration {
    unsigned tag;
    bool children;
    std::vector<std::pair<unsigned, unsigned>> pairs;
};

// A unit's abbreviations and entries. Entries are written in order; a
// reference to an entry not written yet is patched when the unit ends.
class TreeUnit {
public:
    // Declares an abbreviation; answers its code.
    unsigned declare(const Declaration& d) {
        declarations_.push_back(d);
        abbrev_.uleb(declarations_.size()).uleb(d.tag).u8(d.children ? 1 : 0);
        for (const auto& p : d.pairs) abbrev_.uleb(p.first).uleb(p.second);
        abbrev_.uleb(0).uleb(0);
        return static_cast<unsigned>(declarations_.size());
    }
    // Starts an entry of code, called label; its values follow.
    TreeUnit& entry(unsigned code, const std::string& label = "") {
        if (!label.empty()) labels_[label] = offset();
        info_.uleb(code);
        return *this;
    }
    TreeUnit& str(const std::string& s) { info_.str(s); return *this; }
    TreeUnit& u8(unsigned v) { info_.u8(v); return *this; }
    TreeUnit& u32(unsigned long long v) { info_.u32(v); return *this; }
    TreeUnit& block(const std::string& bytes) { info_.u8(static_cast<unsigned>(bytes.size())).bytes(bytes); return *this; }
    // A ref4 to a labelled entry.
    TreeUnit& ref(const std::string& label) {
        patches_.emplace_back(info_.size(), label);
        info_.u32(0);
        return *this;
    }
    // The null entry closing a list.
    TreeUnit& end() { info_.u8(0); return *this; }
    // The unit offset of the next byte (the 11-byte header included).
    unsigned offset() const { return static_cast<unsigned>(11 + info_.size()); }
    unsigned at(const std::string& label) const { return labels_.at(label); }

    std::string abbrevBytes() const { return abbrev_.s + std::string(1, '\0'); }
    std::string infoBytes() {
        for (const auto& p : patches_) {
            unsigned char b[4];
            target_bytes::writeUnsigned(b, 4, labels_.at(p.second));
            info_.s.replace(p.first, 4, reinterpret_cast<char*>(b), 4);
        }
        return dwarf_test::unit32(info_.s);
    }

private:
    std::vector<Declaration> declarations_;
    dwarf_test::Bytes abbrev_;
    dwarf_test::Bytes info_;
    std::map<std::string, unsigned> labels_;
    std::vector<std::pair<size_t, std::string>> patches_;
};

// The blank executable's addresses.
struct BlankImage {
    ElfImage image = ElfImage::load(dwarf_test::fixture("dwarf_tree_blank"));
    unsigned long long text() const { return image.sectionAddress(image.find(".text")); }
    unsigned long long data() const { return image.sectionAddress(image.find(".data")); }
    unsigned int textId() const { return image.find(".text"); }
    unsigned int dataId() const { return image.find(".data"); }

    // The image with the sections' leading bytes replaced and their sizes set.
    std::string with(const std::string& abbrev, const std::string& info, const std::string& line) {
        ElfImage copy = image;
        const std::pair<const char*, const std::string*> sections[] = {
            {".debug_abbrev", &abbrev}, {".debug_info", &info}, {".debug_line", &line}};
        for (const auto& section : sections) {
            const unsigned int s = copy.find(section.first);
            EXPECT_NE(0u, s) << section.first;
            EXPECT_LE(section.second->size(), copy.sectionSize(s));
            std::memcpy(copy.at(static_cast<size_t>(copy.sectionOffset(s))), section.second->data(),
                        section.second->size());
            copy.setWord(copy.sizeAt(s), copy.addressSize(), section.second->size());
        }
        return copy.bytes;
    }
};

// Big-endian address bytes of a DW_OP_addr block.
inline std::string addrBlock(unsigned long long a) {
    unsigned char b[5] = {0x03};
    target_bytes::writeUnsigned(b + 1, 4, a);
    return std::string(reinterpret_cast<char*>(b), 5);
}

}  // namespace tree_test

#endif
