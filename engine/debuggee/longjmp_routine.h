// LongjmpRoutine: while a step command runs, keeps traps at the exit of
// every longjmp of the process, so that a step that leaves its frame
// through longjmp ends where the jump lands.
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
    ~LongjmpRoutine() override;

    void module_added(DSL_Loaded_Module& module);
    void module_removed(const DSL_Loaded_Module& module);
    void arm(DSL_Thread& thread, int strict);
    void disarm();
    bool is_true(DSL_Thread& thread) override;
    int setBpAtLongjmpTgt(DSL_Thread& thread);

private:
    struct Exit {
        DSL_Loaded_Module* module;
        Unsigned_Bits address;
        User_Trap* trap;
    };

    DSL_Thread* armed_;
    Process& process_;
    Unsigned_Bits savedStack_;
    int planted_;
    int strict_;
    List<Exit> exits_;
};

#endif
