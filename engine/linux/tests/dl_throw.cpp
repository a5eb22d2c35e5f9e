// The C++ library that dl_throw_target opens: the C++ run time comes with
// it. dl_catching calls a function that throws and catches the exception
// itself.
__attribute__((noinline)) void dl_thrower(int value) { throw value; }

extern "C" __attribute__((noinline)) int dl_catching(int value) {
    try {
        dl_thrower(value);
    } catch (int caught) {
        return caught + 1;
    }
    return 0;
}
