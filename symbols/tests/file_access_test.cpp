/*
 * Exercises CUL_File on a real 300-byte file that a fixture writes into a fresh temporary
 * directory before a test and removes afterwards. The bytes follow a fixed pattern, so the tests
 * compare what a read delivers with the slice of data_ that belongs at that offset. They cover
 * reads at given offsets and at the current position, the results for closed, missing or already
 * open files, ownership of a descriptor passed in, and the search for a name along a path of
 * directories.
 */
#include "symbols/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Byte i is (i * 7 + 3) mod 256: byte 0 is 3, byte 10 is 73, and byte 256 is 3 again. As 7 is odd,
// values repeat only after 256 bytes, so a read that is off by a few bytes shows in the
// comparison.
std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char templ[] = "/tmp/file_access_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        data_ = pattern(300);
        path_ = dir_ + "/data.bin";
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(data_.data(), 1, data_.size(), f), data_.size());
        // fwrite may have filled just the stdio buffer; closing flushes it, so the CUL_File under
        // test finds all 300 bytes on disk.
        std::fclose(f);
    }
    void TearDown() override {
        // rmdir takes away empty directories only, so the file has to go first.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    EncodedString text(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

    std::string dir_;
    std::string path_;
    std::vector<unsigned char> data_;
};

// A pipe cannot seek, so a read through one succeeds only when the file
// object issues no seek for it.
TEST_F(FileAccessTest, ConsecutiveReadsIssueNoSeek) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The 300 bytes fit into the pipe's buffer, so the write returns although nobody is reading
    // yet.
    ASSERT_EQ(write(fds[1], data_.data(), data_.size()), static_cast<ssize_t>(data_.size()));
    // Opening /proc/self/fd/N gives a new descriptor on the same pipe, so the file object reads
    // the bytes written above.
    CUL_File file(text("/proc/self/fd/" + std::to_string(fds[0])), -1);
    ASSERT_EQ(file.open(), 1);
    unsigned char buffer[100];
    ASSERT_EQ(file.read(buffer, 100, 0), 100);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 100),
              std::vector<unsigned char>(data_.begin(), data_.begin() + 100));
    // Offset 100 is where the first read stopped, so the object has to notice that it is already
    // there; a seek on the pipe would fail and the read with it.
    ASSERT_EQ(file.read(buffer, 100, 100), 100);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 100),
              std::vector<unsigned char>(data_.begin() + 100, data_.begin() + 200));
    // Going back needs a seek, which the pipe refuses.
    EXPECT_EQ(file.read(buffer, 100, 50), -1);
    // This ends the descriptor the object opened for itself; the two ends of the pipe are separate
    // and are closed below.
    file.close();
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(FileAccessTest, ReadsAtOffsetsAndAtTheCurrentPosition) {
    struct Step {
        unsigned int offset;
        int length;
        int expectedCount;
        size_t expectedStart;  // where the bytes read begin in the file
    };
    // The steps run in order on one open file, and each kCurrentPosition step depends on the one
    // before: after {50, 10} the position is 60, so the next read delivers bytes 60 to 69.
    const Step steps[] = {
        {0, 100, 100, 0},
        {CUL_File::kCurrentPosition, 20, 20, 100},  // goes on after the last read
        {50, 10, 10, 50},                           // back: seeks
        {CUL_File::kCurrentPosition, 10, 10, 60},
        {290, 100, 10, 290},  // short at the end of the file
        {CUL_File::kCurrentPosition, 10, 0, 300},
        {1000, 10, 0, 0},  // beyond the end
    };
    CUL_File file(text(path_), -1);
    ASSERT_EQ(file.open(), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        std::vector<unsigned char> buffer(step.length);
        ASSERT_EQ(file.read(buffer.data(), step.length, step.offset), step.expectedCount);
        // Cut to the expected count, so that the unread tail of a short read is not compared. For
        // the step beyond the end expectedStart is 0, because data_.begin() + 1000 would lie
        // outside the vector.
        buffer.resize(step.expectedCount);
        EXPECT_EQ(buffer, std::vector<unsigned char>(data_.begin() + step.expectedStart,
                                                     data_.begin() + step.expectedStart + step.expectedCount));
    }
    // Seeking 0 bytes from the end returns the file's size, wherever the last read left the
    // position.
    EXPECT_EQ(file.lseek(0, CUL_Api::kFromEnd), 300);
}

TEST_F(FileAccessTest, ReadIntoByteString) {
    CUL_File file(text(path_), -1);
    ASSERT_EQ(file.open(), 1);
    ByteString bytes;
    // 292 + 8 = 300, so this read stops exactly at the end of the file and the next one finds
    // nothing left.
    ASSERT_EQ(file.read(bytes, 8, 292), 8);
    ASSERT_EQ(bytes.length(), 8u);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<const unsigned char*>(bytes),
                                         static_cast<const unsigned char*>(bytes) + 8),
              std::vector<unsigned char>(data_.begin() + 292, data_.end()));
    // At the end nothing comes and the string is made empty.
    EXPECT_EQ(file.read(bytes, 8, CUL_File::kCurrentPosition), 0);
    EXPECT_EQ(bytes.length(), 0u);
    ByteString kept(reinterpret_cast<const unsigned char*>("keep"), 4);
    // A refused length differs from the end of the file: the result is -1 and the string keeps its
    // 4 bytes.
    EXPECT_EQ(file.read(kept, -1, 0), -1);
    EXPECT_EQ(kept.length(), 4u);
}

TEST_F(FileAccessTest, OpenCloseAndFailures) {
    CUL_File missing(text(dir_ + "/no-such-file"), -1);
    EXPECT_EQ(missing.open(), 0);
    EXPECT_FALSE(missing.isOpen());
    unsigned char buffer[4];
    // A file that is not open answers -1, not the 0 that stands for the end of the file.
    EXPECT_EQ(missing.read(buffer, 4, 0), -1);
    EXPECT_EQ(missing.read(buffer, 4, CUL_File::kCurrentPosition), -1);
    EXPECT_EQ(missing.lseek(0, CUL_Api::kFromEnd), -1);
    missing.close();  // harmless on a closed file

    CUL_File file(text(path_), -1);
    EXPECT_EQ(file.open(), 1);
    // open() has three results here: 1 for opened, 0 for a file that cannot be opened, and -1 for
    // an object that is open already.
    EXPECT_EQ(file.open(), -1);  // already open: stays open
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.read(buffer, -5, 0), -1);  // a negative length reads nothing
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.read(buffer, 4, 0), -1);
    // Reopened, it reads from the start again.
    ASSERT_EQ(file.open(), 1);
    ASSERT_EQ(file.read(buffer, 4, CUL_File::kCurrentPosition), 4);
    EXPECT_EQ(buffer[0], data_[0]);
}

TEST_F(FileAccessTest, TakesOverAnOpenDescriptor) {
    int fd = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        CUL_File file(text(path_), fd);
        EXPECT_TRUE(file.isOpen());
        EXPECT_EQ(file.descriptor(), fd);
        unsigned char buffer[4];
        ASSERT_EQ(file.read(buffer, 4, 10), 4);
        EXPECT_EQ(buffer[0], data_[10]);
    }
    // The destructor closed the descriptor it owned.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(FileAccessTest, FindAlongAPath) {
    struct Case {
        std::string name;
        std::string path;
        int expected;
        std::string expectedName;
    };
    // A result of 0 goes with the name replaced by the full path, 1 with the name left as it was.
    // The first case passes over a directory that does not exist, and the last shows "/./" reduced
    // to "/".
    const std::vector<Case> cases = {
        {"data.bin", "/nonexistent:" + dir_, 0, path_},
        {"data.bin", "/nonexistent", 1, "data.bin"},
        {"other.bin", dir_, 1, "other.bin"},
        {dir_ + "/./data.bin", "", 0, path_},  // a directory part is checked as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.path);
        CUL_File file(text(c.name), -1);
        EXPECT_EQ(file.find(text(c.path)), c.expected);
        EXPECT_STREQ(file.name().text(), c.expectedName.c_str());
    }
    CUL_File open(text(path_), -1);
    ASSERT_EQ(open.open(), 1);
    // An open file refuses the search with -1, although the file would be found in that directory.
    EXPECT_EQ(open.find(text(dir_)), -1);
}

}  // namespace
