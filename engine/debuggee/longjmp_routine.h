// LongjmpRoutine: while a step command runs, keeps traps at the exit of
// every longjmp of the process, so that a step that leaves its frame
// through longjmp ends where the jump lands. getLongjmpEnd finds the exit.
#ifndef ENGINE_DEBUGGEE_LONGJMP_ROUTINE_H
#define ENGINE_DEBUGGEE_LONGJMP_ROUTINE_H

#include "foundation/condition.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class DSL_Loaded_Module;
class DSL_Thread;
class Process;
class User_Trap;

class LongjmpRoutine : public CUL_Condition {
public:
    explicit LongjmpRoutine(Process& process);
    // Frees the list only: the process's address space, whose trap manager
    // deletes the traps, is gone by then.
    ~LongjmpRoutine() override;
    LongjmpRoutine(const LongjmpRoutine&) = delete;
    LongjmpRoutine& operator=(const LongjmpRoutine&) = delete;

    void module_added(DSL_Loaded_Module& module);
    void module_removed(const DSL_Loaded_Module& module);
    void arm(DSL_Thread& thread, int strict);
    void disarm();
    bool is_true(DSL_Thread& thread) override;
    // The thread stands on the exit of longjmp: 1 when a DEST trap went at
    // the jump target, else 0 (with a trace).
    int setBpAtLongjmpTgt(DSL_Thread& thread);

    struct Exit {
        DSL_Loaded_Module* module;
        Unsigned_Bits address;
        User_Trap* trap;
    };
    const List<Exit>& exits() const { return exits_; }
    DSL_Thread* armed_thread() const { return armed_; }
    int traps_planted() const { return planted_; }

private:
    void plant(Exit& exit);

    DSL_Thread* armed_;
    Process& process_;
    Unsigned_Bits savedStack_;
    int planted_;
    int strict_;
    List<Exit> exits_;
};

// The exit of the longjmp whose code starts at the address: the first
// unconditional branch through a register in address order, past calls
// and direct branches, within the first 1024 bytes. A new value, or null
// (with a trace).
Unsigned_Bits* getLongjmpEnd(Process& process, const Unsigned_Bits& address);

#endif
