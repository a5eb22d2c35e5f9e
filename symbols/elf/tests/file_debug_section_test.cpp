/*
 * Checks how a debug section reads its bytes from a module: which window it holds after a read,
 * how many bytes it copies, and how callers share the whole buffer. Each test writes a temporary
 * file with a known byte pattern, opens a module over it and builds sections on that module.
 * Section reads that reach the module pass through an override that counts them, so a test can
 * tell bytes served from memory from bytes fetched again. Sizes and offsets beyond the file or
 * near the integer limits are covered too.
 */
#include "symbols/elf/file_debug_section.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "symbols/linux_module.h"

namespace {

// A module over a temporary file of n bytes (byte i is i * 7 mod 251) that
// counts its buffer reads.
class CountingModule : public LINUX_Module {
public:
    explicit CountingModule(const std::string& path) : LINUX_Module(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), -1) {}
    char* __create_buffer(int offset, int length, int& got) const override {
        // Counted before the real read is made, so an attempt that fails is counted as well. The
        // counters are mutable because this override is const.
        ++reads;
        lastLength = length;
        return LINUX_Module::__create_buffer(offset, length, got);
    }
    mutable int reads = 0;
    mutable int lastLength = 0;
};

// Lets unique_ptr give the module up through destroy(), the counterpart of the clone() in
// SectionFile, instead of deleting it directly.
struct Destroy {
    void operator()(CountingModule* m) const { m->destroy(); }
};

// 251 is prime, so the pattern repeats only every 251 bytes. A window misplaced by 4096 bytes
// shows up, since 4096 mod 251 is 80 and the bytes differ.
unsigned char byteAt(unsigned int i) { return static_cast<unsigned char>(i * 7 % 251); }

class SectionFile {
public:
    explicit SectionFile(unsigned int size) {
        char templ[] = "/tmp/debug_section_XXXXXX";
        const int fd = mkstemp(templ);
        path_ = templ;
        std::vector<unsigned char> bytes(size);
        for (unsigned int i = 0; i < size; ++i) bytes[i] = byteAt(i);
        // A short write would make every later expectation meaningless, so the process stops here.
        // A failed mkstemp ends here too when size is not 0, because writing to descriptor -1
        // fails.
        if (size != 0 && write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
        close(fd);
        module_.reset(new CountingModule(path_));
        module_->clone();
    }
    ~SectionFile() {
        // The module goes before its file is removed; left to the member destructors, it would
        // outlive the file.
        module_.reset();
        std::remove(path_.c_str());
    }
    CountingModule& module() { return *module_; }

private:
    std::string path_;
    std::unique_ptr<CountingModule, Destroy> module_;
};

struct WindowCase {
    const char* what;
    unsigned int sectionOffset;
    unsigned int sectionSize;
    unsigned int offset;
    unsigned int length;
    unsigned int copied;
    // Counted from the section's start, not the file's: the case with sectionOffset 1000 still
    // expects 20000.
    unsigned int heldStart;
    unsigned int heldLength;
};

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, HoldTheWindowAndCopyTheBytes) {
    const WindowCase& c = GetParam();
    // The file ends exactly where the section does, so the section's own size is what cuts these
    // reads.
    SectionFile file(c.sectionOffset + c.sectionSize);
    File_Debug_Section section(file.module(), c.sectionOffset, c.sectionSize);
    // One byte more than requested, all preset to 0xEE, so that the byte just after the copied
    // ones can be checked as untouched.
    std::vector<unsigned char> out(c.length + 1, 0xEE);
    EXPECT_EQ(c.copied, section.read(c.offset, c.length, out.data()));
    for (unsigned int i = 0; i < c.copied; ++i) ASSERT_EQ(byteAt(c.sectionOffset + c.offset + i), out[i]) << i;
    EXPECT_EQ(0xEE, out[c.copied]);
    EXPECT_EQ(c.heldStart, section.bufferStart());
    EXPECT_EQ(c.heldLength, section.bufferLength());
}

// The held window depends on the request. 16 bytes at 20000 hold 4096 bytes from there; at 98000
// the last 8192 bytes are held, starting at 100000 - 8192 = 91808. Reads of 5000 and 9000 bytes
// hold just themselves, and sections of 100 and 8192 bytes are held whole.
INSTANTIATE_TEST_SUITE_P(
    DebugSection, Windows,
    ::testing::Values(
        WindowCase{"small section read whole", 0, 100, 0, 4, 4, 0, 100},
        WindowCase{"small window past the offset", 0, 100000, 20000, 16, 16, 20000, 4096},
        WindowCase{"last 8 KiB near the end", 0, 100000, 98000, 16, 16, 91808, 8192},
        WindowCase{"read across the end is cut", 0, 100000, 99990, 100, 10, 91808, 8192},
        WindowCase{"read at the end copies nothing", 0, 100000, 100000, 1, 0, 0, 0},
        WindowCase{"a long read is its own window", 0, 100000, 1000, 9000, 9000, 1000, 9000},
        WindowCase{"a mid-sized read is its own window", 0, 100000, 1000, 5000, 5000, 1000, 5000},
        WindowCase{"a section at a file offset", 1000, 100000, 20000, 16, 16, 20000, 4096},
        WindowCase{"exactly 8 KiB read whole", 0, 8192, 8000, 10, 10, 0, 8192}),
    [](const ::testing::TestParamInfo<WindowCase>& i) { return "case" + std::to_string(i.index); });

TEST(DebugSection, ReadInsideTheHeldWindowReadsNoMore) {
    SectionFile file(100);
    File_Debug_Section section(file.module(), 0, 100);
    unsigned char out[16];
    EXPECT_EQ(4u, section.read(0, 4, out));
    // Taken after the first read, which already holds all 100 bytes, so bytes 50 to 59 must come
    // without another module read.
    const int reads = file.module().reads;
    EXPECT_EQ(10u, section.read(50, 10, out));
    EXPECT_EQ(reads, file.module().reads);
    EXPECT_EQ(byteAt(50), out[0]);
}

// Each get_section_buffer adds a user and each free_section_buffer takes one away; the bytes are
// dropped when the last user gives them back.
TEST(DebugSection, WholeBufferIsSharedByUseCount) {
    SectionFile file(100000);
    File_Debug_Section section(file.module(), 0, 100000);
    const unsigned char* a = section.get_section_buffer();
    const unsigned char* b = section.get_section_buffer();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(2, section.useCount());
    EXPECT_EQ(1, file.module().reads);
    // While held, a read near the end comes from the whole buffer.
    unsigned char out[100];
    EXPECT_EQ(10u, section.read(99990, 100, out));
    EXPECT_EQ(byteAt(99990), out[0]);
    EXPECT_EQ(1, file.module().reads);
    EXPECT_TRUE(section.section_buffer_exists());
    section.free_section_buffer();
    EXPECT_TRUE(section.section_buffer_exists());
    section.free_section_buffer();
    EXPECT_FALSE(section.section_buffer_exists());
    EXPECT_EQ(0u, section.bufferLength());
    // A further give-back does not go below 0.
    section.free_section_buffer();
    EXPECT_EQ(0, section.useCount());
}

TEST(DebugSection, WholeBufferReplacesAWindow) {
    SectionFile file(100000);
    File_Debug_Section section(file.module(), 0, 100000);
    unsigned char out[16];
    section.read(20000, 16, out);
    unsigned int size = 0;
    ASSERT_NE(nullptr, section.get_section_buffer(size));
    EXPECT_EQ(100000u, size);
    EXPECT_EQ(0u, section.bufferStart());
}

// The short-file rule: a section that claims more than the file holds.
TEST(DebugSection, ShortFileGivesWhatExistsAndNeverTheClaimedSize) {
    SectionFile file(1000);
    File_Debug_Section section(file.module(), 200, 0x7FFFFFF0u);
    // This overload has no way to report a shorter length, so it returns null and adds no user.
    // The overload with a size argument hands out the 1000 - 200 = 800 bytes that exist.
    EXPECT_EQ(nullptr, section.get_section_buffer());
    EXPECT_EQ(0, section.useCount());
    EXPECT_LE(file.module().lastLength, 800);
    unsigned int size = 0;
    const unsigned char* bytes = section.get_section_buffer(size);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(800u, size);
    EXPECT_EQ(byteAt(200), bytes[0]);
    EXPECT_EQ(1, section.useCount());
    // Held with a user: window reads copy only what the held bytes cover.
    unsigned char out[16];
    EXPECT_EQ(16u, section.read(10, 16, out));
    // Offset 5000 lies within the claimed size but past the 800 held bytes, so nothing is copied.
    EXPECT_EQ(0u, section.read(5000, 16, out));
    section.free_section_buffer();
    EXPECT_EQ(0u, section.bufferLength());
}

TEST(DebugSection, OffsetsPastTheFileOrNearTheTopReadNothing) {
    SectionFile file(1000);
    unsigned char out[16];
    File_Debug_Section beyond(file.module(), 5000, 100);
    EXPECT_EQ(0u, beyond.read(0, 16, out));
    // Starts at 1 so that the check for 0 proves the call wrote it.
    unsigned int size = 1;
    EXPECT_EQ(nullptr, beyond.get_section_buffer(size));
    EXPECT_EQ(0u, size);
    // In 32 bits, 0xFFFFFFF0 + 0xFFFFFFF0 wraps to 0xFFFFFFE0, so these values would expose bounds
    // checks that rely on a plain sum.
    File_Debug_Section top(file.module(), 0xFFFFFFF0u, 0xFFFFFFFFu);
    EXPECT_EQ(0u, top.read(0xFFFFFFF0u, 0xFFFFFFFFu, out));
    EXPECT_EQ(nullptr, top.get_section_buffer());
    File_Debug_Section whole(file.module(), 0, 1000);
    EXPECT_EQ(0u, whole.read(0xFFFFFFFFu, 0xFFFFFFFFu, out));
    // 990 + 0xFFFFFFFF wraps to 989 in 32 bits, yet the read must still give the 10 bytes left
    // before the end.
    EXPECT_EQ(10u, whole.read(990, 0xFFFFFFFFu, out));
}

// The readable size is the header's size cut at the file's end, settled
// once: a cut section is never read whole, and its held bytes are read once
// however often they are asked for.
TEST(DebugSection, ReadableSizeIsSettledAgainstTheFileOnce) {
    SectionFile file(1000);
    const struct {
        const char* what;
        // 64-bit, so that a cut to 32 bits would show: size 0x100000010 would become 16 and be
        // readable in full, and offset 0x100000000 would become 0, inside the file.
        unsigned long long offset, size, readable;
    } cases[] = {
        {"inside", 100, 200, 200},
        {"to the end", 100, 900, 900},
        {"past the end", 100, 901, 900},
        {"size with high bits", 100, 0x100000010ull, 900},
        {"size with all bits", 100, ~0ull, 900},
        {"at the end", 1000, 10, 0},
        {"outside", 5000, 10, 0},
        {"offset with high bits", 0x100000000ull, 10, 0},
        {"empty", 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        File_Debug_Section section(file.module(), Unsigned_Bits(c.offset), Unsigned_Bits(c.size));
        EXPECT_EQ(c.readable, section.readable_size());
        const bool whole = c.readable == c.size;
        const int before = file.module().reads;
        const unsigned char* all = section.get_section_buffer();
        // An empty section counts as whole whether its pointer is null or not, hence the separate
        // test for size 0.
        EXPECT_EQ(whole, all != nullptr || c.size == 0);
        if (all != nullptr || c.size == 0) section.free_section_buffer();
        if (!whole) EXPECT_EQ(before, file.module().reads);  // not even tried
        unsigned int size = 1;
        const unsigned char* first = section.get_section_buffer(size);
        EXPECT_EQ(c.readable, size);
        if (first != nullptr) EXPECT_EQ(byteAt(static_cast<unsigned>(c.offset)), first[0]);
        const int reads = file.module().reads;
        const unsigned char* second = section.get_section_buffer(size);
        EXPECT_EQ(first, second);
        EXPECT_EQ(reads, file.module().reads);
        if (first != nullptr) {
            // Two give-backs match the two successful calls above, so the section ends the pass
            // without users.
            section.free_section_buffer();
            section.free_section_buffer();
        }
    }
}

// A subsection's offset is relative to its parent: 490 in a section at 100 gives file offset 590,
// with 500 - 490 = 10 bytes left. Starting at the parent's end gives null. The caller owns the
// result.
TEST(DebugSection, SubsectionIsCutAtTheEnd) {
    SectionFile file(1000);
    File_Debug_Section section(file.module(), 100, 500);
    std::unique_ptr<File_Debug_Section> tail(section.create_subsection(490, 100));
    ASSERT_NE(nullptr, tail);
    EXPECT_EQ(590u, tail->section_offset().value());
    EXPECT_EQ(10u, tail->section_size().value());
    EXPECT_EQ(nullptr, section.create_subsection(500, 1));
    // 1 + ~0ull wraps to 0, so the size has to be cut against the 499 bytes that remain.
    std::unique_ptr<File_Debug_Section> huge(section.create_subsection(1, ~0ull));
    ASSERT_NE(nullptr, huge);
    EXPECT_EQ(499u, huge->section_size().value());
}

// With size 0 there is nothing to fetch, so the buffer exists from the start and the module is
// never read.
TEST(DebugSection, EmptySectionCountsAsHeld) {
    SectionFile file(10);
    File_Debug_Section section(file.module(), 0, 0);
    EXPECT_TRUE(section.section_buffer_exists());
    unsigned char out[4];
    EXPECT_EQ(0u, section.read(0, 4, out));
    EXPECT_EQ(0, file.module().reads);
}

}  // namespace
