// Load_Trap and Load_Trap_Table: traps that fire when a module of a given
// file is loaded into the process, kept by the address space.
#ifndef ENGINE_DEBUGGEE_LOAD_TRAP_H
#define ENGINE_DEBUGGEE_LOAD_TRAP_H

#include "engine/debuggee/trap_user.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class DSL_Loaded_Module;

class Load_Trap : public Trap_User {
public:
    static constexpr int kType = 8;

    Load_Trap(const CUL_File_Name& module, CUL_Condition* condition) : Trap_User(condition), module_(module) {}
    // Its handlers hear trap_removed, so that none keeps the handle.
    ~Load_Trap() override { tell_removed(); }

    const DSL_Absolute_Location* location() const override { return nullptr; }
    int type() const override { return kType; }
    const char* name() const override { return "Load trap"; }
    // The program name the trap waits for.
    const CUL_File_Name& module_name() const { return module_; }

private:
    FileName module_;
};

class Load_Trap_Table {
public:
    Load_Trap_Table() = default;
    Load_Trap_Table(const Load_Trap_Table&) = delete;
    Load_Trap_Table& operator=(const Load_Trap_Table&) = delete;
    // The traps must have been cleared.
    ~Load_Trap_Table() = default;

    // A trap for the module's program name (the operating system's
    // program_name of it).
    Load_Trap* add(const CUL_File_Name& module, CUL_Condition* condition);
    // Takes out and deletes the last trap equal to it; nothing when none is.
    void remove(Load_Trap* trap);
    // For each module, last to first, the last trap of its program name
    // whose hit counts for the thread; the list stays the table's.
    List<Load_Trap*>& fired_load_traps(const List<DSL_Loaded_Module*>& modules, DSL_Thread& thread);
    // Deletes every trap, last to first.
    void clear();
    const List<Load_Trap*>& traps() const { return traps_; }

private:
    List<Load_Trap*> traps_;  // owned, in the order added
    List<Load_Trap*> fired_;
};

#endif
