// Shared by the evaluator binding tests: the fake plug-in beside the test
// program, its probes, its mode, and the trace.
#ifndef ENGINE_LANGUAGE_TESTS_EVALUATOR_TEST_SUPPORT_H
#define ENGINE_LANGUAGE_TESTS_EVALUATOR_TEST_SUPPORT_H

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcci_expression_evaluator.h"
#include "foundation/byte_string.h"
#include "foundation/demangler.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

namespace evaluator_test {

// Lets the evaluator tests look inside the fake module while the code under test uses it. plugin()
// builds the module's path from the running program's and asks for a handle; probe() and
// servicesSeen() call the module's exported functions through it. The module has to be loaded
// already, because the handle is requested without loading. The mode travels through the
// environment, and the remaining helpers turn lists, evaluators and strings into values a test can
// compare.
inline const testing_support::TraceFile& trace() {
    static const testing_support::TraceFile file("lcc_evaluator_trace", "LCC");
    return file;
}

// The fake module loaded from the test program's folder.
inline void* plugin(const char* module) {
    // readlink() writes no terminating zero, hence the cleared buffer and the byte held back.
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    // "/a/b/test" becomes "/a/b/" plus the module name. Without a slash, npos + 1 wraps to 0 and
    // the bare name remains.
    path = path.substr(0, path.rfind('/') + 1) + module;
    // RTLD_NOLOAD gives null unless the module is already loaded.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Answers -2 when the module's function is not found.
inline int probe(const char* module, int which) {
    auto f = reinterpret_cast<int (*)(int)>(dlsym(plugin(module), "fake_evaluator_probe"));
    return f != nullptr ? f(which) : -2;
}

inline void* servicesSeen(const char* module) {
    auto f = reinterpret_cast<void* (*)()>(dlsym(plugin(module), "fake_evaluator_services"));
    return f != nullptr ? f() : nullptr;
}

inline void setMode(const char* mode) { setenv("FAKE_EVALUATOR_MODE", mode, 1); }

inline std::vector<int> items(const List<int>& list) { return std::vector<int>(list.begin(), list.end()); }

// Null when the evaluator is of another kind.
inline LCCI_Table_Evaluator* adapter(LCC_Expression_Evaluator* e) { return dynamic_cast<LCCI_Table_Evaluator*>(e); }

// Takes the demanglers a test's interface registered off the list again:
// they die with the interface.
class DemanglerListMark {
public:
    DemanglerListMark() : count_(CUL_Demangler::demanglerList().count()) {}
    ~DemanglerListMark() {
        // Cuts from the end, so entries that were there before the mark keep their places.
        List<CUL_Demangler*>& list = CUL_Demangler::demanglerList();
        while (list.count() > count_) list.remove(list.count() - 1);
    }
    unsigned added() const { return CUL_Demangler::demanglerList().count() - count_; }
    // Index 0 is the first demangler added since the mark; i must stay below added().
    CUL_Demangler* at(unsigned i) const { return CUL_Demangler::demanglerList()[count_ + i]; }

private:
    unsigned count_;
};

// Goes by length, so zero bytes inside the data are kept; null data gives an empty string.
inline std::string plainText(const ByteString& b) {
    const unsigned char* data = b;
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), b.length()) : std::string();
}

inline std::string utf8(const EncodedString& s) { return plainText(s.convert(EncodedString::kUTF8)); }

}  // namespace evaluator_test

#endif
