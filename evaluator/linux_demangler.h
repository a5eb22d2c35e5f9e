// Linux_Demangler: C++ linkage names to their demangled text and base name
// through the C++ run time's __cxa_demangle; CXX_Demangler::extractBaseName
// takes a demangled name to its unqualified function or class name.
#ifndef EVALUATOR_LINUX_DEMANGLER_H
#define EVALUATOR_LINUX_DEMANGLER_H

#include "foundation/byte_string.h"

class CXX_Demangler {
public:
    // The name without parameters, trailing const or volatile, template
    // arguments and qualifiers; operator->, operator>> and operator> keep
    // their operator text.
    static ByteString extractBaseName(const ByteString& full);
};

class Linux_Demangler {
public:
    Linux_Demangler();
    ~Linux_Demangler();
    Linux_Demangler(const Linux_Demangler&) = delete;
    Linux_Demangler& operator=(const Linux_Demangler&) = delete;

    // full: the demangled text, or the name itself when it does not demangle.
    virtual void demangle_name(const char* name, ByteString& full) const;
    // The same, and base: the base name of the demangled text, or the name.
    virtual void demangle_name(const char* name, ByteString& full, ByteString& base) const;

    // The demangled text in the demangler's buffer, or null.
    const char* demangleIt(const char* name) const;

private:
    // A buffer of n characters and a terminator, when n is above the size.
    void reallocBuffer(unsigned n) const;

    mutable char* buffer_;  // malloc'd: __cxa_demangle may realloc it
    mutable unsigned size_;  // characters, not counting the terminator
};

#endif
