// In the PowerPC test machine: 32- and 64-bit children started through the
// start handshake, their registers read and written through the user area
// (checked against the kernel's own requests), a trap word planted with the
// word pokes and hit, a single step, the vector area, and a detach after
// which the child ends with its own status.
#include <asm/ptrace.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_memory_handle.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_ptrace.h"
#include "engine/linux/linux_user_area.h"
#include "engine/linux/tests/linux_test_doubles.h"
#include "engine/linux/tests/linux_test_support.h"
#include "foundation/target_bytes.h"

using namespace linux_test;

namespace {

const std::string kData = "/opt/vxr-tests/data/";
constexpr std::uint32_t kNop = 0x60000000u;

struct Width {
    const char* file;
    int size;
};

// The kernel's own answer for a user-area register.
std::uint64_t peekUser(pid_t pid, unsigned index, int size) {
    if (size == 4) {
        errno = 0;
        const long v = ptrace(PTRACE_PEEKUSER, pid, reinterpret_cast<void*>(index * 4), nullptr);
        EXPECT_EQ(errno, 0);
        return static_cast<std::uint32_t>(v);
    }
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    EXPECT_EQ(ptrace(static_cast<__ptrace_request>(PPC_PTRACE_PEEKUSR_3264), pid,
                     reinterpret_cast<void*>(index * 8), &high), 0);
    EXPECT_EQ(ptrace(static_cast<__ptrace_request>(PPC_PTRACE_PEEKUSR_3264), pid,
                     reinterpret_cast<void*>(index * 8 + 4), &low), 0);
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t readRegister(LINUX_UserArea& user, unsigned index) {
    unsigned char bytes[8] = {};
    const int size = user.wordSize();
    EXPECT_EQ(user.read(bytes, index * static_cast<unsigned>(size), static_cast<unsigned>(size)), size);
    return size == 8 ? target_bytes::readU64(bytes) : target_bytes::readU32(bytes);
}

std::uint32_t readWord(LINUX_MemoryHandle& memory, std::uint64_t address) {
    unsigned char bytes[4] = {};
    EXPECT_EQ(memory.read(bytes, Unsigned_Bits(address), 4), 4);
    return target_bytes::readU32(bytes);
}

class PpcGuest : public ::testing::TestWithParam<Width> {};

}  // namespace

TEST(PpcGuestMachine, TheKernelIsSixtyFourBit) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(kernelWordSize(), std::strncmp(name.machine, "ppc64", 5) == 0 ? 8 : 4);
    EXPECT_EQ(kernelWordSize(), 8) << name.machine;
}

TEST_P(PpcGuest, TracesRegistersMemoryTrapsAndSteps) {
    const Width& w = GetParam();
    trace();
    LINUX_Ptrace::instance();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();

    pid_t pid = 0;
    pid_t starter = 0;
    EncodedString insert;
    const std::string program = kData + w.file;
    ASSERT_EQ(api.load_debuggee(FileName(EncodedString(program.c_str(), EncodedString::kUTF8)), EncodedString(), pid,
                                starter, insert, nullptr, nullptr, 0, nullptr),
              0);
    ASSERT_GT(pid, 0);

    LINUX_UserArea* user = api.userArea(pid, w.size);
    const std::uint64_t nip = readRegister(*user, PT_NIP);
    EXPECT_EQ(nip, peekUser(pid, PT_NIP, w.size));
    EXPECT_NE(nip, 0u);
    const std::uint64_t msr = readRegister(*user, PT_MSR);
    EXPECT_EQ(msr, peekUser(pid, PT_MSR, w.size));
    EXPECT_EQ((msr >> 63) != 0, w.size == 8) << std::hex << msr;
    // One byte inside the instruction address: its low byte.
    unsigned char low = 0;
    EXPECT_EQ(user->read(&low, PT_NIP * static_cast<unsigned>(w.size) + static_cast<unsigned>(w.size) - 1, 1), 1);
    EXPECT_EQ(low, static_cast<unsigned char>(nip));

    // A register write, read back by the kernel's request.
    unsigned char value[8];
    if (w.size == 8) {
        target_bytes::writeU64(value, 0x1122334455667788ull);
    } else {
        target_bytes::writeU32(value, 0x11223344u);
    }
    EXPECT_EQ(user->write(value, 5 * static_cast<unsigned>(w.size), static_cast<unsigned>(w.size)), w.size);
    EXPECT_EQ(peekUser(pid, 5, w.size), w.size == 8 ? 0x1122334455667788ull : 0x11223344u);

    // The vector area of a task that never used the unit.
    unsigned char vector[1024];
    std::memset(vector, 0xEE, sizeof vector);
    EXPECT_EQ(api.getVectorRegisters(pid, vector), 0) << std::strerror(errno);
    for (unsigned i = 0; i < 32 * 16; ++i) ASSERT_EQ(vector[i], 0) << i;

    LINUX_MemoryHandle* memory = api.memoryHandle(pid, w.size);
    // The first instructions as the kernel's own request reads them.
    std::uint32_t original[8];
    for (unsigned i = 0; i < 8; ++i) {
        errno = 0;
        const long word = w.size == 8 ? 0 : ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(nip + 4 * i), nullptr);
        original[i] = readWord(*memory, nip + 4 * i);
        if (w.size == 4) {
            EXPECT_EQ(original[i], static_cast<std::uint32_t>(word)) << i;
        }
    }
    EXPECT_EQ(original[7], kNop) << "the straight-line code";
    // The trap word on the third instruction, through the word pokes.
    const std::uint64_t trapAt = nip + 8;
    const LINUX_TrapInstruction& trap = trapInstructionBytes();
    ASSERT_EQ(memory->write(trap.trap.data(), Unsigned_Bits(trapAt), 4), 4);
    EXPECT_EQ(readWord(*memory, trapAt), 0x7C918808u);
    EXPECT_EQ(readWord(*memory, trapAt - 4), original[1]);
    EXPECT_EQ(readWord(*memory, trapAt + 4), original[3]);

    int status = 0;
    ASSERT_EQ(api.contAndWait(pid, status, 0), pid);
    EXPECT_EQ(status, 0x57f);
    EXPECT_EQ(readRegister(*user, PT_NIP), trapAt);

    // Three bytes at an address ending in binary 10: two words change.
    const unsigned char three[3] = {0xAB, 0xCD, 0xEF};
    ASSERT_EQ(memory->write(three, Unsigned_Bits(nip + 0x16), 3), 3);
    EXPECT_EQ(readWord(*memory, nip + 0x14), (original[5] & 0xFFFF0000u) | 0xABCDu);
    EXPECT_EQ(readWord(*memory, nip + 0x18), (original[6] & 0x00FFFFFFu) | 0xEF000000u);
    for (unsigned i : {2u, 5u, 6u}) {
        unsigned char word[4];
        target_bytes::writeU32(word, original[i]);
        ASSERT_EQ(memory->write(word, Unsigned_Bits(nip + 4 * i), 4), 4);
        EXPECT_EQ(readWord(*memory, nip + 4 * i), original[i]);
    }

    // A step moves on by one instruction.
    ASSERT_EQ(api.singleStepAndWait(pid, status, 0), pid);
    EXPECT_EQ(status, 0x57f);
    EXPECT_EQ(readRegister(*user, PT_NIP), trapAt + 4);

    // Detached, the child runs to its own end; its parent, the starter,
    // leaves it a zombie.
    ASSERT_EQ(api.detach(pid), 0);
    EXPECT_EQ(zombieStatus(pid), 42 << 8);
    kill(starter, SIGKILL);
    delete memory;
    delete user;
}

INSTANTIATE_TEST_SUITE_P(Children, PpcGuest, ::testing::Values(Width{"linux_stepchild32", 4}, Width{"linux_stepchild64", 8}),
                         [](const ::testing::TestParamInfo<Width>& info) {
                             return std::string(info.param.size == 8 ? "SixtyFourBit" : "ThirtyTwoBit");
                         });
