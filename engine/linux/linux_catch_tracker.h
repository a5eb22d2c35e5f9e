// LINUX_CatchTracker: follows, for one thread, where a C++ exception that
// is being thrown will be caught, so that a step or run stops there: while
// armed it keeps traps on the C++ run time's catch entries.
#ifndef ENGINE_LINUX_LINUX_CATCH_TRACKER_H
#define ENGINE_LINUX_LINUX_CATCH_TRACKER_H

#include "engine/debuggee/dsl_process.h"
#include "foundation/condition.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class DSL_Loaded_Module;
class LINUX_Thread;
class User_Trap;

class LINUX_CatchTracker : public DSL_Process_Event_Handler {
public:
    // Lists the catch entries of the modules there are and registers with
    // the thread's process.
    explicit LINUX_CatchTracker(LINUX_Thread& thread);
    ~LINUX_CatchTracker() override;
    LINUX_CatchTracker(const LINUX_CatchTracker&) = delete;
    LINUX_CatchTracker& operator=(const LINUX_CatchTracker&) = delete;

    // A module already listed is not listed again.
    void module_added(DSL_Loaded_Module& module) override;
    void module_removed(const DSL_Loaded_Module& module) override;
    // Before a step, step return or run-to, and at a throw: plants what is
    // missing and records the stack pointer.
    void arm();
    // When the process reports itself stopped.
    void disarm();
    // A catch entry was hit: for a catch at or above the armed frame, return
    // traps from frame 1 outward. The thread always runs on.
    bool is_true(DSL_Thread& thread);

    struct Catch_Point {
        Unsigned_Bits address;
        User_Trap* trap;
        DSL_Loaded_Module* module;
    };
    const List<Catch_Point>& catch_points() const { return points_; }
    int armed() const { return armed_; }
    const Unsigned_Bits& armed_stack_pointer() const { return armedStack_; }

private:
    class Condition : public CUL_Condition {
    public:
        explicit Condition(LINUX_CatchTracker& tracker) : tracker_(tracker) {}
        bool is_true(DSL_Thread& thread) override { return tracker_.is_true(thread); }

    private:
        LINUX_CatchTracker& tracker_;
    };

    void plant(Catch_Point& point);

    LINUX_Thread& thread_;
    DSL_Process& process_;
    Unsigned_Bits armedStack_;
    List<Catch_Point> points_;
    int armed_ = 0;
    Condition condition_{*this};
};

#endif
