// The foundation's own warnings and assertion reports reach the process trace.

#include <gtest/gtest.h>

#include "foundation/bit_pattern.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/pool.h"
#include "foundation/target_byte_string.h"
#include "foundation/trace.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Installs a TraceWorker on a temporary file as the process trace, once for the suite, because the
// code under test reports through the process trace and takes no trace argument. The tests then
// look for the reports in that file.
class TracePoints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X
        // characters.
        char dir[] = "/tmp/vxr-trace-points-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        file_ = std::string(dir) + "/t.trc";
        const std::string setting = file_ + ",ALL";
        TraceImplementation::instance(new TraceWorker(EncodedString(setting.c_str(), EncodedString::kUTF8)));
    }

    // Everything traced so far.
    static std::string traced() {
        // Reads the file afresh on each call. Before the first report there may be no file; the
        // result is then empty.
        std::ifstream in(file_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static std::string file_;
};

std::string TracePoints::file_;

TEST_F(TracePoints, Reports) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*provoke)();
        const char* where;
        const char* text;
    };
    const Case cases[] = {
        {"file name ending in a separator",
         [] { FileName name(EncodedString("/usr/lib/", EncodedString::kUTF8)); EXPECT_EQ(name.basePos(), 0); },
         "utilities/src/UNIX/UNIXFileName(563)", "Filename ends with PathSepChar."},
        {"bit pattern of 3 bytes as a number",
         [] { Bit_Pattern three(24, "123456"); EXPECT_EQ(static_cast<unsigned long long>(three), 0u); },
         "quen/src/cul/culbp(152)", "Byte count not 1, 2, 4, or 8"},
        {"wrapped byte string asked to grow",
         [] {
             char buffer[4] = {'a', 'b', 'c', 'd'};
             Byte_String wrapped(buffer, 4, 1);
             wrapped.extend(64);
             EXPECT_TRUE(wrapped.is_wrapped());
         },
         "quen/src/cul/culbs(151)", "0"},
        {"pool whose growth is too small",
         [] { Pool pool(64, 50, "small"); pool.get(1); pool.get(100); },
         "void PoolArea::grow(142)",
         "Initial allocation of pool should be increased!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace grows from case to case. Searching only what was added after this size keeps
        // an earlier report from satisfying a later case; the first case's addition also holds the
        // trace header.
        const std::size_t before = traced().size();
        c.provoke();
        const std::string added = traced().substr(before);
        EXPECT_NE(added.find(c.where), std::string::npos) << added;
        EXPECT_NE(added.find(c.text), std::string::npos) << added;
    }
}

}  // namespace
