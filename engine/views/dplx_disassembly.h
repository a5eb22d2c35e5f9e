// DPLX_Disassembly: the disassembly view of a part, one line per
// instruction of the part's code, and the view shown where no code can be
// read.
#ifndef ENGINE_VIEWS_DPLX_DISASSEMBLY_H
#define ENGINE_VIEWS_DPLX_DISASSEMBLY_H

#include "foundation/unsigned_bits.h"

class DPLX_Part;
class DSL_Absolute_Location;

class DPLX_Disassembly {
public:
    // Over the code of the part's unit.
    explicit DPLX_Disassembly(DPLX_Part* part);
    // Over one range of debuggee code (a part without a unit of its own).
    DPLX_Disassembly(DPLX_Part* part, const DSL_Absolute_Location& start, const Unsigned_Bits& size);
    virtual ~DPLX_Disassembly();
    DPLX_Disassembly(const DPLX_Disassembly&) = delete;
    DPLX_Disassembly& operator=(const DPLX_Disassembly&) = delete;

    // The line of an address; 0 when none.
    virtual unsigned lineOfAddress(const DSL_Absolute_Location& location);
    // The location of a line (new, the caller's); null when none.
    virtual DSL_Absolute_Location* locationOfLine(unsigned line);
    // The line of the instruction at a location; 0 when none.
    virtual unsigned lineOfLocation(const DSL_Absolute_Location& location);
    // The longest line (worked out once) and the number of lines.
    virtual unsigned recordLength();
    virtual unsigned lineCount();
    // Forgets the line map; it is built again when next needed.
    void invalidate();
    void buildMap(const DSL_Absolute_Location& start, const Unsigned_Bits& size);

protected:
    DPLX_Part* part_;
};

// Shown for a location whose code range is unknown.
class DPLX_Disassembly_Unavailable : public DPLX_Disassembly {
public:
    explicit DPLX_Disassembly_Unavailable(DPLX_Part* part);
};

#endif
