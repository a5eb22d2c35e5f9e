/*
 * Tests the processor probe in two parts: the availability word of the machine it runs on, and the
 * generation read from cpuinfo texts. The texts go into temporary files whose paths are passed to
 * the probe. The probe keeps a generation once type() has found one, so the last test needs a
 * process in which that has not happened yet.
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ppc/cpu_probe.h"

namespace {

// Runs first in this program, so the probe really executes here.
TEST(CpuProbe, AvailabilityWordIsStableAndRestoresTheHandler) {
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    // SIG_IGN serves as a recognisable handler: finding it again afterwards shows that the probe
    // put back what was installed before.
    mine.sa_handler = SIG_IGN;
    struct sigaction before;
    sigaction(SIGILL, &mine, &before);
    const unsigned word = PowerPCproctype::getAvailableRegs();
    struct sigaction after;
    // A null new action only queries the current one.
    sigaction(SIGILL, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGILL, &before, nullptr);

    EXPECT_EQ(word & ~6u, 0u);
    EXPECT_NE(word, 6u) << "the MQ probe runs only when the vector probe failed";
    EXPECT_EQ(PowerPCproctype::getAvailableRegs(), word);
#if !defined(__powerpc__)
    EXPECT_EQ(word, 0u);
#endif
    std::printf("availability word on this machine: %u\n", word);
}


class CpuInfoFile {
public:
    explicit CpuInfoFile(const std::string& text) : path_(::testing::TempDir() + "cpuinfo_" + std::to_string(++serial_)) {
        write(text);
    }
    ~CpuInfoFile() { std::remove(path_.c_str()); }
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the probe opens it.
    void write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }
    const char* path() const { return path_.c_str(); }

private:
    // Gives each object its own file name.
    static int serial_;
    std::string path_;
};
int CpuInfoFile::serial_ = 0;

TEST(CpuProbe, GenerationFromTheCpuLine) {
    struct Case {
        const char* text;
        int generation;
    } cases[] = {
        {"processor\t: 0\ncpu\t\t: 601\nclock\t\t: 66MHz\n", 1},
        {"cpu\t\t: 603\n", 2},
        {"cpu : 604\n", 3},
        {"cpu\t: 620\r\n", 4},
        {"cpu\t\t: 601 \n", 1},
        {"cpu\t\t: 7447A, altivec supported\n", 0},
        {"cpu\t\t: 60\n", 0},
        {"cpu\t\t: 6011\n", 0},
        {"CPU\t\t: 601\n", 0},  // the key is case-sensitive
        // The first "cpu" line decides, even when it names nothing.
        {"cpu family\t: 6\ncpu\t: 601\n", 0},
        {"cpu\t: 604\ncpu\t: 601\n", 3},
        {"cpu\n", 0},
        {"cpu :\n", 0},
        {"processor : 0\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CpuInfoFile file(c.text);
        EXPECT_EQ(PowerPCproctype::readGeneration(file.path()), c.generation);
    }
    EXPECT_EQ(PowerPCproctype::readGeneration("/nonexistent/cpuinfo"), 0);
}

TEST(CpuProbe, LongLinesAreReadInPieces) {
    // A line of more than 255 characters goes on in the next piece.
    CpuInfoFile file(std::string(300, 'x') + "\ncpu : 603\n");
    // With pieces of 255 characters the 300 x's take two reads, and the cpu line after them must
    // still be found.
    EXPECT_EQ(PowerPCproctype::readGeneration(file.path()), 2);
}

TEST(CpuProbe, OnlyAFoundGenerationIsKept) {
    CpuInfoFile file("cpu : POWER9\n");
    EXPECT_EQ(PowerPCproctype::type(file.path()), 0);
    file.write("cpu : 604\n");
    EXPECT_EQ(PowerPCproctype::type(file.path()), 3);  // read again after 0
    file.write("cpu : 601\n");
    // The file now says 601, which would give 1; the kept 3 shows that it is not read again.
    EXPECT_EQ(PowerPCproctype::type(file.path()), 3);  // kept
    EXPECT_EQ(PowerPCproctype::type(), 3);
}

}  // namespace
