// Stack_Frame: the record of one stack frame that a thread hands out: four
// locations, the frame's register context, and the compiled unit and
// function entry of its code, each looked up once on first use.
#ifndef ENGINE_DEBUGGEE_STACK_FRAME_H
#define ENGINE_DEBUGGEE_STACK_FRAME_H

#include "foundation/unsigned_bits.h"

class DSL_Absolute_Location;
class DSL_Address_Space;
class HSL_Register_Context;
class RDR_Compiled_Unit;
class RDR_Link_Symbol;

class Stack_Frame {
public:
    // Everything null, nothing known.
    Stack_Frame();
    // The locations are cloned; a non-null unit or entry counts as known.
    // The register context is taken over.
    Stack_Frame(const DSL_Absolute_Location& frameBase, const DSL_Absolute_Location& code,
                const DSL_Absolute_Location& returnLocation, const DSL_Absolute_Location& stack, int frameSize,
                int second, const RDR_Compiled_Unit* unit, const RDR_Link_Symbol* entry,
                HSL_Register_Context* context);
    Stack_Frame(const DSL_Absolute_Location& frameBase, const DSL_Absolute_Location& code,
                const DSL_Absolute_Location& returnLocation, const DSL_Absolute_Location& stack, int frameSize,
                int second, HSL_Register_Context* context);
    // The addresses become locations of the space.
    Stack_Frame(DSL_Address_Space& space, const Unsigned_Bits& frameBase, const Unsigned_Bits& code,
                const Unsigned_Bits& returnAddress, const Unsigned_Bits& stack, int frameSize, int second,
                const RDR_Compiled_Unit* unit, const RDR_Link_Symbol* entry, HSL_Register_Context* context);
    Stack_Frame(const Stack_Frame& other);
    Stack_Frame& operator=(const Stack_Frame& other);
    ~Stack_Frame();

    const DSL_Absolute_Location* frame_base() const { return frameBase_; }
    const DSL_Absolute_Location* code_location() const { return code_; }
    const DSL_Absolute_Location* stack_location() const { return stack_; }
    const DSL_Absolute_Location* return_location() const { return return_; }
    HSL_Register_Context* register_context() const { return context_; }
    int frame_size() const { return frameSize_; }
    int second_value() const { return second_; }

    // The compiled unit that holds the code location, or null; looked up once.
    const RDR_Compiled_Unit* compiled_unit();
    // The function of the code location, else the one before it; looked up once.
    const RDR_Link_Symbol* function_entry();

    // Equal frame-base, return and stack locations and equal integers.
    bool sameFrame(const Stack_Frame& other) const;
    // Equal frame-base and stack locations and kinds: the return location
    // and size left out.
    bool samePosition(const Stack_Frame& other) const;
    // sameFrame and equal code locations.
    bool operator==(const Stack_Frame& other) const;
    bool operator!=(const Stack_Frame& other) const { return !(*this == other); }

private:
    void copyFrom(const Stack_Frame& other);
    void release();

    DSL_Absolute_Location* frameBase_;
    DSL_Absolute_Location* code_;
    DSL_Absolute_Location* stack_;
    DSL_Absolute_Location* return_;
    const RDR_Link_Symbol* entry_;     // the reader's
    const RDR_Compiled_Unit* unit_;    // the reader's
    HSL_Register_Context* context_;    // owned
    int frameSize_;
    int second_;
    bool entryKnown_;
    bool unitKnown_;
};

#endif
