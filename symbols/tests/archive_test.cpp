/*
 * Tests IRDR_find_archive_member, which gives the offset of a member's data in an ar archive, or 0
 * when the member is not found. Hand-built archives, read from memory, cover exact offsets, name
 * matching and damaged headers, with the warnings read back from a captured trace. An archive from
 * the fixture directory is then compared with separately extracted members, and searched again in
 * copies cut at many lengths.
 */
#include "symbols/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "symbols/file_access.h"

namespace {

using Bytes = std::vector<unsigned char>;

EncodedString text(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// A file that cannot be opened gives an empty vector, which is why the fixture tests assert that
// what they read is not empty.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An archive held in memory; reads stop at its end as a file's do.
class MemoryArchive : public IRDR_Archive_File {
public:
    explicit MemoryArchive(const Bytes& bytes) : bytes_(bytes) {}
    int read(void* buffer, int offset, int length) override {
        // The negative check comes before the cast, and an offset at or past the end returns here,
        // so the subtraction below cannot wrap. With 10 bytes held, a read of 60 at offset 8
        // yields 2.
        if (offset < 0 || length <= 0 || static_cast<size_t>(offset) >= bytes_.size()) return 0;
        const size_t n = std::min(static_cast<size_t>(length), bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, n);
        return static_cast<int>(n);
    }
    int size() override { return static_cast<int>(bytes_.size()); }

private:
    // An own copy, because some tests pass the bytes of a temporary builder that is gone after the
    // statement.
    Bytes bytes_;
};

// An archive file read through the file object.
class FileArchive : public IRDR_Archive_File {
public:
    explicit FileArchive(const std::string& path) : file_(text(path), -1) { file_.open(); }
    int read(void* buffer, int offset, int length) override {
        // The file object takes the length before the offset, the reverse of this interface. A
        // negative result becomes 0, so a failed read looks like one at the end of the file.
        const int n = file_.read(buffer, length, static_cast<unsigned int>(offset));
        return n < 0 ? 0 : n;
    }
    int size() override { return static_cast<int>(file_.lseek(0, CUL_Api::kFromEnd)); }

private:
    CUL_File file_;
};

// Builds archives member by member.
class ArchiveBuilder {
public:
    ArchiveBuilder& magic() { return raw("!<arch>\n"); }
    // A header with the 16 name bytes and the 10 size bytes given as text
    // (padded with blanks), then data and the padding byte after odd data.
    ArchiveBuilder& member(const std::string& name, const std::string& size, const std::string& data,
                           bool pad = true) {
        // An ar header is 60 bytes of text: the name at 0, the date at 16, the mode at 40, the
        // size at 48 and the end mark at 58. Fields not set here stay blank. Each replace puts in
        // as many bytes as it takes out, so the length stays 60 even when a name or size is
        // clipped to its field.
        std::string header(60, ' ');
        header.replace(0, std::min<size_t>(name.size(), 16), name.substr(0, 16));
        header.replace(16, 1, "0");
        header.replace(40, 3, "644");
        header.replace(48, std::min<size_t>(size.size(), 10), size.substr(0, 10));
        header.replace(58, 2, "`\n");
        raw(header);
        raw(data);
        // Members start at even offsets, so odd data gets a filler byte that the size field does
        // not count.
        if (pad && data.size() % 2 != 0) raw("\n");
        return *this;
    }
    // Writes the true size of the data; the longer overload lets a test state a false one.
    ArchiveBuilder& member(const std::string& name, const std::string& data) {
        return member(name, std::to_string(data.size()), data);
    }
    ArchiveBuilder& raw(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Meant for shortening: 8 + 30 leaves the magic and half of the first header.
    ArchiveBuilder& cut(size_t length) {
        bytes_.resize(length);
        return *this;
    }
    size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The process trace into a file of this program (emptied when the capture
// opens it), read back after a case.
class TraceCapture {
public:
    // Create the capture before the search under test, since the trace goes to this file only once
    // the worker is installed and open.
    TraceCapture() {
        TraceImplementation::instance(worker());
        worker()->open();
    }
    ~TraceCapture() {
        worker()->close();
        TraceImplementation::instance(nullptr);
        std::remove(path().c_str());
    }
    // Closes the worker and does not reopen it, so call this after the last step whose trace
    // matters.
    std::string text_so_far() {
        worker()->close();
        const Bytes b = readFile(path());
        return std::string(b.begin(), b.end());
    }

private:
    static const std::string& path() {
        // The process id keeps test programs running at the same time from sharing a file.
        static const std::string p = "/tmp/archive_trace_" + std::to_string(getpid());
        return p;
    }
    // One per program: the trace may still be reached after the test.
    static TraceWorker* worker() {
        static TraceWorker* const w = new TraceWorker(text(path()));
        return w;
    }
};

// The first name takes 27 characters plus "/\n", so the second starts at 29, hence the member
// "/29" below. The table is 49 bytes long, which makes 49 the first offset outside it.
const std::string kLongNames = "a_rather_long_member_name.o/\nsecond_long_name.o/\n";

TEST(ArchiveMembers, FindsMembersOfWellFormedArchives) {
    ArchiveBuilder basic;
    basic.magic().member("/", "\0\0\0\0").member("//", kLongNames);
    // The next header starts at the current size, so its data starts 60 bytes further on; each
    // expected offset is taken just before its member is added.
    const size_t shortAt = basic.size() + 60;
    basic.member("short.o/", "xyz");  // odd: padded
    const size_t sixteenAt = basic.size() + 60;
    // This name fills all 16 bytes of the field and leaves no room for the closing slash.
    basic.member("exactly16chars.o", "16");
    const size_t longAt = basic.size() + 60;
    basic.member("/0", "long");
    const size_t secondAt = basic.size() + 60;
    basic.member("/29", "second");

    // The name "short" checks that a mere prefix of "short.o" does not match.
    const struct {
        const char* member;
        size_t expected;
    } cases[] = {
        {"short.o", shortAt},
        {"exactly16chars.o", sixteenAt},
        {"a_rather_long_member_name.o", longAt},
        {"second_long_name.o", secondAt},
        {"short", 0},
        {"missing.o", 0},
        {"", 0},
    };
    MemoryArchive archive(basic.bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(IRDR_find_archive_member(archive, text(c.member)), c.expected);
    }
}

TEST(ArchiveMembers, DamagedArchivesAreTracedAndGiveNoMember) {
    const std::string header = "!<arch>\n";
    // Several cases put the damage in front of an intact short.o: the search has to give up there
    // and return 0, not skip ahead to the later member. The first three cases are not damage in
    // this sense and must leave no warning.
    const struct {
        const char* title;
        Bytes bytes;
        const char* member;
        const char* traced;  // part of the warning, null when none is due
    } cases[] = {
        {"not an archive", ArchiveBuilder().raw("!<arch\nshort.o/").bytes(), "short.o", nullptr},
        {"empty file", Bytes(), "short.o", nullptr},
        {"magic only", ArchiveBuilder().magic().bytes(), "short.o", nullptr},
        {"header cut short", ArchiveBuilder().magic().member("short.o/", "abcd").cut(8 + 30).bytes(), "short.o",
         "cut short"},
        {"negative size", ArchiveBuilder().magic().member("short.o/", "-4", "abcd").bytes(), "short.o",
         "bad size field"},
        {"size with other bytes", ArchiveBuilder().magic().member("short.o/", "4x", "abcd").bytes(), "short.o",
         "bad size field"},
        {"empty size field", ArchiveBuilder().magic().member("short.o/", "", "abcd").bytes(), "short.o",
         "bad size field"},
        {"size above the integer range", ArchiveBuilder().magic().member("short.o/", "2147483648", "ab").bytes(),
         "short.o", "bad size field"},
        {"size beyond the end", ArchiveBuilder().magic().member("big.o/", "9999", "abcd").member("short.o/", "x").bytes(),
         "short.o", "beyond the end of the file"},
        {"requested member's data cut", ArchiveBuilder().magic().member("short.o/", "10", "abcde").bytes(), "short.o",
         "beyond the end of the file"},
        {"long-name table larger than the file",
         ArchiveBuilder().magic().member("//", "100000", kLongNames, false).bytes(), "a_rather_long_member_name.o",
         "beyond the end of the file"},
        {"long name without a table", ArchiveBuilder().magic().member("/0", "long").bytes(),
         "a_rather_long_member_name.o", "beyond the long-name table"},
        {"long name beyond the table",
         ArchiveBuilder().magic().member("//", kLongNames).member("/50", "long").bytes(), "second_long_name.o",
         "beyond the long-name table"},
        {"long name at the table's end",
         ArchiveBuilder().magic().member("//", kLongNames).member("/49", "long").bytes(), "second_long_name.o",
         "beyond the long-name table"},
        {"unknown special member", ArchiveBuilder().magic().member("/SYM64/", "abcd").member("short.o/", "x").bytes(),
         "short.o", "unknown special name"},
        {"next header cut short after an odd member",
         ArchiveBuilder().magic().member("odd.o/", "abc").raw("short.o/").bytes(), "short.o", "cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh capture for each case, so a warning from an earlier case cannot satisfy this
        // one.
        TraceCapture trace;
        MemoryArchive archive(c.bytes);
        EXPECT_EQ(IRDR_find_archive_member(archive, text(c.member)), 0u);
        const std::string traced = trace.text_so_far();
        // Where no warning is due, the word "Archive" must not occur in the trace at all.
        if (c.traced != nullptr)
            EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        else
            EXPECT_EQ(traced.find("Archive"), std::string::npos) << traced;
    }
}

// Header names are data: a name full of format directives is traced as text.
TEST(ArchiveMembers, HeaderNamesAreNeverFormats) {
    TraceCapture trace;
    // The size "-1" provokes a warning that quotes the name. If the name were used as a format,
    // its directives would be expanded and the search for the literal text would fail.
    MemoryArchive archive(ArchiveBuilder().magic().member("%s%n%s%n%x/", "-1", "ab").bytes());
    EXPECT_EQ(IRDR_find_archive_member(archive, text("x.o")), 0u);
    EXPECT_NE(trace.text_so_far().find("%s%n%s%n%x/"), std::string::npos);
}

TEST(ArchiveMembers, MembersOfTheCrossArchiverEqualItsOwnExtraction) {
    const std::string dir = std::string(VXR_FIXTURE_DIR) + "/symbols_archive";
    FileArchive archive(dir + "/members.a");
    const char* const members[] = {"ar_a.o", "odd.txt", "ar_sixteen_chr.o", "ar_member_with_a_long_name.o",
                                   "second_long_named_data.txt"};
    const Bytes whole = readFile(dir + "/members.a");
    ASSERT_FALSE(whole.empty());
    for (const char* member : members) {
        SCOPED_TRACE(member);
        const Bytes expected = readFile(dir + "/expected/" + member);
        ASSERT_FALSE(expected.empty());
        const unsigned int offset = IRDR_find_archive_member(archive, text(member));
        // The smallest possible data offset is 68, the 8 magic bytes plus one header. This also
        // keeps the step back to the size field inside the buffer: the field starts 12 bytes
        // before the data and ends 2 before it, ahead of the end mark.
        ASSERT_GE(offset, 68u);
        ASSERT_LE(offset + expected.size(), whole.size());
        // The header's size field covers exactly the member's bytes.
        const std::string sizeField(whole.begin() + offset - 12, whole.begin() + offset - 2);
        // The conversion stops at the blanks that pad the field.
        EXPECT_EQ(std::strtoul(sizeField.c_str(), nullptr, 10), expected.size());
        EXPECT_EQ(Bytes(whole.begin() + offset, whole.begin() + offset + expected.size()), expected);
    }
    // Guards the fixture itself: with an even size here, this member would no longer exercise the
    // filler byte.
    EXPECT_EQ(readFile(dir + "/expected/odd.txt").size() % 2, 1u);
    // A prefix of a long name must not match either.
    EXPECT_EQ(IRDR_find_archive_member(archive, text("ar_member_with_a_long")), 0u);
}

// Every cut of the archiver's archive: a member is found exactly when its
// data lies wholly before the cut, and the search never reads beyond it.
TEST(ArchiveMembers, CutCopiesOfTheCrossArchiversArchive) {
    const std::string dir = std::string(VXR_FIXTURE_DIR) + "/symbols_archive";
    const Bytes whole = readFile(dir + "/members.a");
    ASSERT_FALSE(whole.empty());
    struct Member {
        const char* name;
        unsigned int offset;
        size_t size;
    };
    // Offsets found in the uncut archive serve as the reference for the cut copies.
    std::vector<Member> members;
    {
        MemoryArchive full(whole);
        for (const char* name : {"ar_a.o", "odd.txt", "ar_sixteen_chr.o", "ar_member_with_a_long_name.o",
                                 "second_long_named_data.txt"}) {
            const unsigned int offset = IRDR_find_archive_member(full, text(name));
            ASSERT_NE(offset, 0u) << name;
            members.push_back({name, offset, readFile(dir + "/expected/" + name).size()});
        }
    }
    std::vector<size_t> cuts;
    for (size_t cut = 0; cut < whole.size(); cut += 37) cuts.push_back(cut);
    for (const Member& m : members) {
        // Relative to the data, -60 is the start of the member's header. The cuts thus fall just
        // before, at and just after that start, one byte short of a full header, right after the
        // header, and one byte into the data.
        for (long delta : {-61L, -60L, -59L, -1L, 0L, 1L}) cuts.push_back(m.offset + delta);
        // One byte short of the full data, then exactly complete; for an odd member the second cut
        // drops the filler byte, and the member must still be found.
        cuts.push_back(m.offset + m.size - 1);
        cuts.push_back(m.offset + m.size);
    }
    TraceCapture trace;  // the damaged copies are traced
    for (size_t cut : cuts) {
        // A cut past the end would form an invalid iterator range below.
        if (cut > whole.size()) continue;
        MemoryArchive copy(Bytes(whole.begin(), whole.begin() + cut));
        for (const Member& m : members) {
            // A member of 10 bytes at offset 68 is expected from a cut at 78 on, but not at 77.
            const unsigned int expected = m.offset + m.size <= cut ? m.offset : 0;
            EXPECT_EQ(IRDR_find_archive_member(copy, text(m.name)), expected) << m.name << " cut at " << cut;
        }
    }
}

}  // namespace
