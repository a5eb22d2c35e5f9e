// Runs from a directory not named bin; vxrppc.so is nowhere, vxrsymbols.so
// only on the dynamic loader's path.
#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/file_system.h"
#include "foundation/install_path.h"
#include "foundation/trace.h"
#include "ppc/hsl_processor.h"
#include "symbols/rdr_module.h"

namespace {

// Takes the text through c_str(), so it would end at the first zero byte.
EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

void traceToStderr() {
    // The worker is made once and reused by later tests in this process.
    static TraceWorker* const worker = new TraceWorker(es("stderr"));
    TraceImplementation::instance(worker);
}

TEST(PluginMissing, NoInstallLocation) {
    char exe[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", exe));
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    // Guards the set-up: run from a bin directory, the program would have an install location and
    // the next check would mean nothing. The directory path must be at least four characters long
    // for substr.
    ASSERT_NE("/bin", dir.substr(dir.size() - 4));
    // With an empty root, the install path of a plug-in becomes "/bin/" plus its name, which is
    // the path the messages below contain.
    EXPECT_EQ("", str(InstallPath::instance()->path()));
}

TEST(PluginMissing, FailedLoadsAreTriedAgain) {
    ::testing::internal::CaptureStderr();
    traceToStderr();
    CUL_File_System* fs = CUL_File_System::instance();
    // Each request tries the install bin first and then the bare name. Two requests therefore give
    // two messages of each kind, which shows that the first failure was not remembered.
    EXPECT_EQ(nullptr, fs->get_quen_module(FileName(es("vxrppc"))));
    EXPECT_EQ(nullptr, fs->get_quen_module(FileName(es("vxrppc.so"))));
    // A failed load must leave no entry behind, or a later request could be answered from it.
    EXPECT_EQ(0u, static_cast<UNIX_File_System*>(fs)->moduleCount());
    TraceImplementation::instance(nullptr);
    const std::string text = ::testing::internal::GetCapturedStderr();
    unsigned first = 0, second = 0;
    // The two patterns cannot match each other's messages, as the path follows "Module = "
    // directly. Stepping on by one after a hit keeps the search from finding it again.
    for (size_t at = 0; (at = text.find("Module = /bin/vxrppc.so failed to load.  Reason = ", at)) != std::string::npos; ++at)
        ++first;
    for (size_t at = 0; (at = text.find("Module = vxrppc.so failed to load.  Reason = ", at)) != std::string::npos; ++at)
        ++second;
    EXPECT_EQ(2u, first) << text;
    EXPECT_EQ(2u, second) << text;
    EXPECT_EQ(std::string::npos, text.find("loaded\n")) << text;
}

TEST(PluginMissingDeathTest, MissingModuleEndsTheProgramWith16) {
    // The pattern fixes the order: both load failures with their reasons, then the module error,
    // then the exit message. The load itself just returns null; it is the stub that ends the
    // program.
    EXPECT_EXIT(
        {
            traceToStderr();
            HSL_Processor::instance(4);
        },
        ::testing::ExitedWithCode(16),
        "\\*\\*CUL: .*Module = /bin/vxrppc\\.so failed to load\\.  Reason = .*\n"
        ".*Module = vxrppc\\.so failed to load\\.  Reason = .*\n"
        ".*\\*\\*ERROR: .*Cannot load module vxrppc\n"
        ".*\\*\\*ERROR: .*Cannot get entry point! - exiting\n");
}

TEST(PluginMissing, TheLoadersOwnSearchServesWhenTheInstallBinFails) {
    ::testing::internal::CaptureStderr();
    traceToStderr();
    // The value comes from the plug-in, so getting it proves that the fallback load worked and the
    // stub was bound.
    EXPECT_EQ("/reader/lib:/reader/usr", str(RDR_Module::search_path()));
    CUL_File_System* fs = CUL_File_System::instance();
    // The stub's call has already loaded the module, so this request is served from the cache; the
    // last check confirms there is no second "loaded" message.
    EXPECT_NE(nullptr, fs->get_quen_module(FileName(es("vxrsymbols"))));
    TraceImplementation::instance(nullptr);
    const std::string text = ::testing::internal::GetCapturedStderr();
    const size_t failed = text.find("Module = /bin/vxrsymbols.so failed to load.  Reason = ");
    const size_t loaded = text.find("File vxrsymbols.so loaded\n");
    EXPECT_NE(std::string::npos, failed) << text;
    EXPECT_NE(std::string::npos, loaded) << text;
    // The install bin must be tried before the loader's own search, not after it.
    EXPECT_LT(failed, loaded) << text;
    EXPECT_EQ(std::string::npos, text.find("Module = vxrsymbols.so failed")) << text;
    EXPECT_EQ(std::string::npos, text.find("File vxrsymbols.so loaded", loaded + 1)) << text;
}

}  // namespace
