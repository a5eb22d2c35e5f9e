// LINUX_StackManager: the call stack of one Linux thread, built on demand
// by the processor's stack walk and kept until the thread runs again.
#ifndef ENGINE_LINUX_LINUX_STACK_MANAGER_H
#define ENGINE_LINUX_LINUX_STACK_MANAGER_H

#include "foundation/cul_status.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class LINUX_Thread;
class Stack_Frame;

class LINUX_StackManager {
public:
    explicit LINUX_StackManager(LINUX_Thread& thread) : thread_(thread) {}
    virtual ~LINUX_StackManager();
    LINUX_StackManager(const LINUX_StackManager&) = delete;
    LINUX_StackManager& operator=(const LINUX_StackManager&) = delete;

    // GPR1 and the instruction address; all ones (traced) when unreadable.
    Unsigned_Bits basePointer();
    Unsigned_Bits stackPointer();
    Unsigned_Bits instructionPointer();
    // Deletes the frames.
    void invalidate();
    // 0 and a copy of frame n; 6 beyond the frames; an exception's status
    // when the build fails.
    CUL_Status::Code frame(Stack_Frame& out, unsigned int n);

protected:
    // Fills the frames from the thread's registers and memory.
    virtual void buildStack() = 0;

    LINUX_Thread& thread_;
    bool valid_ = false;
    List<Stack_Frame*> frames_;
};

class LINUX_StackManagerPPC : public LINUX_StackManager {
public:
    explicit LINUX_StackManagerPPC(LINUX_Thread& thread) : LINUX_StackManager(thread) {}
    ~LINUX_StackManagerPPC() override = default;

protected:
    void buildStack() override;
};

#endif
