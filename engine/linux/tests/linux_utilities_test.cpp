// The trap word, the kernel word size and tkill.
#include "engine/linux/linux_ppc_utilities.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/target_bytes.h"

TEST(LinuxUtilities, TheTrapWordIsTw4R17R17) {
    const LINUX_TrapInstruction& record = trapInstructionBytes();
    ASSERT_EQ(record.trap.length(), 4u);
    EXPECT_EQ(target_bytes::readU32(record.trap.data()), 0x7C918808u);
    // tw: primary 31, extended 4; TO 4 (equal), rA = rB = 17.
    const std::uint32_t word = 0x7C918808u;
    EXPECT_EQ(word >> 26, 31u);
    EXPECT_EQ((word >> 1) & 0x3FF, 4u);
    EXPECT_EQ((word >> 21) & 0x1F, 4u);
    EXPECT_EQ((word >> 16) & 0x1F, 17u);
    EXPECT_EQ((word >> 11) & 0x1F, 17u);
    EXPECT_EQ(&trapInstructionBytes(), &record);
}

TEST(LinuxUtilities, KernelWordSizeComesFromTheMachineName) {
    struct Case {
        const char* machine;
        int size;
    };
    const Case cases[] = {{"ppc64", 8}, {"ppc64le", 8}, {"ppc", 4}, {"ppc6", 4}, {"x86_64", 4}, {"", 4}, {nullptr, 4}};
    for (const Case& c : cases) EXPECT_EQ(kernelWordSizeOf(c.machine), c.size) << (c.machine ? c.machine : "null");
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(kernelWordSize(), kernelWordSizeOf(name.machine));
    EXPECT_EQ(kernelWordSize(), kernelWordSize());
}

TEST(LinuxUtilities, TkillReachesOneThreadOrAnswersTheKernelsError) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_EQ(tkill(self, 0), 0);
    errno = 0;
    EXPECT_EQ(tkill(0x3FFFFFFF, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    errno = 0;
    EXPECT_EQ(tkill(self, 1000), -1);
    EXPECT_EQ(errno, EINVAL);
}
