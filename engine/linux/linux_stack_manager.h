// LINUX_StackManager: the call stack of one Linux thread, built on demand
// by the processor's stack walk and kept until the thread runs again.
#ifndef ENGINE_LINUX_LINUX_STACK_MANAGER_H
#define ENGINE_LINUX_LINUX_STACK_MANAGER_H

#include "foundation/cul_status.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class Address_Space;
class DSL_Loaded_Section;
class Dwarf_UnwindRules;
class HSL_Processor;
class HSL_Register;
class HSL_Register_Context;
class LINUX_Thread;
class RDR_Link_Symbol;
class Stack_Frame;
class Thread_Machine_Expression_Context;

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

// The PowerPC walk: frame 0 from the prolog, the epilog, the linkage table,
// the call-frame rules or the back chain, then callers by back chains (or
// call-frame rules) while each return address follows a call.
class LINUX_StackManagerPPC : public LINUX_StackManager {
public:
    explicit LINUX_StackManagerPPC(LINUX_Thread& thread);
    ~LINUX_StackManagerPPC() override;

protected:
    void buildStack() override;

    HSL_Register_Context* makeTopStackFrame(HSL_Register_Context& live);
    HSL_Register_Context* makeDefaultTopStackFrame(HSL_Register_Context& live, const HSL_Register* frameBase);
    // Null, with nothing appended, when the code at IAR is not an epilog.
    HSL_Register_Context* makeEpilogTopStackFrame(HSL_Register_Context& live, const HSL_Register* frameBase);
    HSL_Register_Context* makePLTtopStackFrame(HSL_Register_Context& live);
    HSL_Register_Context* makePrologTopStackFrame(HSL_Register_Context& live, const DSL_Loaded_Section& section,
                                                  const RDR_Link_Symbol& function, const Dwarf_UnwindRules* rules);
    HSL_Register_Context* makeUnwindTopStackFrame(HSL_Register_Context& live, const Dwarf_UnwindRules& rules,
                                                  const DSL_Loaded_Section& section, const RDR_Link_Symbol& function);
    // The context when a frame can start from it; else null (it is deleted).
    HSL_Register_Context* validateContext(HSL_Register_Context* context) const;
    const HSL_Register* frameBaseRegister(const RDR_Link_Symbol& function) const;
    // The saved LR of the frame the back chain points to; 0 when unreadable.
    Unsigned_Bits readReturnAddress(const Unsigned_Bits& backChain, const HSL_Register_Context& context) const;

private:
    // The prolog method for a function that starts at start; without a
    // function it hands over to the default method only.
    HSL_Register_Context* prologFrame(HSL_Register_Context& live, const DSL_Loaded_Section& section,
                                      unsigned long long start, const HSL_Register* frameBase,
                                      const Dwarf_UnwindRules* rules, const RDR_Link_Symbol* function);
    // Appends one frame record; the context passes to it.
    void appendFrame(HSL_Register_Context* context, unsigned long long frameBase, unsigned long long code,
                     unsigned long long returnAddress, int frameSize);
    unsigned long long frameBaseValue(const HSL_Register_Context& context, const HSL_Register* frameBase) const;
    unsigned long long backChain(const HSL_Register_Context& context) const;
    int frameSize(const HSL_Register_Context& context, unsigned long long backChain) const;
    // The call-frame rules of the module that holds the section, when used.
    const Dwarf_UnwindRules* unwindRules(const DSL_Loaded_Section* section) const;

    Address_Space& space_;
    unsigned int addrSize_ = 4;
    const HSL_Processor* processor_ = nullptr;
    Thread_Machine_Expression_Context* context_;  // owned
    bool useUnwindRules_;
};

#endif
