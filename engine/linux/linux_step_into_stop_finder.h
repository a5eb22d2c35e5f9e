// LINUX_Step_Into_Stop_Finder: the stop finder of run-to steps on Linux. It
// keeps the common first attempt and, as the second, steps through a frame
// set-up sequence found at the address.
#ifndef ENGINE_LINUX_LINUX_STEP_INTO_STOP_FINDER_H
#define ENGINE_LINUX_LINUX_STEP_INTO_STOP_FINDER_H

#include "engine/debuggee/step_into_stop_finder.h"

class LINUX_Step_Into_Stop_Finder : public Step_Into_Stop_Finder {
public:
    // The range of the three bytes 0x55 0x89 0xE5 when the address holds
    // them, else null.
    DSL_Address_Range* range_after_prolog(DSL_Loaded_Section& section, const Unsigned_Bits& address,
                                          Thread& thread) override;
};

#endif
