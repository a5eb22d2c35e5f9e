// CUL_Demangler: a demangler of linkage names that the language services
// lend to the rest of the system, and the process-wide list of them.
#ifndef FOUNDATION_DEMANGLER_H
#define FOUNDATION_DEMANGLER_H

#include "foundation/list.h"

class ByteString;

class CUL_Demangler {
public:
    virtual ~CUL_Demangler();
    // Writes the full and base names of a linkage name; both stay empty when
    // the name cannot be demangled.
    virtual int demangle(int scheme, const char* name, ByteString& full, ByteString& base) = 0;
    virtual int remangle(int scheme, int kind, const char* name, ByteString& mangled,
                         ByteString& remangled, ByteString& demangled) = 0;
    // The language whose names this demangler serves.
    virtual int language() = 0;

    // The registered demanglers, in registration order; made empty on the
    // first call, kept until the process ends. The list itself takes no
    // lock: a thread that walks it while another may register or remove
    // demanglers uses the calls below.
    __attribute__((visibility("default"))) static List<CUL_Demangler*>& demanglerList();
    // Append, remove every entry of, and copy the list under its lock.
    __attribute__((visibility("default"))) static void registerDemangler(CUL_Demangler* demangler);
    __attribute__((visibility("default"))) static void unregisterDemangler(CUL_Demangler* demangler);
    __attribute__((visibility("default"))) static List<CUL_Demangler*> registeredDemanglers();
};

#endif
