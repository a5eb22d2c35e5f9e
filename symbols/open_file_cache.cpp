#include "symbols/open_file_cache.h"

#include "foundation/critical_section.h"
#include "symbols/linux_module.h"

LINUX_Module_Cache* LINUX_Module_Cache::instance() {
    static LINUX_Module_Cache* const cache = new LINUX_Module_Cache;
    return cache;
}

LINUX_Module_Cache::LINUX_Module_Cache() : modules_(kCapacity) {}

void LINUX_Module_Cache::removeLocked(const LINUX_Module* module) {
    const unsigned int position = modules_.findItem(module);
    if (position != 0) modules_.remove(position - 1);
}

void LINUX_Module_Cache::__cache(const LINUX_Module* module) {
    CUL_Section_Hold lock(lock_);
    removeLocked(module);
    if (modules_.count() >= kCapacity) {
        // The oldest module is idle: it is in the cache only between reads,
        // and a module leaves the cache (under this lock) before it reads.
        modules_[0]->file().close();
        modules_.remove(0);
    }
    modules_.append(module);
}

void LINUX_Module_Cache::__uncache(const LINUX_Module* module) {
    CUL_Section_Hold lock(lock_);
    removeLocked(module);
}
