// A C++ debuggee of linux_probe, linked with the shared C++ run time. Once
// traced: with "pure" a base constructor calls a pure virtual function;
// with "catch" main calls inside, which catches its own exception, then
// outside, whose exception main catches, and ends with status 9.
#include "wait_for_tracer.h"
#include <cstring>
#include <unistd.h>

struct Base {
    Base() { call(); }
    virtual ~Base() = default;
    void call() { work(); }
    virtual void work() = 0;
};

struct Derived : Base {
    void work() override {}
};

__attribute__((noinline)) void thrower(int value) { throw value; }

__attribute__((noinline)) int inside(int value) {
    try {
        thrower(value);
    } catch (int caught) {
        return caught + 1;
    }
    return 0;
}

__attribute__((noinline)) int outside(int value) {
    thrower(value);
    return 0;
}

int main(int argc, char** argv) {
    wait_for_tracer();
    if (argc > 1 && std::strcmp(argv[1], "pure") == 0) {
        Derived derived;
        return 1;
    }
    int result = inside(2);
    try {
        result += outside(4);
    } catch (int value) {
        result += value + 2;
    }
    return result;
}
