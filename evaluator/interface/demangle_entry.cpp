// The demangling entries. The engine calls them on the symbol reader's
// thread as well, under its lock: they share nothing with the other entries
// and write no trace lines.
#include <cstring>

#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/linux_demangler.h"

namespace {

// The one demangler, made by the first request for kind 0.
Linux_Demangler* evaluatorDemangler(int kind) {
    static Linux_Demangler* demangler = nullptr;
    if (demangler == nullptr && kind == 0) demangler = new Linux_Demangler();
    return demangler;
}

}  // namespace

UBYTE2 DbgDemangleName(int kind, const char* name, char** full, char** base) {
    static ByteString* const fullText = new ByteString();
    static ByteString* const baseText = new ByteString();
    const Linux_Demangler* demangler = evaluatorDemangler(kind);
    if (demangler == nullptr) return 68;
    demangler->demangle_name(name != nullptr ? name : "", *fullText, *baseText);
    // An empty text has no buffer: hand out a terminator instead.
    static char empty[1] = {'\0'};
    const auto text = [](ByteString& s) {
        unsigned char* p = s;
        return p != nullptr ? reinterpret_cast<char*>(p) : empty;
    };
    if (full != nullptr) *full = text(*fullText);
    if (base != nullptr) *base = text(*baseText);
    return 66;
}

UBYTE2 DbgRemangleName() { return 70; }
