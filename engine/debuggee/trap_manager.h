// Trap_Manager: the traps of one address space. Every party that wants a
// trap at an address shares the one machine trap planted there; the manager
// keeps the planted traps consistent and hides them from reads and writes
// of debuggee memory.
#ifndef ENGINE_DEBUGGEE_TRAP_MANAGER_H
#define ENGINE_DEBUGGEE_TRAP_MANAGER_H

#include "engine/debuggee/trap_tag.h"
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
class Thread_Exit_Trap;
class User_Trap;

class Trap_Manager {
public:
    explicit Trap_Manager(Address_Space& space);
    Trap_Manager(const Trap_Manager&) = delete;
    Trap_Manager& operator=(const Trap_Manager&) = delete;
    // The temporary entries are cleared; the traps left go untold: their
    // owners go with the address space.
    ~Trap_Manager();

    // Null when no usable machine trap can be had at the address.
    User_Trap* add_trap(const Unsigned_Bits& address, CUL_Condition* condition);
    // A special user trap of type 8: one-shot or not, for one thread or any.
    Special_User_Trap* add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap, bool oneShot,
                                        DSL_Thread* thread);
    // A special user trap of type 2, with the special trap's condition.
    Special_User_Trap* add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap,
                                        CUL_Condition* condition);
    // Null, with a trace, when no usable machine trap can be had.
    Thread_Exit_Trap* add_threadexit_trap(const Unsigned_Bits& address);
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

    // A temporary entry of the kind (TrapTag::TrapType): 1 when no usable
    // machine trap can be had, 0 otherwise (also for kinds that plant nothing).
    int add_temp_trap(int kind, const Unsigned_Bits& address, const Unsigned_Bits& stack);
    // A failsafe entry checked against the command thread's stack pointer.
    void add_failsafe_trap(const Unsigned_Bits& address);
    // Removes every temporary entry, failsafe entries only when asked.
    void clear_temp_traps(bool withFailsafe);
    // Takes the trap at the address out of memory while a thread executes
    // the instruction under it, planting the one stepped over before again.
    void step_over_trap_at(const Unsigned_Bits& address);
    // The same before a single step whose end the hop tag (hop set) or the
    // destination tag wins by default.
    void prepare_single_step(const Unsigned_Bits& address, bool hop);
    // The thread stopped on a trap or at the end of a single step: chooses
    // the winner, tells the owners of the user traps hit and prunes the
    // temporary entries.
    void handle_trap_stop(Thread& thread, int singleStepEnded);
    // A temporary kind triggered: it wins unless the winner's type is higher.
    void note_triggered(TrapTag& tag);
    Trap_Face& winner() const { return *winner_; }
    bool failsafe_hit() const { return failsafeHit_; }
    bool has_failsafe_entries() { return failsafe_.entries().count() != 0; }
    TrapTag& tag(TrapTag::TrapType type);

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
    // Removes the tag's entry at the index, with its trace.
    void remove_entry(TrapTag& tag, unsigned index);
    void remove_entries(TrapTag& tag);
    // Removes the tag's entries with a stack check whose frame is gone.
    void prune(TrapTag& tag, bool strict);
    void offer(TrapTag& tag, Thread& thread, const Unsigned_Bits& address);

    Address_Space& space_;
    Thread* commandThread_ = nullptr;
    bool failsafeHit_ = false;
    List<Machine_Trap*> machineTraps_;
    int installed_ = 1;
    Machine_Trap* steppedOver_ = nullptr;
    List<User_Trap*> userTraps_;
    TrapTag destination_{TrapTag::kDestination, "DEST", true};
    TrapTag failsafe_{TrapTag::kFailsafe, "FAILSAFE", true};
    TrapTag hop_{TrapTag::kHop, "HOP", false};
    TrapTag return_{TrapTag::kReturn, "RETURN", false};
    TrapTag step_{TrapTag::kStep, "STEP", false};
    Trap_Face* winner_ = &hop_;
    TrapTag* stepEnd_ = &hop_;
};

#endif
