// A scratch install tree for the launcher programs: the built programs
// copied into <tmp>/bin, stub programs where the launchers look for java,
// the engine, eclipse and javaw, and runs of a program with its output.
#ifndef LAUNCHERS_TESTS_LAUNCH_PROGRAM_H
#define LAUNCHERS_TESTS_LAUNCH_PROGRAM_H

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Strings = std::vector<std::string>;

class ScratchTree {
public:
    // A directory with a blank in its name: the programs must take such an
    // install directory.
    explicit ScratchTree(const std::string& name = "launch tree") {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/" + name + "_XXXXXX";
        root = ::mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
        for (const char* d : {"/bin", "/log", "/path", "/work"}) ::mkdir((root + d).c_str(), 0755);
    }
    ~ScratchTree() {
        stopProcesses();
        if (!root.empty())
            ::nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
                   16, FTW_DEPTH | FTW_PHYS);
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    // Copies a program to a path under the tree, making its directories.
    void install(const std::string& from, const std::string& to) const {
        std::string dir = root;
        std::stringstream parts(to.substr(0, to.rfind('/')));
        for (std::string part; std::getline(parts, part, '/');)
            if (!part.empty()) ::mkdir((dir += "/" + part).c_str(), 0755);
        std::ifstream in(from, std::ios::binary);
        std::ofstream(root + to, std::ios::binary) << in.rdbuf();
        ::chmod((root + to).c_str(), 0755);
    }
    void write(const std::string& to, const std::string& text) const {
        std::ofstream(root + to, std::ios::binary) << text;
    }

    // The records of a stub, in start order.
    std::vector<Strings> records(const std::string& name) const {
        std::vector<Strings> out;
        for (int n = 1;; ++n) {
            std::ifstream in(root + "/log/" + name + "." + std::to_string(n));
            if (!in) return out;
            Strings lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            out.push_back(lines);
        }
    }
    std::string log(const std::string& file) const {
        std::ifstream in(root + "/log/" + file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The processes whose program lies in this tree, with their arguments.
    std::map<int, Strings> processes() const {
        std::map<int, Strings> out;
        DIR* d = ::opendir("/proc");
        if (d == nullptr) return out;
        while (dirent* e = ::readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            char exe[1024] = {0};
            const std::string link = "/proc/" + std::to_string(pid) + "/exe";
            const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
            if (n <= 0 || std::string(exe, static_cast<std::size_t>(n)).compare(0, root.size() + 1, root + "/") != 0)
                continue;
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            Strings args;
            for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
            out[pid] = args;
        }
        ::closedir(d);
        return out;
    }
    // The running processes of one program of the tree.
    std::map<int, Strings> processesOf(const std::string& program) const {
        std::map<int, Strings> out;
        for (const auto& p : processes()) {
            char exe[1024] = {0};
            const std::string link = "/proc/" + std::to_string(p.first) + "/exe";
            const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
            if (n > 0 && std::string(exe, static_cast<std::size_t>(n)) == root + program) out.insert(p);
        }
        return out;
    }
    // Ends the processes that runs in this tree left behind.
    void stopProcesses() const {
        for (const auto& p : processes()) ::kill(p.first, SIGKILL);
        for (int i = 0; i < 50 && !processes().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    struct Run {
        int status = -1;
        std::string out;
        double seconds = 0;
    };
    // Runs a program of the tree in <tmp>/work with the stubs' log, PATH
    // as given (the tree's path directory first by default) and more
    // environment; its standard output is collected.
    // With extraDescriptor the program starts with one more open
    // descriptor (no close-on-exec).
    Run run(const std::string& program, const Strings& args, const Strings& environment = {},
            bool extraDescriptor = false, int seconds = 60) const {
        Run r;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return r;
        Strings env = {"LAUNCH_STUB_LOG=" + root + "/log", "PATH=" + root + "/path:/usr/bin:/bin",
                       "HOME=" + root + "/work"};
        for (const std::string& e : environment) {
            const std::string name = e.substr(0, e.find('=') + 1);
            bool replaced = false;
            for (std::string& have : env)
                if (have.compare(0, name.size(), name) == 0) replaced = true, have = e;
            if (!replaced) env.push_back(e);
        }
        if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
        if (const char* tsan = std::getenv("TSAN_OPTIONS")) env.push_back(std::string("TSAN_OPTIONS=") + tsan);
        Strings words = {root + program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            if (::chdir((root + "/work").c_str()) != 0) ::_exit(126);
            if (extraDescriptor && ::open("/dev/zero", O_RDONLY) < 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        const auto end = start + std::chrono::seconds(seconds);
        char buffer[4096];
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            if (std::chrono::steady_clock::now() > end) break;
            if (::poll(&p, 1, 100) != 1) continue;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            r.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }

    std::string root;
};

// The lines of a text.
inline Strings lines(const std::string& text) {
    Strings out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Whether the lines come in this order among the others.
inline bool inOrder(const std::string& text, const Strings& wanted) {
    std::size_t at = 0;
    for (const std::string& w : wanted) {
        const std::size_t found = text.find(w, at);
        if (found == std::string::npos) return false;
        at = found + w.size();
    }
    return true;
}

inline std::string loginName() {
    const passwd* p = ::getpwuid(::geteuid());
    return p != nullptr ? p->pw_name : "";
}
inline std::string homeDirectory() {
    const passwd* p = ::getpwuid(::geteuid());
    return p != nullptr ? p->pw_dir : "";
}

#endif
