// IRDR_Demangler: a unit reader's demangling of linkage names through the
// host's registered demanglers. The demangler that serves the unit's
// language is taken first; otherwise the first one that changes a name is
// kept for all the unit's later names. Results are interned in the module's
// string heap where asked. Runs under the caller's module mutex.
#ifndef SYMBOLS_IRDR_DEMANGLER_H
#define SYMBOLS_IRDR_DEMANGLER_H

#include "foundation/byte_string.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_language.h"

class CUL_Demangler;
class RDR_Module;

class IRDR_Demangler {
public:
    explicit IRDR_Demangler(const RDR_Module& module);

    // The chosen demangler; when none is chosen yet, the last registered one
    // of the stored language becomes it. Null when there is none.
    CUL_Demangler* demangler() const;

    // The full and the base name of a linkage name; when no demangler
    // changes it, both are the name itself (empty for null). Answers the
    // demangler's result, 0 when none was used.
    int demangleName(const char* name, ByteString& full, ByteString& base) const;
    // Each non-null output gets the name pointer itself when the result
    // equals the name, else the result interned in the module.
    void demangleName(const char* name, const char** full, const char** base) const;
    void demangleName(const char* name, RDR_String* full, RDR_String* base) const;
    // The full name alone.
    ByteString demangleName(const char* name) const;

    // The unit reader stores its unit's language before every request.
    void setLanguage(RDR_Language language) { language_ = language; }
    RDR_Language language() const { return language_; }

private:
    mutable CUL_Demangler* demangler_;
    const RDR_Module& module_;
    RDR_Language language_;
};

#endif
