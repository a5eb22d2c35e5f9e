// The trap word, the kernel word size and tkill.
#include "engine/linux/linux_ppc_utilities.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/target_bytes.h"
#include "testing/test_support.h"

TEST(LinuxUtilities, TheTrapWordIsTw4R17R17) {
    const LINUX_TrapInstruction& record = trapInstructionBytes();
    ASSERT_EQ(record.trap.length(), 4u);
    // 0x7C918808 splits into opcode 31, condition 4 (equal), registers 17 and 17, and extended
    // opcode 68. A register always equals itself, so the trap always fires.
    EXPECT_EQ(target_bytes::readU32(record.trap.data()), 0x7C918808u);
    EXPECT_EQ(&trapInstructionBytes(), &record);

    // The PowerPC disassembler reads it as the always-true trap on r17.
    testing_support::TempDir dir;
    const std::string file = dir.path() + "/trap.bin";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // objdump reads them.
    std::ofstream(file, std::ios::binary).write(record.trap.data(), record.trap.length());
    FILE* tool = popen(("command -v powerpc-linux-gnu-objdump >/dev/null && powerpc-linux-gnu-objdump -D -b binary "
                        "-m powerpc -EB " + file + " 2>&1").c_str(), "r");
    if (tool == nullptr) GTEST_SKIP() << "no shell";
    std::string listing;
    char line[256];
    while (std::fgets(line, sizeof line, tool) != nullptr) listing += line;
    // A missing tool gives a failing status and no output, which skips. If objdump itself fails
    // with a message, that text is in the listing and the check below fails.
    if (pclose(tool) != 0 && listing.empty()) GTEST_SKIP() << "no PowerPC objdump";
    EXPECT_NE(listing.find("7c 91 88 08 \ttweq    r17,r17"), std::string::npos) << listing;
}

TEST(LinuxUtilities, KernelWordSizeComesFromTheMachineName) {
    struct Case {
        const char* machine;
        int size;
    };
    // "ppc6" shows that a partial match is not enough, and "x86_64" that a 64-bit machine of
    // another kind still answers 4.
    const Case cases[] = {{"ppc64", 8}, {"ppc64le", 8}, {"ppc", 4}, {"ppc6", 4}, {"x86_64", 4}, {"", 4}, {nullptr, 4}};
    for (const Case& c : cases) EXPECT_EQ(kernelWordSizeOf(c.machine), c.size) << (c.machine ? c.machine : "null");
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(kernelWordSize(), kernelWordSizeOf(name.machine));
    EXPECT_EQ(kernelWordSize(), kernelWordSize());
}

TEST(LinuxUtilities, TkillReachesOneThreadOrAnswersTheKernelsError) {
    // Signal 0 delivers nothing and only checks that the thread exists.
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_EQ(tkill(self, 0), 0);
    errno = 0;
    // This id is above the kernel's largest possible pid, so no thread can have it.
    EXPECT_EQ(tkill(0x3FFFFFFF, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    errno = 0;
    EXPECT_EQ(tkill(self, 1000), -1);
    EXPECT_EQ(errno, EINVAL);
}
