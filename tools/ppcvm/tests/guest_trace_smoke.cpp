// Process tracing in the test machine: a 32-bit tracer starts a 32-bit and a
// 64-bit child, single-steps it through straight-line code, reads its
// instruction address and sees it exit with its own status.

#include <gtest/gtest.h>

#include <asm/ptrace.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const std::string kData = "/opt/vxr-tests/data/";
constexpr long kPtNip = PT_NIP;
constexpr long kPtMsr = PT_MSR;
constexpr int kPeekUsr3264 = PPC_PTRACE_PEEKUSR_3264;  // 64-bit user area seen from a 32-bit tracer
// Bit 63 of the machine state register is set while the processor runs in 64-bit mode.
constexpr std::uint64_t kMsrSixtyFour = 1ULL << 63;

struct Child {
  const char* file;
  bool sixtyFour;
};

// The child asks to be traced before exec, so a successful exec stops it with SIGTRAP ahead of its
// first instruction, and the caller must collect that stop with waitpid. A failed exec ends in
// status 127, which the test reports as "not stopped".
pid_t startTraced(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and the stdio buffers that the fork copied from the test
    // process.
    _exit(127);
  }
  return pid;
}

// Reads one register of a stopped child; index counts registers, not bytes. A 32-bit child has
// 4-byte slots, while a 64-bit child has 8-byte slots that a 32-bit tracer must fetch as two
// words.
std::uint64_t peekUser(pid_t pid, long index, bool sixtyFour) {
  if (!sixtyFour) {
    // The value comes back as the function result, so -1 may be a real register content; only
    // errno, cleared first, tells an error from it.
    errno = 0;
    long v = ptrace(PTRACE_PEEKUSER, pid, reinterpret_cast<void*>(index * sizeof(long)), nullptr);
    EXPECT_EQ(errno, 0) << "PTRACE_PEEKUSER " << index << ": " << std::strerror(errno);
    // The cast keeps a set top bit from being sign-extended: 0x80000000 stays that and does not
    // become 0xFFFFFFFF80000000.
    return static_cast<std::uint32_t>(v);
  }
  // The high word comes first in a big-endian slot: index 32 is read at offsets 256 and 260.
  std::uint32_t high = 0, low = 0;
  long rc = ptrace(static_cast<__ptrace_request>(kPeekUsr3264), pid,
                   reinterpret_cast<void*>(index * 8), &high);
  EXPECT_EQ(rc, 0) << "PPC_PTRACE_PEEKUSR_3264 high: " << std::strerror(errno);
  rc = ptrace(static_cast<__ptrace_request>(kPeekUsr3264), pid,
              reinterpret_cast<void*>(index * 8 + 4), &low);
  EXPECT_EQ(rc, 0) << "PPC_PTRACE_PEEKUSR_3264 low: " << std::strerror(errno);
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

class TraceSmoke : public ::testing::TestWithParam<Child> {};

TEST_P(TraceSmoke, StepsAndExits) {
  const Child& c = GetParam();
  pid_t pid = startTraced(kData + c.file);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  ASSERT_EQ(WSTOPSIG(status), SIGTRAP) << "exec stop expected";

  std::uint64_t msr = peekUser(pid, kPtMsr, c.sixtyFour);
  EXPECT_EQ((msr & kMsrSixtyFour) != 0, c.sixtyFour) << std::hex << "msr 0x" << msr;

  std::uint64_t nip = peekUser(pid, kPtNip, c.sixtyFour);
  EXPECT_NE(nip, 0u);
  // Eight steps stay inside the child's run of sixteen nops. Each PowerPC instruction here is 4
  // bytes long, so the address must grow by exactly 4; a branch or a step over two instructions
  // would show.
  for (int step = 0; step < 8; ++step) {
    ASSERT_EQ(ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(WSTOPSIG(status), SIGTRAP);
    std::uint64_t next = peekUser(pid, kPtNip, c.sixtyFour);
    EXPECT_EQ(next, nip + 4) << std::hex << "step " << step << " from 0x" << nip;
    nip = next;
  }

  // The null data argument means that no signal is delivered; passing the pending SIGTRAP on would
  // kill the child before it reaches its exit call.
  ASSERT_EQ(ptrace(PTRACE_CONT, pid, nullptr, nullptr), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  // 42 is what the child loads into r3 just before its system call.
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

INSTANTIATE_TEST_SUITE_P(Children, TraceSmoke,
                         ::testing::Values(Child{"stepchild64", true}, Child{"stepchild32", false}),
                         [](const ::testing::TestParamInfo<Child>& info) {
                           // The names replace the numeric suffix of the parameterized tests, and
                           // gtest requires them to be unique.
                           return info.param.sixtyFour ? std::string("SixtyFourBit")
                                                       : std::string("ThirtyTwoBit");
                         });

}  // namespace
