/*
 * Adds to a raw stack frame the part and scope its code belongs to, and decides whether frames
 * from two walks are the same. The part and scope are looked up on first use and cached, and the
 * name and comparison methods go through part(). The frame record has to be filled by the walk
 * before these lookups are made. When a later walk delivers a new record, takeRecord replaces the
 * old one and drops the cached scope.
 */
#include "engine/session/dplx_stack_frame.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_scope.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_stack_manager.h"
#include "foundation/message.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {
constexpr int kPossiblyIncorrect = 231;
constexpr int kProbablyIncorrect = 232;
constexpr unsigned kNoSection = 0xFFFFFFFFu;

// A symbol without a section gets a value of its own, so two such symbols are compared by offset
// alone.
unsigned sectionOf(const RDR_Link_Symbol& record) { return record.section != nullptr ? record.section->id : kNoSection; }

// Compares section and offset and not the pointers, so two records of one entry point count as
// equal. Two missing symbols are equal too; one missing is a difference.
bool sameEntry(const RDR_Link_Symbol* mine, const RDR_Link_Symbol* theirs) {
    if (mine == nullptr || theirs == nullptr) return mine == theirs;
    return sectionOf(*mine) == sectionOf(*theirs) && mine->offset.value() == theirs->offset.value();
}
}  // namespace

DPLX_Stack_Frame::DPLX_Stack_Frame(DPLX_Stack_Manager* stackManager, unsigned thread)
    : stackManager_(stackManager), thread_(thread) {}

// Only a part that was found is cached; after a null result the next call searches again. A frame
// with a compiled unit is looked up by that unit alone, without falling back to its address.
DPLX_Part* DPLX_Stack_Frame::part() {
    if (part_ != nullptr) return part_;
    DPLX_Part_Manager& manager = stackManager_->process().partManager();
    if (const RDR_Compiled_Unit* unit = frame.compiled_unit())
        part_ = manager.partForCompiledUnit(unit);
    else if (frame.code_location() != nullptr)
        part_ = manager.partAt(*frame.code_location(), 0);
    return part_;
}

EncodedString DPLX_Stack_Frame::displayName() {
    EncodedString text;
    if (const RDR_Link_Symbol* function = frame.function_entry()) {
        DPLX_Part* p = part();
        const EncodedString::Encoding encoding = p != nullptr && p->compiledUnit() != nullptr
                                                     ? p->compiledUnit()->symbolNameEncoding()
                                                     : EncodedString::kUnknown;
        text = EncodedString(function->demangledName.text(), encoding);
    } else if (frame.code_location() != nullptr) {
        frame.code_location()->text(text);
    }
    // Values 0 to 2 leave the name unmarked, 3 and 4 wrap it in the "possibly" message, and all
    // others, negative ones included, in the "probably" message.
    const int kind = frame.second_value();
    if (kind >= 0 && kind <= 2) return text;
    List<const EncodedString*> inserts;
    inserts.append(&text);
    return CUL_Message(kind == 3 || kind == 4 ? kPossiblyIncorrect : kProbablyIncorrect, inserts).text();
}

void DPLX_Stack_Frame::baseName(FileName& out) {
    if (DPLX_Part* p = part())
        out = p->baseName();
    else if (const RDR_Compiled_Unit* unit = frame.compiled_unit())
        out = unit->base_name();
}

int DPLX_Stack_Frame::sameFunction(DPLX_Stack_Frame& other) {
    if (!sameFrame(other)) return 0;
    return part() == other.part() && sameEntry(frame.function_entry(), other.frame.function_entry()) ? 1 : 0;
}

// Uses samePosition in place of sameFrame, because return address and size differ between the two
// roles and would make sameFrame fail.
int DPLX_Stack_Frame::sameFrameOtherRole(DPLX_Stack_Frame& other) {
    if (!frame.samePosition(other.frame) || part() != other.part()) return 0;
    return sameEntry(frame.function_entry(), other.frame.function_entry()) ? 1 : 0;
}

void DPLX_Stack_Frame::takeRecord(const DPLX_Stack_Frame& newer) {
    frame = newer.frame;
    // A part already found is kept when the newer frame has not looked its own up yet, which saves
    // a second search.
    part_ = newer.part_ != nullptr ? newer.part_ : part_;
    scope_ = nullptr;
    scopeKnown_ = false;
}

const LCC_Scope* DPLX_Stack_Frame::scope() {
    if (scopeKnown_) return scope_;
    // Set before the checks below, so that a null result is remembered as well and not worked out
    // on every call.
    scopeKnown_ = true;
    DPLX_Part* p = part();
    const DSL_Absolute_Location* code = frame.code_location();
    // Code without debug information has no scope of its own: the unit's
    // would make every such frame one function.
    if (p == nullptr || !p->hasDebugInformation() || code == nullptr || p->unit() == nullptr ||
        p->module() == nullptr || p->module()->uslModule() == nullptr)
        return nullptr;
    std::unique_ptr<CUL_Relocatable_Location> relocatable(code->relocatable_location());
    if (relocatable) scope_ = LCC_Scope::find_innermost(*p->module()->uslModule(), *p->unit(), *relocatable);
    return scope_;
}
