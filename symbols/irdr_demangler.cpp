/*
 * Turns linkage names into readable full and base names by asking the host's registered
 * demanglers. The three-argument demangleName() does the work, and the other overloads convert its
 * two texts to pointers, RDR_String fields or a single value. A demangler found by language or by
 * its first success is kept in demangler_, which later calls use without another search.
 */
#include "symbols/irdr_demangler.h"

#include <cstring>

#include "foundation/demangler.h"

namespace {

// Stands a null name equal to an empty text. Lengths are compared first, so memcmp reads no
// further than either text reaches.
bool sameText(const char* name, const ByteString& text) {
    const unsigned length = text.length();
    if (name == nullptr) return length == 0;
    return std::strlen(name) == length && std::memcmp(name, static_cast<const unsigned char*>(text), length) == 0;
}

// The input pointer when the result is the input itself, or empty; else
// the result interned.
const char* resultText(const RDR_Module& module, const char* name, const ByteString& result) {
    if (result.length() == 0 || sameText(name, result)) return name;
    return IRDR_Allocator::makeString(module, result);
}

}  // namespace

IRDR_Demangler::IRDR_Demangler(const RDR_Module& module)
    : demangler_(nullptr), module_(module), language_(RDR_NoLanguage) {}

CUL_Demangler* IRDR_Demangler::demangler() const {
    if (demangler_ != nullptr) return demangler_;
    const List<CUL_Demangler*> all = CUL_Demangler::registeredDemanglers();
    // Goes from the last registered to the first, so a later registration takes precedence over an
    // earlier one for the same language.
    for (unsigned i = all.count(); i > 0; --i) {
        CUL_Demangler* candidate = all[i - 1];
        if (candidate != nullptr && static_cast<unsigned>(candidate->language()) == language_) {
            // Storing the choice makes it final: setLanguage() changes language_ but does not
            // clear this pointer.
            demangler_ = candidate;
            break;
        }
    }
    return demangler_;
}

int IRDR_Demangler::demangleName(const char* name, ByteString& full, ByteString& base) const {
    if (CUL_Demangler* chosen = demangler()) return chosen->demangle(0, name, full, base);
    const List<CUL_Demangler*> all = CUL_Demangler::registeredDemanglers();
    for (unsigned i = all.count(); i > 0; --i) {
        CUL_Demangler* candidate = all[i - 1];
        if (candidate == nullptr) continue;
        // Cleared for each candidate, so that text left by the one before cannot pass the test
        // below.
        full = ByteString();
        base = ByteString();
        const int result = candidate->demangle(0, name, full, base);
        // A candidate counts only when it filled both texts and the full one differs from the
        // input. A name that comes back unchanged leaves the choice open for the next name.
        if (full.length() != 0 && base.length() != 0 && !sameText(name, full)) {
            demangler_ = candidate;
            return result;
        }
    }
    const unsigned length = name == nullptr ? 0 : static_cast<unsigned>(std::strlen(name));
    full = ByteString(name, length);
    base = full;
    return 0;
}

void IRDR_Demangler::demangleName(const char* name, const char** full, const char** base) const {
    ByteString fullText;
    ByteString baseText;
    demangleName(name, fullText, baseText);
    if (full != nullptr) *full = resultText(module_, name, fullText);
    if (base != nullptr) *base = resultText(module_, name, baseText);
}

void IRDR_Demangler::demangleName(const char* name, RDR_String* full, RDR_String* base) const {
    ByteString fullText;
    ByteString baseText;
    demangleName(name, fullText, baseText);
    if (full != nullptr) full->setText(resultText(module_, name, fullText));
    if (base != nullptr) base->setText(resultText(module_, name, baseText));
}

ByteString IRDR_Demangler::demangleName(const char* name) const {
    ByteString full;
    ByteString base;
    demangleName(name, full, base);
    return full;
}
