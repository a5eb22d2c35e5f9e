// The command that starts the built vxrbroker: the program, after the
// emulator's words when the tests run under one.
#ifndef DAEMON_TESTS_BROKER_PROCESS_H
#define DAEMON_TESTS_BROKER_PROCESS_H

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#ifndef VXR_BROKER_EMULATOR
#define VXR_BROKER_EMULATOR ""
#endif

// Replaces the calling (child) process by vxrbroker with the options.
[[noreturn]] inline void execBroker(const std::vector<std::string>& options) {
    std::vector<std::string> words;
    std::istringstream in(VXR_BROKER_EMULATOR);
    for (std::string w; in >> w;) words.push_back(w);
    words.push_back(VXR_BROKER_PROGRAM);
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

#endif
