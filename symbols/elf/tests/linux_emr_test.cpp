// The Linux reader over fixture images and damaged copies of them: the walk
// of the ".debug_info" unit headers, ".debug_str" references, the r_debug
// word of ".dynamic", the export mask, and the Linux module's reader. The
// damaged sections are read from buffers of exactly their size, so the host
// build's ASan sees any read past them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/linux_module.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

std::string fixture(const char* name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// A Linux reader over an image in memory.
class Reader {
public:
    explicit Reader(const std::string& bytes) : module_(new Memory_Module("/tmp/linux_emr_test_image", bytes)) {
        module_->clone();
        reader_ = new (*module_) LINUX_EMR(*module_, 0);
    }
    ~Reader() {
        delete reader_;
        module_->destroy();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    LINUX_EMR& operator*() const { return *reader_; }
    LINUX_EMR* operator->() const { return reader_; }

private:
    Memory_Module* module_;
    LINUX_EMR* reader_;
};

// The image with the contents of section s replaced by bytes (no longer
// than the section was) and its size set to theirs.
ElfImage withSection(const char* fixtureName, const char* section, const std::string& bytes) {
    ElfImage image = ElfImage::load(fixture(fixtureName));
    const unsigned int s = image.find(section);
    EXPECT_NE(0u, s) << section;
    EXPECT_LE(bytes.size(), image.sectionSize(s));
    std::memcpy(image.at(static_cast<size_t>(image.sectionOffset(s))), bytes.data(), bytes.size());
    image.setWord(image.sizeAt(s), image.addressSize(), bytes.size());
    return image;
}

std::string word32(unsigned long long v) {
    unsigned char b[4];
    target_bytes::writeUnsigned(b, 4, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

std::string word64(unsigned long long v) { return word32(v >> 32) + word32(v & 0xFFFFFFFFull); }

std::string unit32(unsigned int length) { return word32(length) + std::string(length, '\x01'); }

using Spans = std::vector<std::pair<unsigned long long, unsigned long long>>;

Spans spansOf(const LINUX_EMR& reader) {
    Spans spans;
    for (const LINUX_EMR::Unit_Span& s : reader.unitSpans()) spans.emplace_back(s.offset, s.size);
    return spans;
}

TEST(LinuxReaderUnitWalk, HeadersWellFormedAndDamaged) {
    struct Case {
        const char* what;
        std::string bytes;
        Spans spans;
    };
    const std::string header64 = word32(0xFFFFFFFF);
    const Case cases[] = {
        {"two 32-bit units", unit32(8) + unit32(4), {{0, 12}, {12, 8}}},
        {"a 64-bit unit between 32-bit ones", unit32(2) + header64 + word64(16) + std::string(16, 'x') + unit32(1),
         {{0, 6}, {6, 28}, {34, 5}}},
        {"a unit of no length is passed over", unit32(0) + unit32(3), {{4, 7}}},
        {"a length past the end", unit32(4) + word32(9) + std::string(8, 'x'), {{0, 8}}},
        {"a length that wraps", unit32(4) + word32(0xFFFFFFF0) + std::string(8, 'x'), {{0, 8}}},
        {"a 64-bit length with a high word", unit32(1) + header64 + word64(0x100000004ull) + std::string(8, 'x'),
         {{0, 5}}},
        {"a 64-bit length that wraps", header64 + word64(0xFFFFFFFFFFFFFFF8ull) + std::string(8, 'x'), {}},
        {"a 64-bit header cut short", unit32(2) + header64 + word32(0), {{0, 6}}},
        {"a length word cut short", unit32(2) + std::string(3, '\0'), {{0, 6}}},
        {"an empty section", "", {}},
    };
    for (const Case& c : cases) {
        for (const char* image : {"elf_c32", "elf_c64"}) {
            SCOPED_TRACE(std::string(c.what) + " in " + image);
            Reader reader(withSection(image, ".debug_info", c.bytes).bytes);
            EXPECT_EQ(1, reader->__has_debug_information());
            reader->debug_compiled_units();
            EXPECT_EQ(c.spans, spansOf(*reader));
            // The walk runs once.
            reader->create_compiled_units();
            EXPECT_EQ(c.spans.size(), reader->unitSpans().size());
            // No unit is made from a span, so the code is all gap units.
            for (const RDR_Compiled_Unit* u : reader->compiled_units()) EXPECT_EQ(0, u->has_debug_information());
        }
    }
}

TEST(LinuxReaderUnitWalk, NoDebugInformation) {
    Reader reader(ElfImage::load(fixture("elf_nodebug32")).bytes);
    EXPECT_EQ(0, reader->__has_debug_information());
    EXPECT_EQ(0u, reader->debug_compiled_units().count());
    EXPECT_TRUE(reader->unitSpans().empty());
    EXPECT_GT(reader->compiled_units().count(), 0u);
    // No unit has a reader: the tags are built from none, once.
    EXPECT_EQ(nullptr, reader->globalDataSymbols());
    EXPECT_EQ(nullptr, reader->dwarf_UnwindRules());
}

TEST(LinuxReaderDebugStrings, References) {
    const std::string strings = std::string("first\0second\0", 13) + "unended";
    Reader reader(withSection("elf_c32", ".debug_str", strings).bytes);
    struct Case {
        unsigned int offset;
        const char* text;
    } cases[] = {
        {0, "first"}, {3, "st"}, {5, ""}, {6, "second"}, {13, "BadDebugInfo"}, {19, "BadDebugInfo"},
        {20, "BadDebugInfo"}, {0xFFFFFFFF, "BadDebugInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_STREQ(c.text, reader->__readDebugString(c.offset));
    }
    EXPECT_EQ(LINUX_EMR::kBadDebugInfo, reader->__readDebugString(static_cast<unsigned int>(strings.size())));

    Reader none(ElfImage::load(fixture("elf_nodebug32")).bytes);
    EXPECT_STREQ("BadDebugInfo", none->__readDebugString(0));

    // A section that the file holds only in part is read as far as the file
    // goes, and listed as cut.
    ElfImage cut = ElfImage::load(fixture("elf_c32"));
    const unsigned int s = cut.find(".debug_str");
    cut.setWord(cut.offsetAt(s), cut.addressSize(), cut.bytes.size() - 2);
    cut.bytes[cut.bytes.size() - 2] = 'x';
    cut.bytes[cut.bytes.size() - 1] = 0;
    Reader partial(cut.bytes);
    EXPECT_STREQ("x", partial->__readDebugString(0));
    EXPECT_STREQ("BadDebugInfo", partial->__readDebugString(2));
    const std::vector<std::string> unread = partial->unread_information();
    ASSERT_EQ(1u, unread.size());
    EXPECT_NE(std::string::npos, unread[0].find("section .debug_str: it is cut by the end of the file (0x2 of 0x"));
}

// A 64-bit size with high bits set: the strings are indexed within the
// bytes the file holds (the size's low word is no bound), and the section
// is read once, however many strings are asked for.
TEST(LinuxReaderDebugStrings, SizeWithHighBitsIsBoundByTheFile) {
    ElfImage image = ElfImage::load(fixture("elf_c64"));
    const unsigned int s = image.find(".debug_str");
    ASSERT_NE(0u, s);
    const unsigned long long offset = image.word(image.offsetAt(s), 8);
    const unsigned long long size = image.word(image.sizeAt(s), 8);
    const std::string first(reinterpret_cast<const char*>(image.at(offset)));
    ASSERT_LT(first.size() + 1, size);
    for (unsigned long long bad : {0x100000000ull | 4, 0xFFFFFFFF00000000ull | (size / 2), 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(bad);
        image.setWord(image.sizeAt(s), 8, bad);
        Reader reader(image.bytes);
        const char* a = reader->__readDebugString(0);
        const char* b = reader->__readDebugString(static_cast<unsigned>(first.size() + 1));
        EXPECT_EQ(first, a);
        EXPECT_EQ(a + first.size() + 1, b);  // one buffer for both
        const unsigned long long held = image.bytes.size() - offset;
        EXPECT_STREQ("BadDebugInfo", reader->__readDebugString(static_cast<unsigned>(held)));
        const std::vector<std::string> unread = reader->unread_information();
        ASSERT_EQ(1u, unread.size());
        EXPECT_NE(std::string::npos, unread[0].find("section .debug_str: it is cut by the end of the file"));
    }
}

// The r_debug word: the ".dynamic" address plus the DT_DEBUG entry's value
// offset; 0 without one.
TEST(LinuxReaderDynamic, DebugEntryWalk) {
    struct Case {
        const char* what;
        std::vector<unsigned long long> tags;  // whole entries
        unsigned int partial;                  // bytes of one more entry
        int debugAt;                           // entry of DT_DEBUG, -1 none
    };
    const Case cases[] = {
        {"DT_DEBUG third", {1, 12, 21, 0}, 0, 2},
        {"DT_DEBUG first of two", {21, 21, 0}, 0, 0},
        {"DT_DEBUG after DT_NULL", {1, 0, 21}, 0, -1},
        {"no DT_NULL and no DT_DEBUG", {1, 12, 13}, 0, -1},
        {"DT_DEBUG in a partial last entry (tag only)", {1, 12}, 1, -1},
        {"a partial entry of a few bytes", {1}, 3, -1},
        {"an empty section", {}, 0, -1},
    };
    for (const char* image : {"elf_c32", "elf_c64"}) {
        const ElfImage original = ElfImage::load(fixture(image));
        const unsigned int half = original.addressSize();
        const unsigned long long address = original.sectionAddress(original.find(".dynamic"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + image);
            std::string bytes;
            for (unsigned long long tag : c.tags)
                bytes += half == 8 ? word64(tag) + word64(7) : word32(tag) + word32(7);
            if (c.partial == 1) bytes += half == 8 ? word64(21) : word32(21);
            else bytes += std::string(c.partial, '\0');
            Reader reader(withSection(image, ".dynamic", bytes).bytes);
            const unsigned long long expected = c.debugAt < 0 ? 0 : address + 2ull * half * c.debugAt + half;
            EXPECT_EQ(expected, reader->get_r_debug_pointer());
        }
    }
    // A shared library has none, whatever its ".dynamic" holds.
    Reader library(ElfImage::load(fixture("elf_cxx32.so")).bytes);
    EXPECT_EQ(0u, library->get_r_debug_pointer());
    EXPECT_EQ(1, library->is_shared_library());
}

TEST(LinuxReaderExports, MaskOnlyGlobalAndWeak) {
    Reader reader(ElfImage::load(fixture("elf_c32")).bytes);
    unsigned char mask[16];
    std::memset(mask, 0xAA, sizeof mask);
    reader->initializeExportMask(mask);
    for (unsigned int binding = 0; binding < 16; ++binding) {
        SCOPED_TRACE(binding);
        EXPECT_EQ(binding == 1 || binding == 2 ? 15 : 0, mask[binding]);
    }
}

// The Linux module makes its reader once, keeps it and deletes it with
// itself; answers about debug information, no-step and the (missing) time
// stamp come through it.
TEST(LinuxModuleReader, MadeOnceAndAnswers) {
    struct Case {
        const char* file;
        bool reader;
        bool debug;
        bool nostep;
    } cases[] = {
        {"elf_c32", true, true, false},       {"elf_cxx32.so", true, true, false},
        {"elf_nodebug32", true, false, false}, {"linux_nodebug_lib32.so", true, false, true},
        {"linux_stripped_lib64.so", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file);
        LINUX_Module* module = new LINUX_Module(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), -1);
        module->clone();
        RDR_Executable_Module_Reader* reader = module->executable_module_reader();
        ASSERT_EQ(c.reader, reader != nullptr);
        EXPECT_NE(nullptr, dynamic_cast<LINUX_EMR*>(reader));
        EXPECT_EQ(reader, module->executable_module_reader());
        EXPECT_EQ(c.debug, module->has_debug_information());
        EXPECT_EQ(c.nostep, module->is_nostep_module());
        // An ELF image carries no time.
        EXPECT_EQ(nullptr, module->time_date_stamp());
        module->destroy();
    }
    const std::string text = std::string(VXR_SOURCE_DIR) + "/symbols/elf/tests/fixtures/linux_dot.c";
    LINUX_Module* other = new LINUX_Module(CUL_File_Name(EncodedString(text.c_str(), EncodedString::kUTF8)), -1);
    other->clone();
    EXPECT_EQ(nullptr, other->executable_module_reader());
    EXPECT_FALSE(other->has_debug_information());
    EXPECT_EQ(nullptr, other->time_date_stamp());
    other->destroy();
}

}  // namespace
