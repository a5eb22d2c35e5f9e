// The dump programs' demangler: names beginning "_Z" through the C++ run
// time; every other name, and one that does not demangle, comes back as it
// is. registerCxxDemangler puts one in the process's demangler list.
#ifndef SYMBOLS_TESTS_CXX_DEMANGLER_H
#define SYMBOLS_TESTS_CXX_DEMANGLER_H

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/byte_string.h"
#include "foundation/demangler.h"

class CxxDemangler : public CUL_Demangler {
public:
    int demangle(int, const char* name, ByteString& full, ByteString& base) override {
        std::string text = name;
        if (std::strncmp(name, "_Z", 2) == 0) {
            int status = 0;
            char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            if (status == 0 && out != nullptr) text = out;
            std::free(out);
        }
        std::string plain = text.substr(0, text.find('('));
        const std::string::size_type scope = plain.rfind("::");
        if (scope != std::string::npos) plain = plain.substr(scope + 2);
        full = ByteString(text.data(), static_cast<unsigned>(text.size()));
        base = ByteString(plain.data(), static_cast<unsigned>(plain.size()));
        return 0;
    }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return 0; }
};

inline void registerCxxDemangler() {
    static CxxDemangler demangler;
    CUL_Demangler::demanglerList().append(&demangler);
}

#endif
