// PID 1 of the PowerPC test machine: prepares the guest, runs the batch of
// tests listed in /etc/vxr-tests and reports each on the console, then powers off.
//
// Manifest lines: name TAB timeout-seconds TAB argv0 [TAB argv1 ...]
// Console report: "@@VXR-BEGIN name", the test's output, then
// "@@VXR-RESULT name PASS|FAIL detail"; "@@VXR-END count" after the last.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One manifest line. The timeout is in seconds, and argv has at least one element, the program,
// because readManifest rejects shorter lines.
struct GuestTest {
  std::string name;
  int timeout = 300;
  std::vector<std::string> argv;
};

// The leading newline puts a marker at the start of a line even when a test's output ended without
// one.
void say(const std::string& line) {
  std::string text = "\n" + line + "\n";
  ssize_t ignored = write(1, text.data(), text.size());
  (void)ignored;
}

// The directory may already exist, so the mkdir result is not checked. EBUSY is accepted as
// already mounted; other failures are only warned about, and startup goes on.
void mountOrSay(const char* source, const char* target, const char* type, const char* options) {
  mkdir(target, 0755);
  if (mount(source, target, type, 0, options) != 0 && errno != EBUSY) {
    say(std::string("@@VXR-WARN mount ") + target + ": " + strerror(errno));
  }
}

// Needs /dev mounted first. O_NOCTTY keeps the console from becoming the controlling terminal.
void openConsole() {
  int fd = open("/dev/console", O_RDWR | O_NOCTTY);
  if (fd < 0) {
    fd = open("/dev/hvc0", O_RDWR | O_NOCTTY);
  }
  if (fd >= 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    // With no descriptors open at the start, open may return 0, 1 or 2 itself, and closing that
    // would undo the redirection.
    if (fd > 2) close(fd);
  }
}

// The datagram socket serves only as a handle for the ioctl calls. The current flags are read
// first so that the others survive when the two are added.
void loopbackUp() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    say(std::string("@@VXR-WARN socket: ") + strerror(errno));
    return;
  }
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) {
      say(std::string("@@VXR-WARN SIOCSIFFLAGS lo: ") + strerror(errno));
    }
  }
  close(s);
}

// A manifest that cannot be opened gives an empty list. Two adjacent tabs produce an empty
// argument, while a single tab at the end of the line adds none.
std::vector<GuestTest> readManifest(const char* path) {
  std::vector<GuestTest> tests;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    if (fields.size() < 3) {
      say("@@VXR-WARN bad manifest line: " + line);
      continue;
    }
    GuestTest t;
    t.name = fields[0];
    t.timeout = std::atoi(fields[1].c_str());
    // atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all end up as 300
    // seconds.
    if (t.timeout <= 0) t.timeout = 300;
    t.argv.assign(fields.begin() + 2, fields.end());
    tests.push_back(t);
  }
  return tests;
}

// The monotonic clock keeps deadlines and durations unaffected when the wall clock is set.
double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Returns the detail text for the result line and sets passed on each way out. A child that cannot
// enter its directory shows up as "exit 126", one that cannot be executed as "exit 127".
std::string runOne(const GuestTest& t, bool& passed) {
  std::string dir = "/tmp/vxr-test-" + t.name;
  mkdir(dir.c_str(), 0755);
  pid_t pid = fork();
  if (pid < 0) {
    passed = false;
    return std::string("fork: ") + strerror(errno);
  }
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : t.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the manifest has to give a usable path as argv0.
    execv(argv[0], argv.data());
    std::fprintf(stderr, "exec %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever of them runs first and kill(-pid)
  // can reach it.
  setpgid(pid, pid);
  double deadline = now() + t.timeout;
  for (;;) {
    int status = 0;
    // As PID 1 this process inherits orphans, so it reaps any child, not just the test. WNOHANG
    // lets the loop get to the deadline test.
    pid_t got = waitpid(-1, &status, WNOHANG);
    if (got == pid) {
      // Whatever the test left behind in its group goes with it.
      kill(-pid, SIGKILL);
      if (WIFEXITED(status)) {
        passed = WEXITSTATUS(status) == 0;
        return "exit " + std::to_string(WEXITSTATUS(status));
      }
      passed = false;
      return "signal " + std::to_string(WTERMSIG(status));
    }
    if (got > 0) continue;  // an orphan reparented to us
    if (now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // After SIGKILL this wait may block; it reaps the test so that no zombie is left for the
      // next run's loop.
      waitpid(pid, &status, 0);
      passed = false;
      return "timeout after " + std::to_string(t.timeout) + " s";
    }
    usleep(20000);
  }
}

// Needs /proc mounted, and matches whole words only: "vxr.hang=1" is not "vxr.hang".
bool kernelArg(const char* word) {
  std::ifstream in("/proc/cmdline");
  std::string w;
  while (in >> w) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

// The order of the mounts matters: /dev comes before the console is opened and before /dev/pts and
// /dev/shm, which are created inside it.
int main() {
  mountOrSay("devtmpfs", "/dev", "devtmpfs", nullptr);
  openConsole();
  mountOrSay("proc", "/proc", "proc", nullptr);
  mountOrSay("sysfs", "/sys", "sysfs", nullptr);
  mountOrSay("tmpfs", "/tmp", "tmpfs", "mode=1777");
  mountOrSay("devpts", "/dev/pts", "devpts", "ptmxmode=0666");
  mountOrSay("tmpfs", "/dev/shm", "tmpfs", "mode=1777");
  loopbackUp();
  // The tests inherit these variables, because execv passes on the current environment.
  setenv("PATH", "/opt/vxr/bin:/opt/vxr-tests/bin:/bin", 1);
  setenv("HOME", "/tmp", 1);
  setenv("VXR_TEST_BUILD", "guest", 1);
  setenv("GTEST_COLOR", "no", 1);

  if (kernelArg("vxr.hang")) {
    // Lets the harness show that a guest which never powers off is caught.
    say("@@VXR-HANG");
    for (;;) pause();
  }

  std::vector<GuestTest> tests = readManifest("/etc/vxr-tests");
  say("@@VXR-START " + std::to_string(tests.size()));
  int count = 0;
  for (const auto& t : tests) {
    say("@@VXR-BEGIN " + t.name);
    bool passed = false;
    double start = now();
    std::string detail = runOne(t, passed);
    char took[32];
    std::snprintf(took, sizeof took, " (%.1f s)", now() - start);
    say("@@VXR-RESULT " + t.name + (passed ? " PASS " : " FAIL ") + detail + took);
    ++count;
  }
  say("@@VXR-END " + std::to_string(count));
  // Powering off through reboot does not flush file data, so that happens first.
  sync();
  reboot(RB_POWER_OFF);
  // PID 1 must not return, since the kernel panics when init exits.
  for (;;) pause();
}
