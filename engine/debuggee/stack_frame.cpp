/*
 * Describes one frame of a call stack by four locations, two numbers and a register context, and
 * finds the compiled unit and function entry of its code address on demand. The frame owns its
 * locations and context and copies them deeply, while the unit and entry are borrowed from the
 * symbol readers. The two lookups call each other, and a known flag for each, set before the work
 * starts, keeps that from going round forever. Three comparisons of differing strictness tell
 * whether two frames match.
 */
#include "engine/debuggee/stack_frame.h"

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "ppc/hsl_register_context.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

DSL_Absolute_Location* cloneOf(const DSL_Absolute_Location* location) {
    return location != nullptr ? location->clone() : nullptr;
}

// A missing location equals only another missing one; two present ones are compared by value, not
// by pointer.
bool sameLocation(const DSL_Absolute_Location* a, const DSL_Absolute_Location* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
}

// The function entries are looked up with every entry point.
constexpr int kAllEntries = 1;

}  // namespace

Stack_Frame::Stack_Frame()
    : frameBase_(nullptr), code_(nullptr), stack_(nullptr), return_(nullptr), entry_(nullptr), unit_(nullptr),
      context_(nullptr), frameSize_(0), second_(0), entryKnown_(false), unitKnown_(false) {}

// The locations are cloned, so the caller keeps its own, but the context is taken over and deleted
// with the frame. The return location comes before the stack location among the parameters and
// both have the same type, so swapped arguments would still compile. A unit or entry passed as
// null counts as not looked up yet, not as absent.
Stack_Frame::Stack_Frame(const DSL_Absolute_Location& frameBase, const DSL_Absolute_Location& code,
                         const DSL_Absolute_Location& returnLocation, const DSL_Absolute_Location& stack,
                         int frameSize, int second, const RDR_Compiled_Unit* unit, const RDR_Link_Symbol* entry,
                         HSL_Register_Context* context)
    : frameBase_(frameBase.clone()), code_(code.clone()), stack_(stack.clone()), return_(returnLocation.clone()),
      entry_(entry), unit_(unit), context_(context), frameSize_(frameSize), second_(second),
      entryKnown_(entry != nullptr), unitKnown_(unit != nullptr) {}

Stack_Frame::Stack_Frame(const DSL_Absolute_Location& frameBase, const DSL_Absolute_Location& code,
                         const DSL_Absolute_Location& returnLocation, const DSL_Absolute_Location& stack,
                         int frameSize, int second, HSL_Register_Context* context)
    : Stack_Frame(frameBase, code, returnLocation, stack, frameSize, second, nullptr, nullptr, context) {}

Stack_Frame::Stack_Frame(DSL_Address_Space& space, const Unsigned_Bits& frameBase, const Unsigned_Bits& code,
                         const Unsigned_Bits& returnAddress, const Unsigned_Bits& stack, int frameSize, int second,
                         const RDR_Compiled_Unit* unit, const RDR_Link_Symbol* entry, HSL_Register_Context* context)
    : frameBase_(space.make_location(frameBase)), code_(space.make_location(code)),
      stack_(space.make_location(stack)), return_(space.make_location(returnAddress)), entry_(entry),
      unit_(unit), context_(context), frameSize_(frameSize), second_(second), entryKnown_(entry != nullptr),
      unitKnown_(unit != nullptr) {}

// Delegating to the default constructor first means the object counts as constructed: if a clone
// throws in copyFrom(), the destructor still runs and frees what was copied so far.
Stack_Frame::Stack_Frame(const Stack_Frame& other) : Stack_Frame() { copyFrom(other); }

Stack_Frame& Stack_Frame::operator=(const Stack_Frame& other) {
    // Without this test, assigning a frame to itself would delete the very locations about to be
    // cloned.
    if (&other != this) {
        release();
        copyFrom(other);
    }
    return *this;
}

Stack_Frame::~Stack_Frame() { release(); }

void Stack_Frame::copyFrom(const Stack_Frame& other) {
    frameBase_ = cloneOf(other.frameBase_);
    code_ = cloneOf(other.code_);
    stack_ = cloneOf(other.stack_);
    return_ = cloneOf(other.return_);
    // The copy gets a context of its own, since both frames will delete theirs. Unit and entry are
    // shared pointers into the symbol data, and their known flags go along, so the copy does not
    // repeat a finished lookup.
    context_ = other.context_ != nullptr ? other.context_->clone() : nullptr;
    entry_ = other.entry_;
    unit_ = other.unit_;
    frameSize_ = other.frameSize_;
    second_ = other.second_;
    entryKnown_ = other.entryKnown_;
    unitKnown_ = other.unitKnown_;
}

void Stack_Frame::release() {
    delete frameBase_;
    delete code_;
    delete stack_;
    delete return_;
    delete context_;
    // Cleared so that a second release(), for instance by the destructor after an assignment that
    // threw, does not delete the same objects again.
    frameBase_ = code_ = stack_ = return_ = nullptr;
    context_ = nullptr;
}

// Looks the unit up by section number and offset within the section. The flag is set before
// anything can fail, so a null result is kept as well and not searched for again. A unit that is
// found brings the function entry with it.
const RDR_Compiled_Unit* Stack_Frame::compiled_unit() {
    if (unitKnown_) return unit_;
    unitKnown_ = true;
    DSL_Loaded_Section* section = code_ != nullptr ? code_->section() : nullptr;
    if (section == nullptr) return unit_;
    const RDR_Module* reader = section->module().reader_module();
    const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
    if (executable == nullptr) return unit_;
    unit_ = executable->find_compiled_unit(section->section_number(), code_->address() - section->begin().address());
    if (unit_ != nullptr && !entryKnown_) function_entry();
    return unit_;
}

// Needs the unit first. Called on its own, it sets entryKnown_, so compiled_unit() does not call
// back; called from compiled_unit(), it finds unitKnown_ set and gets the unit at once.
const RDR_Link_Symbol* Stack_Frame::function_entry() {
    if (entryKnown_) return entry_;
    entryKnown_ = true;
    const RDR_Compiled_Unit* unit = compiled_unit();
    if (entryKnown_ && entry_ != nullptr) return entry_;
    DSL_Loaded_Section* section = code_ != nullptr ? code_->section() : nullptr;
    if (unit == nullptr || section == nullptr) return entry_;
    // Section-relative: code at 0x1250 in a section that begins at 0x1000 gives 0x250. If
    // find_function_entry() has nothing for it, the same offset goes to
    // find_previous_function_entry().
    const Unsigned_Bits offset = code_->address() - section->begin().address();
    entry_ = unit->find_function_entry(section->section_number(), offset, kAllEntries);
    if (entry_ == nullptr) entry_ = unit->find_previous_function_entry(section->section_number(), offset, kAllEntries);
    return entry_;
}

// Leaves the code location out, so a frame still matches after execution has moved on within it.
bool Stack_Frame::sameFrame(const Stack_Frame& other) const {
    return sameLocation(frameBase_, other.frameBase_) && sameLocation(return_, other.return_) &&
           sameLocation(stack_, other.stack_) && frameSize_ == other.frameSize_ && second_ == other.second_;
}

// Looser than sameFrame(): the return location and the frame size may differ as well.
bool Stack_Frame::samePosition(const Stack_Frame& other) const {
    return sameLocation(frameBase_, other.frameBase_) && sameLocation(stack_, other.stack_) && second_ == other.second_;
}

// The strictest of the three, adding the code location to sameFrame(). Unit, entry and register
// context are not compared, so a finished lookup does not make two frames unequal.
bool Stack_Frame::operator==(const Stack_Frame& other) const {
    return sameLocation(code_, other.code_) && sameFrame(other);
}
