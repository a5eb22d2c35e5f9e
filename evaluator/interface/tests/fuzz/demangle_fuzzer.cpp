// Arbitrary names through DbgDemangleName, and arbitrary texts through the
// base-name rules: no crash, no over-read, a result for every name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/linux_demangler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    char* full = nullptr;
    char* base = nullptr;
    const int kind = size != 0 && data[0] == 'K' ? 1 : 0;
    const UBYTE2 rc = DbgDemangleName(kind, name.c_str(), &full, &base);
    if (rc != 66 && rc != 68) __builtin_trap();
    if (rc == 66 && (full == nullptr || base == nullptr)) __builtin_trap();
    // The name's text taken as a demangled name.
    const ByteString text(name.data(), static_cast<unsigned>(name.size()));
    const ByteString result = CXX_Demangler::extractBaseName(text);
    if (result.length() > text.length()) __builtin_trap();
    return 0;
}
