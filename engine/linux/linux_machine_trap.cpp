/*
 * Swaps the instruction at one address for the trap instruction and back, using the address
 * space's system_read and system_write. install() fills saved_ and uninstall() writes it out
 * again, so the first must have succeeded before the second has anything to restore. installed_
 * tracks this object's own address space only, and lets the destructor run after an explicit
 * uninstall without writing again.
 */
#include "engine/linux/linux_machine_trap.h"

#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "foundation/trace.h"

LINUX_MachineTrap::LINUX_MachineTrap(Trap_Manager& manager, LINUX_AddressSpace& space, const Unsigned_Bits& address)
    : Machine_Trap(manager, space, address), linuxSpace_(space) {}

LINUX_MachineTrap::~LINUX_MachineTrap() { uninstall(nullptr); }

void LINUX_MachineTrap::install(int override) {
    const unsigned long long at = address_.value();
    if (installed_ && !override) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap being reinstalled at 0x%llx; trap was already installed",
                 at);
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap being installed at 0x%llx; isInstalled = %d; override = %d",
             at, installed_, override);
    const Byte_String& trap = trapInstructionBytes().trap;
    // When override forces a rewrite of an installed trap, memory may already hold the trap
    // instruction; saving it again would lose the original bytes.
    if (!installed_) {
        Byte_String original;
        if (linuxSpace_.system_read(original, address_, trap.length()) < trap.length()) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap at 0x%llx installation error - read failed", at);
            return;
        }
        saved_ = Byte_String(original.data(), trap.length());
    }
    // The state changes only after a complete write; otherwise installed_ and end_ keep their
    // earlier values.
    if (linuxSpace_.system_write(trap, address_, trap.length()) == trap.length()) {
        usable_ = 1;
        installed_ = 1;
        end_ = address_ + Unsigned_Bits(trap.length());
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap at 0x%llx installation error - write failed", at);
    }
}

void LINUX_MachineTrap::uninstall(Address_Space* other) {
    const unsigned long long at = address_.value();
    const unsigned length = trapInstructionBytes().trap.length();
    // installed_ is left alone on this path, so the trap in the own space can still be removed
    // later.
    if (other != nullptr && other != &linuxSpace_) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap being removed at 0x%llx from other address space", at);
        other->system_write(saved_, address_, length);
        return;
    }
    if (!installed_) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Machine Trap has already been removed at 0x%llx from current address space", at);
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap being removed at 0x%llx from current address space", at);
    linuxSpace_.system_write(saved_, address_, length);
    installed_ = 0;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Machine Trap at 0x%llx marked as removed", at);
}
