/*
 * Wraps one reader unit in the function entry objects and line view that the language services
 * use. The entry lists are filled from the reader's link symbols on first request and then kept,
 * so references into them hold until the unit is destroyed. A lookup by location first asks the
 * reader whether the unit covers the place, and only then builds and scans the functions.
 */
#include "engine/language/usl_compiled_unit.h"

#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

USL_Compiled_Unit::USL_Compiled_Unit(USL_Module& module, const RDR_Compiled_Unit& unit, EPI_Unit_Code_Info* part)
    : module_(&module),
      part_(part),
      readerUnit_(&unit),
      lccUnit_(new LCC_Compiled_Unit(module.reader_module(), unit)),
      functions_(1),
      furtherEntries_(1),
      functionsBuilt_(false),
      furtherEntriesBuilt_(false) {}

USL_Compiled_Unit::~USL_Compiled_Unit() {
    for (USL_Function_Entry* entry : functions_) delete entry;
    for (USL_Function_Entry* entry : furtherEntries_) delete entry;
    delete lccUnit_;
}

List<USL_Function_Entry*>& USL_Compiled_Unit::entries(bool functions) {
    // Functions are built even when the caller wants the further entries, because those are
    // filtered against them. The flag keeps a unit without functions from being scanned again.
    if (!functionsBuilt_ && functions_.count() == 0) {
        for (const RDR_Link_Symbol* record : readerUnit_->function_entries(0))
            if (record != nullptr) functions_.append(new USL_Function_Entry(*this, *record));
        functionsBuilt_ = true;
    }
    if (functions) return functions_;
    if (!furtherEntriesBuilt_) {
        const List<const RDR_Link_Symbol*>& all = readerUnit_->function_entries(1);
        // Running from the end puts the further entries in the reverse of the reader's order.
        for (unsigned i = all.count(); i > 0; --i) {
            const RDR_Link_Symbol* record = all[i - 1];
            if (record == nullptr) continue;
            bool startsFunction = false;
            for (USL_Function_Entry* function : functions_)
                startsFunction = startsFunction || function->reader_record().offset == record->offset;
            if (!startsFunction) furtherEntries_.append(new USL_Function_Entry(*this, *record));
        }
        furtherEntriesBuilt_ = true;
    }
    return furtherEntries_;
}

USL_Function_Entry* USL_Compiled_Unit::function_entry_at(const CUL_Relocatable_Location& location) {
    if (readerUnit_->find_subsection(location.section(), location.offset()) == nullptr) return nullptr;
    const Unsigned_Bits& offset = location.offset();
    for (USL_Function_Entry* function : entries(true)) {
        const RDR_Link_Symbol& record = function->reader_record();
        // The start is compared first so that the subtraction cannot go below zero. A record at
        // 0x100 of size 0x20 holds 0x11F (difference 0x1F) but not 0x120.
        if (record.offset <= offset && offset - record.offset < record.size &&
            function->location().section() == location.section())
            return function;
    }
    return nullptr;
}
