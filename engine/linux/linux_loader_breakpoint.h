// LINUX_LoaderBreakpoint: follows the run-time linker's list of loaded
// objects (r_debug and its link maps in the debuggee's memory) with a trap
// at r_brk, and keeps the process's modules in step with it.
#ifndef ENGINE_LINUX_LINUX_LOADER_BREAKPOINT_H
#define ENGINE_LINUX_LINUX_LOADER_BREAKPOINT_H

#include "foundation/condition.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class DSL_Loaded_Module;
class LINUX_Process;
class Loaded_Module;
class User_Trap;

class LINUX_LoaderBreakpoint : public CUL_Condition {
public:
    explicit LINUX_LoaderBreakpoint(LINUX_Process& process);
    // Removes the trap when one is planted.
    ~LINUX_LoaderBreakpoint() override;

    bool is_finished() const override { return false; }
    // The hit at r_brk: modules brought up to date; true when a load trap fired.
    bool is_true(DSL_Thread& thread) override;

    // Plants the trap at r_brk unless one is planted.
    void insert();
    void remove();
    // 1 when the trap is planted and its instruction is in memory.
    int trapPresent();
    void update();
    // Where the main program's DT_DEBUG word lies; set by the process.
    void setRDebugPointer(const Unsigned_Bits& location) { rDebugPointer_ = location; }
    const Unsigned_Bits& rDebugPointer() const { return rDebugPointer_; }
    User_Trap* trap() const { return trap_; }

private:
    LINUX_Process& process_;
    Unsigned_Bits rDebugPointer_;
    User_Trap* trap_ = nullptr;
};

#endif
