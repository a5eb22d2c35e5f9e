/*
 * Works out where an entry starts and where its prolog ends, using its link symbol and the reader
 * of its object module. Each result is computed on first request and cached in an object the entry
 * owns, so the returned references last as long as the entry. Either prolog getter runs
 * makeProlog, which sets both prolog members together.
 */
#include "engine/language/usl_function_entry.h"

#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"

namespace {

// Takes the place of the section number when a link symbol has no section.
constexpr unsigned kNoSection = 0xFFFFFFFFu;

}  // namespace

USL_Function_Entry::USL_Function_Entry(USL_Compiled_Unit& unit, const RDR_Link_Symbol& record)
    : unit_(&unit), record_(&record), location_(nullptr), afterProlog_(nullptr), prologRange_(nullptr) {}

USL_Function_Entry::~USL_Function_Entry() {
    delete location_;
    delete afterProlog_;
    delete prologRange_;
}

const CUL_Relocatable_Location& USL_Function_Entry::location() {
    if (location_ == nullptr) {
        const unsigned section = record_->section != nullptr ? record_->section->id : kNoSection;
        location_ = new CUL_Relocatable_Location(unit_->module().reader_module().name(), section, record_->offset);
    }
    return *location_;
}

const CUL_Relocatable_Location& USL_Function_Entry::after_prolog_location() {
    if (afterProlog_ == nullptr) makeProlog();
    return *afterProlog_;
}

const CUL_Relocatable_Range& USL_Function_Entry::prolog_range() {
    if (prologRange_ == nullptr) makeProlog();
    return *prologRange_;
}

// Must run only while both prolog members are null, since it overwrites them without deleting.
void USL_Function_Entry::makeProlog() {
    const CUL_Relocatable_Location& start = location();
    const RDR_Compiled_Unit& unit = unit_->reader_unit();
    const RDR_Object_Module_Reader* reader = unit.object_module_reader();
    RDR_Source_Range prolog{};
    const RDR_Source_Relative_Location at{record_->section, record_->offset};
    if (reader != nullptr && reader->location_is_in_prolog(prolog, at) != 0) {
        const Unsigned_Bits after = prolog._offset + prolog._length;
        // Looks for an entry exactly at the end of the prolog, then for one before it. With a
        // prolog of 0x10 bytes at 0x100, the address 0x110 is accepted only if the symbol found is
        // this record; if another function starts at 0x110, the fallback below applies.
        const RDR_Link_Symbol* owner = unit.find_function_entry(record_->section, after, 0);
        if (owner == nullptr) owner = unit.find_previous_function_entry(start.section(), after, 0);
        // An address after the prolog in another function is no body of this one.
        if (owner == record_) {
            afterProlog_ = new CUL_Relocatable_Location(start.module(), start.section(), after);
            prologRange_ = new CUL_Relocatable_Range(start, prolog._length);
            return;
        }
    }
    // Without a usable prolog both members are still set, so the getters have something to
    // dereference.
    afterProlog_ = new CUL_Relocatable_Location(start);
    prologRange_ = new CUL_Relocatable_Range(start, Unsigned_Bits());
}
