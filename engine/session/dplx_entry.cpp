/*
 * Answers where a function lies in the debuggee and whether a location falls inside it. Debuggee
 * locations are worked out on first request through the part's loaded module and then cached, so
 * resetLocations must run before new ones can be computed. Functions with the same names hang in a
 * linked chain behind the first entry. The range tests and the reset pass down that chain, while
 * names and locations speak only for the entry that is asked.
 */
#include "engine/session/dplx_entry.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {
const char kSource[] = "DPLX_Entry";

// The debuggee location of a module-relative one in the module's copy.
DSL_Absolute_Location* placed(DPLX_Part* part, const CUL_Relocatable_Location& at) {
    // Without a loaded copy of the module nothing can be placed, and the result is null. A
    // non-null result passes to the caller, which keeps it in a member and deletes it later.
    DSL_Loaded_Module* copy = part->module()->loadedModule();
    return copy != nullptr ? copy->absolute_location(at) : nullptr;
}
}  // namespace

DPLX_Entry::DPLX_Entry(unsigned id, USL_Function_Entry* function, DPLX_Part* part)
    : part_(part), functionEntry_(function), id_(id) {}

DPLX_Entry::~DPLX_Entry() {
    delete bodyLocation_;
    delete entryLocation_;
    // Deleting the next duplicate runs its destructor in turn, so the whole chain goes. The
    // function and the part are not owned and stay.
    delete nextDuplicate_;
}

int DPLX_Entry::addDuplicateEntry(USL_Function_Entry& other) {
    const RDR_Link_Symbol& mine = functionEntry_->reader_record();
    const RDR_Link_Symbol& theirs = other.reader_record();
    if (mine.demangledName.text() != theirs.demangledName.text() || mine.baseName.text() != theirs.baseName.text())
        return 0;
    // Starts at 2 for this entry and the one about to be added; with one duplicate already in the
    // chain the trace reports 3.
    int count = 2;
    for (DPLX_Entry* d = nextDuplicate_; d != nullptr; d = d->nextDuplicate_) ++count;
    traceDPLX(kSource, __LINE__, "Adding duplicate DPLX_Entry to entry %s; there are now %d entries",
              mine.demangledName.text(), count);
    DPLX_Entry* duplicate = new DPLX_Entry(id_, &other, part_);
    // The new duplicate goes directly behind this entry, ahead of older ones. The head stays the
    // same object, so pointers to it remain valid.
    duplicate->nextDuplicate_ = nextDuplicate_;
    nextDuplicate_ = duplicate;
    return 1;
}

DSL_Absolute_Location* DPLX_Entry::functionEntry() {
    // A failed placement leaves the member null, so the next call tries again.
    if (entryLocation_ == nullptr) entryLocation_ = placed(part_, functionEntry_->location());
    return entryLocation_;
}

DSL_Absolute_Location* DPLX_Entry::location() {
    if (bodyLocation_ == nullptr) {
        bodyLocation_ = placed(part_, functionEntry_->after_prolog_location());
        // The entry point is cloned because the destructor deletes both members; sharing one
        // object would free it twice.
        if (bodyLocation_ == nullptr && functionEntry() != nullptr) bodyLocation_ = functionEntry()->clone();
    }
    return bodyLocation_;
}

const Std_View& DPLX_Entry::context() {
    // The cached position counts as complete only when all three numbers are non-zero; otherwise
    // it is computed again. If the entry cannot be placed, the incomplete one is returned.
    if (context_.partId != 0 && context_.moduleId != 0 && context_.disassemblyLine != 0) return context_;
    if (DSL_Absolute_Location* at = functionEntry()) context_ = part_->contextForLocation(3, *at);
    return context_;
}

int DPLX_Entry::contains(const CUL_Relocatable_Location& location) {
    if (nextDuplicate_ != nullptr && nextDuplicate_->contains(location)) return 1;
    const CUL_Relocatable_Location& start = functionEntry_->location();
    // Offsets can be compared only within one section of one module.
    if (!(start.module() == location.module()) || start.section() != location.section()) return 0;
    const RDR_Link_Symbol& record = functionEntry_->reader_record();
    const unsigned long long first = record.offset.value();
    const unsigned long long size = record.size.value();
    const unsigned long long offset = location.offset().value();
    if (offset < first) return 0;
    // The first offset belongs to the function even if its recorded size is 0. With offset 0x100
    // and size 0x20, 0x11F is inside and 0x120 is not.
    if (offset == first) return 1;
    return offset - first < size ? 1 : 0;
}

int DPLX_Entry::containsLocation(const DSL_Absolute_Location& location) {
    if (nextDuplicate_ != nullptr && nextDuplicate_->containsLocation(location)) return 1;
    DSL_Absolute_Location* entry = functionEntry();
    if (entry == nullptr) return 0;
    const unsigned long long a = location.address().value();
    const unsigned long long e = entry->address().value();
    const unsigned long long size = functionEntry_->reader_record().size.value();
    // Tested before the subtraction, which would wrap round for an address below the entry. Unlike
    // contains(), a size of 0 here holds no address at all.
    if (a < e) return 0;
    return a - e < size ? 1 : 0;
}

void DPLX_Entry::resetLocations() {
    delete bodyLocation_;
    delete entryLocation_;
    // Null makes the accessors compute the locations anew and keeps the destructor from deleting
    // the old ones again.
    bodyLocation_ = nullptr;
    entryLocation_ = nullptr;
    context_ = Std_View();
    if (nextDuplicate_ != nullptr) nextDuplicate_->resetLocations();
}

EncodedString DPLX_Entry::nameOf(const char* text) const {
    // The names are stored as plain bytes; their encoding is the one recorded for the function's
    // compiled unit.
    return EncodedString(text, functionEntry_->unit().reader_unit().symbolNameEncoding());
}

EncodedString DPLX_Entry::linkName() const { return nameOf(functionEntry_->reader_record().name.text()); }
EncodedString DPLX_Entry::qualifiedName() const {
    return nameOf(functionEntry_->reader_record().demangledName.text());
}
EncodedString DPLX_Entry::baseName() const { return nameOf(functionEntry_->reader_record().baseName.text()); }
