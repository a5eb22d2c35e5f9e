// DPLX_Stack_Frame: a debuggee stack frame with the part that holds its
// code (found once), its display name and the comparisons of the stack view.
#ifndef ENGINE_SESSION_DPLX_STACK_FRAME_H
#define ENGINE_SESSION_DPLX_STACK_FRAME_H

#include "engine/debuggee/stack_frame.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class DPLX_Part;
class LCC_Scope;
class DPLX_Stack_Manager;

class DPLX_Stack_Frame {
public:
    DPLX_Stack_Frame(DPLX_Stack_Manager* stackManager, unsigned thread);

    // The part of the frame's unit, else the part at its code (none made).
    DPLX_Part* part();
    // The function's qualified name (the code location's text without a
    // function), marked when the unwinding was not sure.
    EncodedString displayName();
    // The part's base name, else the unit's; out unchanged without either.
    void baseName(FileName& out);
    int sameFrame(const DPLX_Stack_Frame& other) const { return frame.sameFrame(other.frame) ? 1 : 0; }
    int sameFunction(DPLX_Stack_Frame& other);
    // The walk gives the innermost frame no return address and size 0: a
    // frame that was innermost in one walk and a caller in the other is the
    // same one when variable base, stack address, kind, part and function
    // agree.
    int sameFrameOtherRole(DPLX_Stack_Frame& other);
    // Takes the newer walk's record of the same frame; the scope is looked
    // up again.
    void takeRecord(const DPLX_Stack_Frame& newer);
    // The innermost debug-information scope at the code location, or null;
    // looked up once.
    const LCC_Scope* scope();

    Stack_Frame frame;
    // Set by the stack manager: 0 for the outermost call of a function, then
    // 1, 2 ... for the calls further in.
    int recursion = 0;

private:
    DPLX_Part* part_ = nullptr;
    const LCC_Scope* scope_ = nullptr;
    bool scopeKnown_ = false;
    DPLX_Stack_Manager* stackManager_;
    unsigned thread_;
};

#endif
