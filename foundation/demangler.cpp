/*
 * Keeps the process-wide list of demanglers behind one mutex. Registering, unregistering and
 * copying each hold it for their whole work, while demanglerList hands out the bare reference.
 */
#include "foundation/demangler.h"

#include <mutex>

namespace {

// Like the list it guards, the mutex is never destroyed.
std::mutex& listLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

}  // namespace

CUL_Demangler::~CUL_Demangler() = default;

List<CUL_Demangler*>& CUL_Demangler::demanglerList() {
    // Never destroyed: threads may still demangle while the process exits.
    static List<CUL_Demangler*>* const list = new List<CUL_Demangler*>();
    return *list;
}

void CUL_Demangler::registerDemangler(CUL_Demangler* demangler) {
    std::lock_guard<std::mutex> hold(listLock());
    demanglerList().append(demangler);
}

void CUL_Demangler::unregisterDemangler(CUL_Demangler* demangler) {
    std::lock_guard<std::mutex> hold(listLock());
    List<CUL_Demangler*>& list = demanglerList();
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (unsigned i = list.count(); i > 0; --i)
        if (list[i - 1] == demangler) list.remove(i - 1);
}

List<CUL_Demangler*> CUL_Demangler::registeredDemanglers() {
    std::lock_guard<std::mutex> hold(listLock());
    return demanglerList();
}
