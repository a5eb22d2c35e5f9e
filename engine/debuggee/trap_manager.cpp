/*
 * Keeps one planted trap per address and shares it among lasting user traps and the temporary
 * entries of five tags. Adding goes through get_machine_trap, which finds or makes the trap;
 * removal ends in drop_if_unused, which deletes it once nobody uses it. At a stop,
 * handle_trap_stop lifts the trap under the thread, picks a winner among user traps and tags, and
 * discards entries that are spent or whose frame is gone. The lifted trap stays in steppedOver_,
 * and installed_ decides whether it is planted again later.
 */
#include "engine/debuggee/trap_manager.h"

#include <initializer_list>

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/thread_exit_trap.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"

namespace {

template <typename T>
void removeItem(List<T*>& list, T* item) {
    // findItem counts from 1 and gives 0 for an absent item, hence the minus one. Only one
    // occurrence goes, which matters for lists that hold a tag once per entry.
    const unsigned at = list.findItem(item);
    if (at != 0) list.remove(at - 1);
}

bool inModule(const DSL_Loaded_Module& module, const Unsigned_Bits& address) {
    DSL_Loaded_Module& sectionsOf = const_cast<DSL_Loaded_Module&>(module);
    const List<DSL_Loaded_Section*>& sections = sectionsOf.sections();
    for (unsigned i = 0; i < sections.count(); ++i)
        if (sections[i]->range().contains(address)) return true;
    return false;
}

}  // namespace

Trap_Manager::Trap_Manager(Address_Space& space) : space_(space) {}

Trap_Manager::~Trap_Manager() {
    // Temporary entries and user traps both refer to machine traps, so the machine traps are
    // deleted last.
    clear_temp_traps(true);
    for (unsigned i = userTraps_.count(); i-- > 0;) {
        userTraps_[i]->forget_owners();
        delete userTraps_[i];
    }
    for (unsigned i = machineTraps_.count(); i-- > 0;) delete machineTraps_[i];
}

Machine_Trap* Trap_Manager::machine_trap_at(const Unsigned_Bits& address) const {
    for (unsigned i = machineTraps_.count(); i-- > 0;)
        if (machineTraps_[i]->address() == address) return machineTraps_[i];
    return nullptr;
}

Machine_Trap* Trap_Manager::get_machine_trap(const Unsigned_Bits& wanted) {
    // Words that cannot carry a trap are passed over.
    Unsigned_Bits address = wanted;
    // The first thread serves to decode; without one the address is taken as it stands. If the
    // word at 0x1000 cannot carry a trap and is 4 bytes long, 0x1004 is tried next, so the trap
    // may sit beyond the address asked for. A size of 0 must end the walk, which would otherwise
    // never advance.
    List<DSL_Thread*>& threads = space_.owner().threads();
    if (threads.count() != 0) {
        Thread& first = *static_cast<Thread*>(threads[0]);
        for (HSL_Instruction* at = first.instruction_at(address, nullptr); at != nullptr;
             at = first.instruction_at(address, nullptr)) {
            const bool valid = at->is_trap_valid();
            const unsigned size = at->size();
            delete at;
            if (valid || size == 0) break;
            address = address + Unsigned_Bits(size);
        }
    }
    // A trap already here is shared as it is, planted or not; an unusable one refuses every
    // request at this address.
    if (Machine_Trap* existing = machine_trap_at(address)) return existing->usable() ? existing : nullptr;
    Machine_Trap* made = space_.make_machine_trap(address);
    if (made == nullptr) return nullptr;
    // Listed before the usable test, so a trap that proves unusable is found by the next request
    // instead of being made again.
    machineTraps_.append(made);
    if (installed_) made->install(0);
    return made->usable() ? made : nullptr;
}

// Both lists must hold the trap: the machine trap's list is walked on a hit and shows that the
// trap is in use, while the manager's list is what removal and destruction go by.
void Trap_Manager::join(User_Trap* trap) {
    trap->machine_trap().user_traps().append(trap);
    userTraps_.append(trap);
}

User_Trap* Trap_Manager::add_trap(const Unsigned_Bits& address, CUL_Condition* condition) {
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) return nullptr;
    User_Trap* trap = new User_Trap(*this, *machine, condition);
    join(trap);
    return trap;
}

Special_User_Trap* Trap_Manager::add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap,
                                                  bool oneShot, DSL_Thread* thread) {
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) return nullptr;
    Special_User_Trap* made =
        new Special_User_Trap(*this, *machine, trap, Special_User_Trap::kHighType, nullptr, false, oneShot, thread);
    join(made);
    return made;
}

Special_User_Trap* Trap_Manager::add_special_trap(const Unsigned_Bits& address, Named_Function_Trap& trap,
                                                  CUL_Condition* condition) {
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) return nullptr;
    Special_User_Trap* made =
        new Special_User_Trap(*this, *machine, trap, Special_User_Trap::kLowType, condition, false, false, nullptr);
    join(made);
    return made;
}

Thread_Exit_Trap* Trap_Manager::add_threadexit_trap(const Unsigned_Bits& address) {
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) {
        traceDSL("Trap_Manager::add_threadexit_trap", 139, "Cannot add thread exit trap at address %lld",
                 static_cast<long long>(address.value()));
        return nullptr;
    }
    Thread_Exit_Trap* made = new Thread_Exit_Trap(*this, *machine, space_.owner());
    join(made);
    return made;
}

// Call it after the user or entry has been taken off the trap's lists, or the trap still counts as
// used. steppedOver_ is cleared so that it does not point at a deleted trap.
void Trap_Manager::drop_if_unused(Machine_Trap* trap) {
    if (!trap->unused()) return;
    removeItem(machineTraps_, trap);
    if (steppedOver_ == trap) steppedOver_ = nullptr;
    delete trap;
}

void Trap_Manager::remove_trap(User_Trap* trap) {
    // The search compares pointers only, so a trap already removed is left alone. Below, the user
    // trap is unlinked before drop_if_unused, so that the last user takes the planted trap with
    // it.
    if (trap == nullptr || userTraps_.findItem(trap) == 0) return;
    removeItem(userTraps_, trap);
    Machine_Trap* machine = &trap->machine_trap();
    removeItem(machine->user_traps(), trap);
    drop_if_unused(machine);
    delete trap;
}

bool Trap_Manager::has_trap(const Unsigned_Bits& address, bool onlyInstalled) const {
    const Machine_Trap* trap = machine_trap_at(address);
    return trap != nullptr && (!onlyInstalled || trap->installed());
}

void Trap_Manager::install_all(int override) {
    for (unsigned i = 0; i < machineTraps_.count(); ++i)
        if (machineTraps_[i] != steppedOver_) machineTraps_[i]->install(override);
    installed_ = 1;
}

void Trap_Manager::uninstall_all(Address_Space* other) {
    for (unsigned i = 0; i < machineTraps_.count(); ++i) machineTraps_[i]->uninstall(other);
    if (other == nullptr || other == &space_) installed_ = 0;
}

void Trap_Manager::adjust_read(const Unsigned_Bits& address, Byte_String& buffer) const {
    const Unsigned_Bits end = address + Unsigned_Bits(buffer.length());
    for (unsigned i = 0; i < machineTraps_.count(); ++i) machineTraps_[i]->adjust_read(address, end, buffer);
}

void Trap_Manager::adjust_write(const Unsigned_Bits& address, const Byte_String& data, unsigned int length) {
    // The shorter length counts: a length of 16 with 8 bytes of data gives a range of 8 bytes.
    const unsigned n = length < data.length() ? length : data.length();
    const Unsigned_Bits end = address + Unsigned_Bits(n);
    for (unsigned i = 0; i < machineTraps_.count(); ++i) machineTraps_[i]->adjust_write(address, end, data);
}

void Trap_Manager::remove_disowned_traps() {
    for (unsigned i = userTraps_.count(); i-- > 0;) {
        if (i >= userTraps_.count()) continue;  // a removal took more than one
        User_Trap* trap = userTraps_[i];
        if (trap->condition() != nullptr && trap->condition()->is_finished()) remove_trap(trap);
    }
}

void Trap_Manager::remove_module_traps(const DSL_Loaded_Module& module) {
    for (unsigned i = userTraps_.count(); i-- > 0;) {
        if (i >= userTraps_.count()) continue;
        User_Trap* trap = userTraps_[i];
        if (inModule(module, trap->machine_trap().address())) remove_trap(trap);
    }
    // Temporary entries on the module's traps go too, or the traps would
    // stay planted in code that is gone.
    for (TrapTag* tag : {&destination_, &failsafe_, &hop_, &return_, &step_}) {
        for (unsigned i = tag->entries().count(); i-- > 0;)
            if (i < tag->entries().count() && inModule(module, tag->entries()[i]->trap->address()))
                remove_entry(*tag, i);
    }
    // The removals above already dropped machine traps as their last user left; this pass catches
    // those that had no user at all, such as ones found unusable when made.
    for (unsigned i = machineTraps_.count(); i-- > 0;) {
        if (i >= machineTraps_.count()) continue;
        if (inModule(module, machineTraps_[i]->address())) drop_if_unused(machineTraps_[i]);
    }
}

TrapTag& Trap_Manager::tag(TrapTag::TrapType type) {
    switch (type) {
        case TrapTag::kFailsafe:
            return failsafe_;
        case TrapTag::kDestination:
            return destination_;
        case TrapTag::kStep:
            return step_;
        case TrapTag::kReturn:
            return return_;
        case TrapTag::kHop:
            break;
    }
    return hop_;
}

int Trap_Manager::add_temp_trap(int kind, const Unsigned_Bits& address, const Unsigned_Bits& stack) {
    TrapTag* tag = nullptr;
    switch (kind) {
        case TrapTag::kHop:
        case TrapTag::kStep:
        case TrapTag::kReturn:
        case TrapTag::kDestination:
            tag = &this->tag(static_cast<TrapTag::TrapType>(kind));
            break;
        case TrapTag::kFailsafe:
            add_failsafe_trap(address);
            return 0;
        default:
            return 0;
    }
    // A stack of 0 means the entry is not checked against a frame. Without a command thread there
    // is nothing to compare with, so a nonzero stack is traced and replaced by 0.
    Unsigned_Bits value(0);
    Thread* thread = nullptr;
    if (tag->stack_checked()) {
        value = stack;
        thread = commandThread_;
        if (thread == nullptr && stack != Unsigned_Bits(0)) {
            traceDSL("Trap_Manager::add_temp_trap", 98, "Null command thread and nonzero frame");
            value = Unsigned_Bits(0);
        }
        if (thread == nullptr) value = Unsigned_Bits(0);
    }
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) {
        traceError("quen/src/dsl/idsl/idctmptp", 38, "Unable to install trap... unhandled");
        return kind == TrapTag::kHop ? 0 : 1;
    }
    tag->entries().append(new TrapTag::Entry{machine, value, thread});
    // The tag is listed once per entry: two entries of one tag on the same trap give two listings,
    // and remove_entry takes off just one.
    machine->temporary_users().append(tag);
    return 0;
}

void Trap_Manager::add_failsafe_trap(const Unsigned_Bits& address) {
    Unsigned_Bits stack(0);
    if (commandThread_ != nullptr) {
        // The current stack pointer is recorded so that offer and prune can judge the entry later;
        // without a command thread it stays 0 and the entry goes unchecked.
        stack = commandThread_->stack_pointer();
    } else {
        traceDSL("Trap_Manager::add_failsafe_trap", 55, "Null command thread");
    }
    Machine_Trap* machine = get_machine_trap(address);
    if (machine == nullptr) {
        traceError("quen/src/dsl/idsl/idctmptp", 38, "Unable to install trap... unhandled");
        return;
    }
    failsafe_.entries().append(new TrapTag::Entry{machine, stack, commandThread_});
    machine->temporary_users().append(&failsafe_);
}

void Trap_Manager::remove_entry(TrapTag& tag, unsigned index) {
    TrapTag::Entry* entry = tag.entries()[index];
    tag.entries().remove(index);
    Machine_Trap* machine = entry->trap;
    delete entry;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing stale temp trap from location %x",
             static_cast<unsigned>(machine->address().value()));
    removeItem(machine->temporary_users(), &tag);
    drop_if_unused(machine);
}

void Trap_Manager::remove_entries(TrapTag& tag) {
    for (unsigned i = tag.entries().count(); i-- > 0;) remove_entry(tag, i);
}

void Trap_Manager::clear_temp_traps(bool withFailsafe) {
    remove_entries(destination_);
    remove_entries(return_);
    remove_entries(step_);
    remove_entries(hop_);
    if (withFailsafe) remove_entries(failsafe_);
}

void Trap_Manager::step_over_trap_at(const Unsigned_Bits& address) {
    if (steppedOver_ != nullptr && steppedOver_->address() == address) return;
    if (steppedOver_ != nullptr && installed_) steppedOver_->install(0);
    steppedOver_ = machine_trap_at(address);
    if (steppedOver_ != nullptr) steppedOver_->uninstall(nullptr);
}

void Trap_Manager::prepare_single_step(const Unsigned_Bits& address, bool hop) {
    step_over_trap_at(address);
    // Holds only until the next handle_trap_stop, which sets it back to the hop tag.
    stepEnd_ = hop ? &hop_ : &destination_;
}

void Trap_Manager::note_triggered(TrapTag& tag) {
    // On equal types the later one wins. A Thread_Exit_Trap that won with type 8 gives way only to
    // a tag of type 8 or more.
    if (winner_->type() <= tag.type()) winner_ = &tag;
    // Recorded even when the tag does not win, so that its entry is still used up at this stop.
    if (tag.type() == TrapTag::kFailsafe) failsafeHit_ = true;
}

void Trap_Manager::offer(TrapTag& tag, Thread& thread, const Unsigned_Bits& address) {
    const unsigned shown = static_cast<unsigned>(address.value());
    if (commandThread_ == nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Temp trap triggered unconditionally at location %x", shown);
        note_triggered(tag);
        return;
    }
    if (&thread != commandThread_) return;
    for (unsigned i = tag.entries().count(); i-- > 0;) {
        const TrapTag::Entry& entry = *tag.entries()[i];
        if (entry.trap->address() != address) continue;
        // A hit that is_recursive_hit turns down does not end the search: an older entry at the
        // same address may hold another stack, or 0, which matches at once.
        if (entry.stack == Unsigned_Bits(0) || !thread.is_recursive_hit(entry.stack)) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Temp trap triggered with stack check at location %x", shown);
            note_triggered(tag);
            return;
        }
    }
}

void Trap_Manager::prune(TrapTag& tag, bool strict) {
    for (unsigned i = tag.entries().count(); i-- > 0;) {
        const TrapTag::Entry& entry = *tag.entries()[i];
        if (entry.stack == Unsigned_Bits(0) || entry.thread == nullptr) continue;
        // The thread may be gone: look for it before asking it anything.
        List<DSL_Thread*>& threads = space_.owner().threads();
        bool member = false;
        for (unsigned t = 0; t < threads.count() && !member; ++t) member = threads[t] == entry.thread;
        const bool live = member && entry.thread->frame_is_live(entry.stack, strict);
        if (!live) remove_entry(tag, i);
    }
}

void Trap_Manager::handle_trap_stop(Thread& thread, int singleStepEnded) {
    // The winner when nothing else triggers: the tag prepare_single_step chose if a step ended,
    // otherwise the hop tag.
    winner_ = singleStepEnded ? static_cast<Trap_Face*>(stepEnd_) : &hop_;
    stepEnd_ = &hop_;
    failsafeHit_ = false;
    const Unsigned_Bits address = thread.current_address();
    // A single step that comes back to the trap it left (a return to the
    // same word, a branch to itself) reaches that trap again.
    if (steppedOver_ != nullptr && installed_ && (steppedOver_->address() != address || singleStepEnded))
        steppedOver_->install(0);
    steppedOver_ = machine_trap_at(address);
    // With no trap here, or one that is already lifted, the stop is not a hit and the default
    // winner stands.
    if (steppedOver_ == nullptr || !steppedOver_->installed()) return;
    Machine_Trap* machine = steppedOver_;
    machine->uninstall(nullptr);
    // A handler may remove user traps: walk a copy, skipping those gone.
    const List<User_Trap*> users(machine->user_traps());
    for (unsigned i = 0; i < users.count(); ++i) {
        if (machine->user_traps().findItem(users[i]) == 0) continue;
        User_Trap* user = users[i];
        if (user->condition() != nullptr && !user->condition()->is_true(thread)) continue;
        // Types are not compared among user traps: of those whose condition holds, the last in the
        // list wins, yet each is told of its hit.
        winner_ = user;
        user->tell_hit(thread);
    }
    const List<TrapTag*> tags(machine->temporary_users());
    // Tags come after the user traps, so note_triggered weighs them against the user trap that
    // won. A tag listed twice may trigger twice, with the same result.
    for (unsigned i = 0; i < tags.count(); ++i) offer(*tags[i], thread, address);
    // Hop entries last for one hit, triggered or not. If that leaves the trap without users, it is
    // deleted and steppedOver_ becomes null, which the hop action takes as leave to resume without
    // a single step.
    remove_entries(hop_);
    if (failsafeHit_) {
        // Only the newest failsafe entry at this address is used up; older ones wait for a later
        // hit or for prune.
        for (unsigned i = failsafe_.entries().count(); i-- > 0;) {
            if (failsafe_.entries()[i]->trap->address() == address) {
                remove_entry(failsafe_, i);
                break;
            }
        }
    }
    prune(destination_, false);
    prune(step_, false);
    prune(return_, true);
    prune(failsafe_, false);
}
