// Step_Into_Stop_Finder: the stop condition of a run-to step. When a step
// enters a section it gives the range the step goes on through (the rest
// of a line, a prologue up to the first line), or none: the step ends.
#ifndef ENGINE_DEBUGGEE_STEP_INTO_STOP_FINDER_H
#define ENGINE_DEBUGGEE_STEP_INTO_STOP_FINDER_H

#include "foundation/unsigned_bits.h"

class DSL_Address_Range;
class DSL_Loaded_Section;
class Thread;

class Step_Into_Stop_Finder {
public:
    // The platform's stop finder.
    static Step_Into_Stop_Finder* create();

    Step_Into_Stop_Finder() = default;
    Step_Into_Stop_Finder(const Step_Into_Stop_Finder&) = delete;
    Step_Into_Stop_Finder& operator=(const Step_Into_Stop_Finder&) = delete;
    virtual ~Step_Into_Stop_Finder() = default;

    // A new range to step through from the address, or null, from the
    // compiled unit and the line records of the section's code there.
    virtual DSL_Address_Range* range_after_entry(DSL_Loaded_Section& section, const Unsigned_Bits& address,
                                                 Thread& thread);
    // The second attempt when the first gives none: none here.
    virtual DSL_Address_Range* range_after_prolog(DSL_Loaded_Section& section, const Unsigned_Bits& address,
                                                  Thread& thread);
};

#endif
