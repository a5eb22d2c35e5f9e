// Trap_Manager: the traps of one address space. Every party that wants a
// trap at an address shares the one machine trap planted there; the manager
// keeps the planted traps consistent and hides them from reads and writes
// of debuggee memory.
#ifndef ENGINE_DEBUGGEE_TRAP_MANAGER_H
#define ENGINE_DEBUGGEE_TRAP_MANAGER_H

#include "foundation/list.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

class Address_Space;
class CUL_Condition;
class DSL_Address_Space;
class DSL_Loaded_Module;
class DSL_Thread;
class Machine_Trap;
class Named_Function_Trap;
class Special_User_Trap;
class Thread;
class User_Trap;

class Trap_Manager {
public:
    explicit Trap_Manager(Address_Space& space);
    Trap_Manager(const Trap_Manager&) = delete;
    Trap_Manager& operator=(const Trap_Manager&) = delete;
    // The traps left go untold: their owners go with the address space.
    ~Trap_Manager();

    // Null when no usable machine trap can be had at the address.
    User_Trap* add_trap(const Unsigned_Bits& address, CUL_Condition* condition);
    // A special user trap of type 8: one-shot or not, for one thread or any.
    Special_User_Trap* add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap, bool oneShot,
                                        DSL_Thread* thread);
    // A special user trap of type 2, with the special trap's condition.
    Special_User_Trap* add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap,
                                        CUL_Condition* condition);
    // Deletes the user trap, and its machine trap when nobody uses it any more.
    void remove_trap(User_Trap* trap);
    bool has_trap(const Unsigned_Bits& address, bool onlyInstalled) const;
    // Plants every machine trap but the one stepped over.
    void install_all(int override);
    // Takes every machine trap out of memory (out of another address space's
    // memory when one is given, which leaves the traps planted here).
    void uninstall_all(Address_Space* other);
    // Planted traps show the debuggee's own bytes in a buffer read at address.
    void adjust_read(const Unsigned_Bits& address, Byte_String& buffer) const;
    // length bytes of data were written at address: traps there take them.
    void adjust_write(const Unsigned_Bits& address, const Byte_String& data, unsigned int length);
    // Removes, last to first, the user traps whose condition has served.
    void remove_disowned_traps();
    // Removes the user traps in the module's sections, then the machine traps
    // there that nobody uses any more.
    void remove_module_traps(const DSL_Loaded_Module& module);

    // The machine trap at exactly that address, or null.
    Machine_Trap* machine_trap_at(const Unsigned_Bits& address) const;
    const List<Machine_Trap*>& machine_traps() const { return machineTraps_; }
    const List<User_Trap*>& user_traps() const { return userTraps_; }
    int installed() const { return installed_; }
    Machine_Trap* stepped_over_trap() const { return steppedOver_; }
    Thread* command_thread() const { return commandThread_; }
    void set_command_thread(Thread* thread) { commandThread_ = thread; }
    // Clears the command thread when it is that thread.
    void forget_command_thread(const Thread* thread) {
        if (commandThread_ == thread) commandThread_ = nullptr;
    }

private:
    // The usable machine trap at the address, made (and planted when the
    // manager is installed) when there is none; null when it is not usable.
    Machine_Trap* get_machine_trap(const Unsigned_Bits& address);
    void join(User_Trap* trap);
    // Deletes the machine trap when nobody uses it any more.
    void drop_if_unused(Machine_Trap* trap);

    Address_Space& space_;
    Thread* commandThread_ = nullptr;
    List<Machine_Trap*> machineTraps_;
    int installed_ = 1;
    Machine_Trap* steppedOver_ = nullptr;
    List<User_Trap*> userTraps_;
};

#endif
