// LINUX_Module_Cache: the process's open-file cache. Idle Linux modules keep
// their files open in it, at most kCapacity of them; when one more comes,
// the file of the least recently used one is closed.
#ifndef SYMBOLS_OPEN_FILE_CACHE_H
#define SYMBOLS_OPEN_FILE_CACHE_H

#include "foundation/critical_section.h"
#include "foundation/list.h"

class LINUX_Module;

class LINUX_Module_Cache {
public:
    static constexpr unsigned int kCapacity = 10;

    // Made on first use, never deleted.
    static LINUX_Module_Cache* instance();

    // Puts module at the most recent end (taking it out first when it is
    // there); with the cache full, the oldest module's file is closed and
    // the module leaves the cache. The caller holds module's mutex.
    void __cache(const LINUX_Module* module);
    // Takes module out when it is there. The caller holds module's mutex.
    void __uncache(const LINUX_Module* module);

    LINUX_Module_Cache(const LINUX_Module_Cache&) = delete;
    LINUX_Module_Cache& operator=(const LINUX_Module_Cache&) = delete;

private:
    LINUX_Module_Cache();
    void removeLocked(const LINUX_Module* module);

    List<const LINUX_Module*> modules_;  // oldest first
    // Modules of different mutexes meet in the one list.
    UNIX_Critical_Section lock_;
};

#endif
