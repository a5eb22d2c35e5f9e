// Runs linux_probe in the test machine for the guest tests and answers its
// output lines.
#ifndef ENGINE_LINUX_TESTS_LINUX_PROBE_RUNNER_H
#define ENGINE_LINUX_TESTS_LINUX_PROBE_RUNNER_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace linux_guest {

inline const std::string kBin = "/opt/vxr-tests/bin/";
inline const std::string kData = "/opt/vxr-tests/data/";

// Runs the program of the bin directory with the arguments and answers its
// output lines (standard output and standard error together, up to the
// end of every process that holds them).
inline std::vector<std::string> runProgram(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> lines;
    int fds[2];
    if (pipe(fds) != 0) return lines;
    const std::string program = kBin + name;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline std::vector<std::string> runProbe(const std::vector<std::string>& arguments) {
    return runProgram("linux_probe", arguments);
}

}  // namespace linux_guest

#endif
