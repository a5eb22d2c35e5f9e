// The entry convention of plug-in modules: each exports one function named
// "main" that, for a known entry name, stores the entry's address through
// its second argument and returns 1, and returns 0 for any other name. A
// C++ plug-in exports it with an asm label:
//   extern "C" int plugin_main(const char*, void**) __asm__("main");
#ifndef FOUNDATION_MODULE_LOADER_H
#define FOUNDATION_MODULE_LOADER_H

#include <cstring>

using CUL_PluginMain = int (*)(const char* entryName, void** entry);

// An address from the loader or a plug-in's main as a function pointer.
template <typename F>
F entryAs(void* address) {
    static_assert(sizeof(F) == sizeof(void*), "function and data pointers differ");
    F f;
    std::memcpy(&f, &address, sizeof f);
    return f;
}

// A function's address as a plug-in's main hands it out.
template <typename F>
void* entryAddress(F f) {
    static_assert(sizeof(F) == sizeof(void*), "function and data pointers differ");
    void* address;
    std::memcpy(&address, &f, sizeof address);
    return address;
}

#endif
