/*
 * Hides a planted trap from readers and writers of the debuggee's memory. While the trap is
 * installed, reads get the saved bytes laid over the trap's, and written bytes that fall on the
 * trap are taken into the saved ones. Both rely on overlap, which turns two address ranges into
 * offsets and a length. Derived classes must uninstall before this destructor runs.
 */
#include "engine/debuggee/machine_trap.h"

#include "foundation/trace.h"

Machine_Trap::Machine_Trap(Trap_Manager& manager, DSL_Address_Space& space, const Unsigned_Bits& address)
    : space_(space), address_(address), end_(address), manager_(manager) {}

Machine_Trap::~Machine_Trap() {
    if (installed_) traceError("quen/src/dsl/idsl/idcmtrap", 192, "Derived class's destructor did not uninstall the trap.");
}

// For a trap over 0x100 to 0x104 and a request for 0xFE to 0x102, otherOffset is 2, savedOffset 0
// and length 2. Ends are exclusive, and an empty planted range overlaps nothing.
bool Machine_Trap::overlap(const Unsigned_Bits& address, const Unsigned_Bits& end, unsigned& otherOffset,
                           unsigned& savedOffset, unsigned& length) const {
    // Distances only, so that nothing wraps at the top of the space.
    const unsigned long long planted = end_.value() - address_.value();
    const unsigned long long other = end.value() - address.value();
    unsigned long long from;
    unsigned long long into;
    unsigned long long n;
    if (address_ >= address) {
        from = 0;
        into = address_.value() - address.value();
        if (into >= other) return false;
        n = planted < other - into ? planted : other - into;
    } else {
        into = 0;
        from = address.value() - address_.value();
        if (from >= planted) return false;
        n = planted - from < other ? planted - from : other;
    }
    // saved_ may hold fewer bytes than the planted range; testing first keeps the unsigned
    // subtraction from wrapping.
    if (from >= saved_.length()) return false;
    if (n > saved_.length() - from) n = saved_.length() - from;
    if (n == 0) return false;
    otherOffset = static_cast<unsigned>(into);
    savedOffset = static_cast<unsigned>(from);
    length = static_cast<unsigned>(n);
    return true;
}

void Machine_Trap::adjust_read(const Unsigned_Bits& address, const Unsigned_Bits& end, Byte_String& buffer) const {
    unsigned into = 0;
    unsigned from = 0;
    unsigned n = 0;
    if (!installed_ || !overlap(address, end, into, from, n)) return;
    if (into >= buffer.length()) return;
    if (n > buffer.length() - into) n = buffer.length() - into;
    buffer.overlay_with(saved_.data() + from, n, into);
}

void Machine_Trap::adjust_write(const Unsigned_Bits& address, const Unsigned_Bits& end, const Byte_String& data) {
    unsigned from = 0;
    unsigned into = 0;
    unsigned n = 0;
    if (!installed_ || !overlap(address, end, from, into, n)) return;
    if (from >= data.length()) return;
    if (n > data.length() - from) n = data.length() - from;
    saved_.overlay_with(data.data() + from, n, into);
    // Comes last, once saved_ has taken the new bytes.
    install(1);
}
