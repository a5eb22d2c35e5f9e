// Machine_Trap: one trap instruction planted at one address of an address
// space, shared by every user trap and temporary entry there. The platform
// writes and removes the instruction; the base lays the saved instruction
// bytes over reads and takes written bytes into them.
#ifndef ENGINE_DEBUGGEE_MACHINE_TRAP_H
#define ENGINE_DEBUGGEE_MACHINE_TRAP_H

#include "foundation/list.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

class Address_Space;
class DSL_Address_Space;
class TrapTag;
class Trap_Manager;
class User_Trap;

class Machine_Trap {
public:
    // Not installed, not usable; the end address is the address.
    Machine_Trap(Trap_Manager& manager, DSL_Address_Space& space, const Unsigned_Bits& address);
    Machine_Trap(const Machine_Trap&) = delete;
    Machine_Trap& operator=(const Machine_Trap&) = delete;

    // Writes the trap instruction; override writes it again over a trap
    // already installed, keeping the saved bytes.
    virtual void install(int override) = 0;
    // The saved bytes where they overlap [address, end) of a read.
    virtual void adjust_read(const Unsigned_Bits& address, const Unsigned_Bits& end, Byte_String& buffer) const;
    // The written bytes become the saved bytes where they overlap, and the
    // trap is written again over them.
    virtual void adjust_write(const Unsigned_Bits& address, const Unsigned_Bits& end, const Byte_String& data);
    // Writes the saved bytes back (into another address space when one is
    // given, which leaves the trap installed here).
    virtual void uninstall(Address_Space* other) = 0;
    // Traces an error when the platform left the trap installed.
    virtual ~Machine_Trap();

    const Unsigned_Bits& address() const { return address_; }
    const Unsigned_Bits& end_address() const { return end_; }
    int installed() const { return installed_; }
    int usable() const { return usable_; }
    const Byte_String& saved_bytes() const { return saved_; }
    DSL_Address_Space& address_space() const { return space_; }
    Trap_Manager& trap_manager() const { return manager_; }
    List<User_Trap*>& user_traps() { return userTraps_; }
    List<TrapTag*>& temporary_users() { return temporaryUsers_; }
    // Nobody uses the trap any more.
    bool unused() const { return userTraps_.count() == 0 && temporaryUsers_.count() == 0; }

protected:
    DSL_Address_Space& space_;
    Unsigned_Bits address_;
    Unsigned_Bits end_;
    int installed_ = 0;
    int usable_ = 0;
    Byte_String saved_;

private:
    // The overlap of [address, end) with the planted range: offsets into
    // the other range and into the saved bytes, and its length; false when
    // none.
    bool overlap(const Unsigned_Bits& address, const Unsigned_Bits& end, unsigned& otherOffset,
                 unsigned& savedOffset, unsigned& length) const;

    List<TrapTag*> temporaryUsers_;
    Trap_Manager& manager_;
    List<User_Trap*> userTraps_;
};

#endif
