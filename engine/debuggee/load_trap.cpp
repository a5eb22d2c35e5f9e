/*
 * Keeps the load traps of an address space and picks those that match loaded modules. Names pass
 * through the operating system's program_name both when a trap is added and when a module is
 * checked, so the two compare alike. The table owns the traps; the fired list only borrows them
 * and is refilled by the next query.
 */
#include "engine/debuggee/load_trap.h"

#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/operating_system.h"
#include "symbols/rdr_module.h"

Load_Trap* Load_Trap_Table::add(const CUL_File_Name& module, CUL_Condition* condition) {
    Load_Trap* trap = new Load_Trap(OperatingSystem::instance().program_name(module), condition);
    traps_.append(trap);
    return trap;
}

void Load_Trap_Table::remove(Load_Trap* trap) {
    for (unsigned i = traps_.count(); i-- > 0;) {
        if (*traps_[i] == *trap) {
            Load_Trap* found = traps_[i];
            traps_.remove(i);
            delete found;
            return;
        }
    }
}

List<Load_Trap*>& Load_Trap_Table::fired_load_traps(const List<DSL_Loaded_Module*>& modules, DSL_Thread& thread) {
    fired_.removeAll();
    for (unsigned m = modules.count(); m-- > 0;) {
        const RDR_Module* reader = modules[m]->reader_module();
        if (reader == nullptr) continue;
        const CUL_File_Name program = OperatingSystem::instance().program_name(reader->name());
        for (unsigned i = traps_.count(); i-- > 0;) {
            if (traps_[i]->module_name() == program && traps_[i]->hit(thread)) {
                fired_.append(traps_[i]);
                // At most one trap fires per module; a trap whose hit answers false lets the
                // search go on to earlier ones.
                break;
            }
        }
    }
    return fired_;
}

void Load_Trap_Table::clear() {
    for (unsigned i = traps_.count(); i-- > 0;) delete traps_[i];
    traps_.removeAll();
    fired_.removeAll();
}
