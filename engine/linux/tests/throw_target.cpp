// A C++ debuggee of linux_probe: once traced, with no argument main
// catches what thrower throws and ends with status 7; with "exit" it calls
// exit(5).
#include "wait_for_tracer.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>

__attribute__((noinline)) void thrower(int value) { throw value; }

int main(int argc, char** argv) {
    wait_for_tracer();
    if (argc > 1 && std::strcmp(argv[1], "exit") == 0) std::exit(5);
    try {
        thrower(3);
    } catch (int value) {
        return value + 4;
    }
    return 0;
}
