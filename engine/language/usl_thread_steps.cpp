// USL_Thread's source lines and its steps by source line: a line becomes
// the address ranges of every loaded copy of its module, which the thread's
// run_to leaves; without a single line at the location the steps fall back
// to instruction steps.
#include <memory>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "symbols/rdr_module.h"
#include "engine/language/usl_thread.h"

namespace {

// Stands both for a step that had no ranges to run and for a run_to that failed, so step_line
// answers 0 for started and 1 for not started.
constexpr int kNotStarted = 1;

// Compares with the copies' own ==, not by pointer, and skips null entries.
bool hasCopy(const USL_Module& module, const DSL_Loaded_Module& copy) {
    for (const DSL_Loaded_Module* c : module.loaded_copies())
        if (c != nullptr && *c == copy) return true;
    return false;
}

// For lists that own their items; the list is emptied so that no deleted pointer stays in it.
template <class T>
void deleteAll(List<T*>& items) {
    for (T* item : items) delete item;
    items.removeAll();
}

}  // namespace

// Tries the module found last before searching the process. That module must hold this very copy,
// so a location in another module falls through to the search; a search without a hit leaves
// lastModule_ as it was.
USL_Module* USL_Thread::module_at(const DSL_Absolute_Location& location) {
    const DSL_Loaded_Section* section = location.section();
    if (section == nullptr) return nullptr;
    const DSL_Loaded_Module& copy = section->module();
    if (lastModule_ != nullptr && hasCopy(*lastModule_, copy)) return lastModule_;
    for (USL_Module* module : process_->modules()) {
        if (module != nullptr && hasCopy(*module, copy)) {
            lastModule_ = module;
            return module;
        }
    }
    return nullptr;
}

// Looks the function up by its offset in the section, which does not depend on the load address:
// in a section loaded at 0x10000, address 0x10240 becomes offset 0x240. Null when the location has
// no section or no module of the process holds it.
USL_Function_Entry* USL_Thread::function_entry_at(const DSL_Absolute_Location& location) {
    const DSL_Loaded_Section* section = location.section();
    if (section == nullptr) return nullptr;
    const Unsigned_Bits offset = location - section->begin();
    USL_Module* module = module_at(location);
    if (module == nullptr) return nullptr;
    const CUL_Relocatable_Location at(module->reader_module().name(), section->section_number(), offset);
    return module->function_entry_at(at);
}

// The caller owns the result. With exactly one line the list's object is handed over undeleted;
// otherwise whatever was found is deleted here.
LCC_Expanded_Source_Location* USL_Thread::line_at_frame(const DSL_Absolute_Location& location) {
    const std::unique_ptr<CUL_Relocatable_Location> at(location.relocatable_location());
    if (at == nullptr) return nullptr;
    USL_Module* module = module_at(location);
    if (module == nullptr) return nullptr;
    List<LCC_Expanded_Source_Location*> positions;
    module->lines_at(positions, *at);
    if (positions.count() == 1) return positions[0];
    // No line, or an address of more than one (inlined code).
    deleteAll(positions);
    return nullptr;
}

// Both lists own their ranges and are freed after run_to returns, whether or not the thread was
// started.
int USL_Thread::step_line(LCC_Expanded_Source_Location& position, int kind) {
    List<CUL_Relocatable_Range*> lineRanges;
    position.unit().line_ranges(lineRanges, position);
    List<DSL_Address_Range*> ranges;
    for (unsigned i = lineRanges.count(); i-- > 0;)
        if (lineRanges[i] != nullptr) process_->absolute_ranges(*lineRanges[i], ranges);
    CUL_Status::Code status = kNotStarted;
    // With no ranges there is nothing to leave, so the thread is not started and status keeps
    // kNotStarted.
    if (ranges.count() != 0) status = thread_->run_to(ranges, kind, 0, Step_Into_Stop_Finder::create());
    deleteAll(lineRanges);
    deleteAll(ranges);
    return status != 0 ? kNotStarted : 0;
}

// Flag 0 runs with kind 1, any other flag with kind 2; step_current_line_into repeats this mapping
// for its one-byte step.
int USL_Thread::step_line_into(LCC_Expanded_Source_Location& position, int flag) {
    return step_line(position, flag != 0 ? 2 : 1);
}

// The step of one byte at the location, where no line is known.
static CUL_Status::Code runOverByte(DSL_Thread& thread, DSL_Address_Space& space, const DSL_Absolute_Location& at,
                                    int kind) {
    // A range of one byte is left as soon as the thread is at another address, which makes the run
    // a step of one instruction: from 0x1000, an instruction at 0x1004 is already outside.
    List<DSL_Address_Range*> ranges;
    ranges.append(space.make_range(at, Unsigned_Bits(1)));
    const CUL_Status::Code status = thread.run_to(ranges, kind, 0, Step_Into_Stop_Finder::create());
    deleteAll(ranges);
    // Handed on as run_to gave it, not folded to 0 or 1 as in step_line.
    return status;
}

int USL_Thread::step_current_line() {
    DSL_Absolute_Location& here = thread_->location();
    const std::unique_ptr<LCC_Expanded_Source_Location> position(line_at_frame(here));
    if (position != nullptr) return step_line(*position, 0);
    return runOverByte(*thread_, process_->address_space(), here, 0);
}

int USL_Thread::step_current_line_into(int flag) {
    DSL_Absolute_Location& here = thread_->location();
    const std::unique_ptr<LCC_Expanded_Source_Location> position(line_at_frame(here));
    if (position != nullptr) return step_line_into(*position, flag);
    return runOverByte(*thread_, process_->address_space(), here, flag != 0 ? 2 : 1);
}

// Kind 3 over the line; without a line the thread's own step decides, and its result is returned
// unchanged.
int USL_Thread::step_into() {
    const std::unique_ptr<LCC_Expanded_Source_Location> position(line_at_frame(thread_->location()));
    if (position != nullptr) return step_line(*position, 3);
    return thread_->step();
}

// As step_into, but with kind 4 and step_instruction as the fallback.
int USL_Thread::step_over() {
    const std::unique_ptr<LCC_Expanded_Source_Location> position(line_at_frame(thread_->location()));
    if (position != nullptr) return step_line(*position, 4);
    return thread_->step_instruction();
}

// The result is the reverse of the other steps: 1 when a run was started, 0 when there was nothing
// to run through or run_to failed.
int USL_Thread::step_to_entry_body(int deep) {
    DSL_Absolute_Location& here = thread_->location();
    bool known = false;
    List<DSL_Address_Range*> ranges;
    if (LCC_Expanded_Source_Location* position = line_at_frame(here)) {
        // Just the existence of a single line matters here, so the object is dropped at once.
        delete position;
        if (USL_Function_Entry* entry = function_entry_at(here)) {
            // Set before the prolog is looked at: a known function with an empty prolog must not
            // fall into the step-through case below.
            known = true;
            const CUL_Relocatable_Range& prolog = entry->prolog_range();
            if (prolog.size().value() != 0) process_->absolute_ranges(prolog, ranges);
        }
    }
    // Bit 0 of deep alone counts, so 2 acts like 0 and 3 like 1.
    if (!known && (deep & 1) != 0) {
        if (DSL_Address_Range* through = thread_->process().step_through_range(here.address())) ranges.append(through);
    }
    // The prolog was expanded for every loaded copy of the module; ranges that do not hold the
    // current address are dropped. Going from the end, remove(i) shifts no entry still to be
    // visited.
    for (unsigned i = ranges.count(); i-- > 0;) {
        if (ranges[i]->contains(here) == 0) {
            delete ranges[i];
            ranges.remove(i);
        }
    }
    if (ranges.count() == 0) return 0;
    const CUL_Status::Code status = thread_->run_to(ranges, 4, 1, Step_Into_Stop_Finder::create());
    deleteAll(ranges);
    return status == 0 ? 1 : 0;
}
