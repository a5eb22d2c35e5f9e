// The real evaluator module, loaded once per test program, and its
// function table as the engine sees it.
#ifndef EVALUATOR_INTERFACE_TESTS_EVALUATOR_MODULE_H
#define EVALUATOR_INTERFACE_TESTS_EVALUATOR_MODULE_H

#include <dlfcn.h>

#include <cstdint>

#include "engine/language/evaluator_plugin_types.h"

namespace module {

using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;

// Loads the evaluator module and reaches its functions by their slot number in the table that its
// main fills. The first call of table() runs the loader, and later calls share the same table; the
// library is not closed, so the module's state carries over from one test to the next. If loading
// fails, the entries stay null, which a test can check before it uses the wrappers.
inline DBG2_EVALUATOR_FUNCTIONS& table() {
    static DBG2_EVALUATOR_FUNCTIONS t = [] {
        DBG2_EVALUATOR_FUNCTIONS filled{};
        void* handle = dlopen(VXR_DECX_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return filled;
        auto main = reinterpret_cast<EvaluatorMain2>(dlsym(handle, "main"));
        // A main that reports failure may have filled some slots already, so the table is emptied
        // again.
        if (main != nullptr && main(&filled) != 0) filled = DBG2_EVALUATOR_FUNCTIONS{};
        return filled;
    }();
    return t;
}

// The cast checks nothing: F must match the slot's real signature.
template <class F>
F at(unsigned slot) {
    return reinterpret_cast<F>(table().entry[slot]);
}

inline UBYTE4 version() { return at<UBYTE4 (*)()>(0)(); }
inline std::int32_t initialize(DBG2_SERVICE_FUNCTIONS* s) { return at<std::int32_t (*)(DBG2_SERVICE_FUNCTIONS*)>(1)(s); }
inline UBYTE2 build(const char* text, void** rep) {
    return at<UBYTE2 (*)(const UBYTE1*, void*, unsigned, unsigned, void**)>(2)(
        reinterpret_cast<const UBYTE1*>(text), nullptr, 2, 0, rep);
}
inline void reset(void* rep) { at<void (*)(void*)>(3)(rep); }
inline void release(void* rep) { at<void (*)(void*)>(4)(rep); }
inline void terminate() { at<void (*)()>(33)(); }
inline UBYTE2 demangle(int kind, const char* name, char** full, char** base) {
    return at<UBYTE2 (*)(int, const char*, char**, char**)>(36)(kind, name, full, base);
}
inline UBYTE2 remangle(int a, int b, const char* c) { return at<UBYTE2 (*)(int, int, const char*)>(37)(a, b, c); }
inline const UBYTE1* extendedError(void* rep, const char* locale) {
    return at<const UBYTE1* (*)(void*, const char*)>(38)(rep, locale);
}

}  // namespace module

#endif
