// The 32-bit run-time in the test machine: threads, dlopen and loopback TCP.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// The store to seen happens before join returns, so the load afterwards must yield 7; any other
// value means that the thread never ran or that join came back early.
TEST(RuntimeSmoke, ThreadJoin) {
  std::atomic<int> seen{0};
  std::thread worker([&] { seen = 7; });
  worker.join();
  EXPECT_EQ(seen.load(), 7);
}

TEST(RuntimeSmoke, DlopenNow) {
  // RTLD_NOW binds every undefined symbol during the load, so a missing one fails here with a
  // dlerror text and not at the first call.
  void* handle = dlopen("/opt/vxr-tests/data/probe_plugin32.so", RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto answer = reinterpret_cast<int (*)(int)>(dlsym(handle, "probe_answer"));
  ASSERT_NE(answer, nullptr) << dlerror();
  // The plugin computes x * 6 + 1, so 7 gives 43.
  EXPECT_EQ(answer(7), 43);
}

TEST(RuntimeSmoke, LoopbackTcp) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  // The port stays 0, which lets the kernel pick a free one at bind; getsockname then writes the
  // chosen port back into addr, and connect needs it there.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  // One thread can play both ends because the kernel completes the connection from the listen
  // backlog, so connect returns before accept is called.
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(client, "DPLX", 4), 4);
  char buf[4] = {};
  ASSERT_EQ(read(peer, buf, 4), 4);
  EXPECT_EQ(std::memcmp(buf, "DPLX", 4), 0);
  close(peer);
  close(client);
  close(server);
}

}  // namespace
