// LINUX_MachineTrap: a trap instruction planted in a traced process. It
// saves the instruction bytes under it, writes the trap word over them and
// writes the saved bytes back when it is taken out.
#ifndef ENGINE_LINUX_LINUX_MACHINE_TRAP_H
#define ENGINE_LINUX_LINUX_MACHINE_TRAP_H

#include "engine/debuggee/machine_trap.h"

class LINUX_AddressSpace;

class LINUX_MachineTrap : public Machine_Trap {
public:
    LINUX_MachineTrap(Trap_Manager& manager, LINUX_AddressSpace& space, const Unsigned_Bits& address);
    // Takes the trap out of its own address space first.
    ~LINUX_MachineTrap() override;

    void install(int override) override;
    // other: a forked child's copy of the memory (the trap stays planted
    // here), or null.
    void uninstall(Address_Space* other) override;

private:
    LINUX_AddressSpace& linuxSpace_;
};

#endif
