#include "engine/debuggee/trap_manager.h"

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"

namespace {

template <typename T>
void removeItem(List<T*>& list, T* item) {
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

Machine_Trap* Trap_Manager::get_machine_trap(const Unsigned_Bits& address) {
    if (Machine_Trap* existing = machine_trap_at(address)) return existing->usable() ? existing : nullptr;
    Machine_Trap* made = space_.make_machine_trap(address);
    if (made == nullptr) return nullptr;
    machineTraps_.append(made);
    if (installed_) made->install(0);
    return made->usable() ? made : nullptr;
}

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

void Trap_Manager::drop_if_unused(Machine_Trap* trap) {
    if (!trap->unused()) return;
    removeItem(machineTraps_, trap);
    if (steppedOver_ == trap) steppedOver_ = nullptr;
    delete trap;
}

void Trap_Manager::remove_trap(User_Trap* trap) {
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
    for (unsigned i = machineTraps_.count(); i-- > 0;) {
        if (i >= machineTraps_.count()) continue;
        if (inModule(module, machineTraps_[i]->address())) drop_if_unused(machineTraps_[i]);
    }
}
