/*
 * Maps locations and reader units of one module to compiled units and function entries, and finds
 * the code address where main begins. units_ runs parallel to the reader's unit list: a slot stays
 * null until makeUnit fills it from the reader unit of the same index. lastUnit_ remembers a
 * recent hit, which lookups try before they scan. A function lookup sees only units already made,
 * so it depends on earlier calls that made them.
 */
#include "engine/language/usl_module.h"

#include <cstring>

#include "engine/debuggee/dsl_module.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"

namespace {

// A missing section counts as no code, so callers need no null test of their own.
bool isCode(const RDR_Section* section) { return section != nullptr && (section->flags & RDR_Section::kCode) != 0; }

bool namedMain(const RDR_Link_Symbol& record) {
    return std::strcmp(record.name.text(), "main") == 0 || std::strcmp(record.baseName.text(), "main") == 0;
}

}  // namespace

// Members are initialized in the order of their declaration: readerModule_ has to stay ahead of
// codeInfo_, and readerUnits_ ahead of units_, because the later ones are built from them.
USL_Module::USL_Module(const RDR_Module& module, const RDR_Executable_Module_Reader& reader, USL_Process& process)
    : readerModule_(module.clone()),
      codeInfo_(RDR_Module_Reference(const_cast<RDR_Module*>(readerModule_))),
      reader_(&reader),
      process_(&process),
      readerUnits_(&reader.compiled_units()),
      units_(readerUnits_->count()),
      loadedCopies_(2),
      lastUnit_(nullptr) {
    // Fills every slot with null so that units_ can be indexed by reader unit number from the
    // start.
    for (unsigned i = 0; i < readerUnits_->count(); ++i) units_.append(nullptr);
}

USL_Module::~USL_Module() {
    // The units go before the reader module is given up, since their line views were built with
    // it.
    for (USL_Compiled_Unit* unit : units_) delete unit;
    readerModule_->destroy();
}

// The slot must be empty and its reader unit not null: a unit already there would be overwritten
// without being deleted, and the reader unit is dereferenced. The part record may be null.
USL_Compiled_Unit* USL_Module::makeUnit(unsigned slot) {
    const RDR_Compiled_Unit* unit = (*readerUnits_)[slot];
    units_[slot] = new USL_Compiled_Unit(*this, *unit, codeInfo_.unitInfo(unit));
    return units_[slot];
}

// Slots stay null where the reader unit is null or has no part record, unless compiled_unit_for
// made the unit earlier, so users of the list must expect null elements.
const List<USL_Compiled_Unit*>& USL_Module::compiled_units() {
    for (unsigned i = units_.count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*readerUnits_)[i - 1];
        if (units_[i - 1] == nullptr && unit != nullptr && codeInfo_.unitInfo(unit) != nullptr) makeUnit(i - 1);
    }
    return units_;
}

USL_Compiled_Unit* USL_Module::compiled_unit_for(const RDR_Compiled_Unit* unit) {
    if (unit == nullptr) return nullptr;
    if (lastUnit_ != nullptr && &lastUnit_->reader_unit() == unit) return lastUnit_;
    for (unsigned i = units_.count(); i > 0; --i) {
        if ((*readerUnits_)[i - 1] != unit) continue;
        // Unlike the lookup by location, this makes a unit even if it has no part record.
        lastUnit_ = units_[i - 1] != nullptr ? units_[i - 1] : makeUnit(i - 1);
        return lastUnit_;
    }
    return nullptr;
}

bool USL_Module::containsInPart(const USL_Compiled_Unit& unit, const CUL_Relocatable_Location& location) const {
    EPI_Unit_Code_Info* part = unit.part_record();
    // Without a part record the shortcut through lastUnit_ simply misses, and compiled_unit_at
    // goes on to the full scan.
    if (part == nullptr) return false;
    for (EPI_Subsection_Info* range : part->subsections())
        if (range->contains(location)) return true;
    return false;
}

USL_Compiled_Unit* USL_Module::compiled_unit_at(const CUL_Relocatable_Location& location) {
    if (!(location.module() == readerModule_->name())) return nullptr;
    if (lastUnit_ != nullptr && containsInPart(*lastUnit_, location)) return lastUnit_;
    for (unsigned i = units_.count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*readerUnits_)[i - 1];
        if (unit == nullptr || unit->find_subsection(location.section(), location.offset()) == nullptr) continue;
        if (units_[i - 1] != nullptr) return units_[i - 1];
        // The reader unit that holds the location is already found, so the search ends here
        // instead of trying other units.
        if (codeInfo_.unitInfo(unit) == nullptr) return nullptr;
        lastUnit_ = makeUnit(i - 1);
        return lastUnit_;
    }
    return nullptr;
}

// Slots that are still null are skipped and not filled, so a null result does not prove that the
// module has no function there. A hit outside lastUnit_ makes that unit the new first try.
USL_Function_Entry* USL_Module::function_entry_at(const CUL_Relocatable_Location& location) {
    if (!(location.module() == readerModule_->name())) return nullptr;
    if (lastUnit_ != nullptr) {
        USL_Function_Entry* entry = lastUnit_->function_entry_at(location);
        if (entry != nullptr) return entry;
    }
    for (unsigned i = units_.count(); i > 0; --i) {
        USL_Compiled_Unit* unit = units_[i - 1];
        if (unit == nullptr || unit == lastUnit_) continue;
        USL_Function_Entry* entry = unit->function_entry_at(location);
        if (entry != nullptr) {
            lastUnit_ = unit;
            return entry;
        }
    }
    return nullptr;
}

void USL_Module::lines_at(List<LCC_Expanded_Source_Location*>& out, const CUL_Relocatable_Location& location) {
    USL_Compiled_Unit* unit = compiled_unit_at(location);
    // With no unit at the location, out is left as it came.
    if (unit != nullptr) unit->lcc_unit().lines_at(out, location);
}

const RDR_Link_Symbol* USL_Module::mainCode(const RDR_Compiled_Unit& unit) const {
    // The section test decides: a main symbol in code is used as it is, while a missing one or one
    // in data leads to the search by name.
    const RDR_Link_Symbol* symbol = reader_->main_link_symbol(unit);
    if (symbol != nullptr && isCode(symbol->section)) return symbol;
    // A 64-bit program's main symbol names its function descriptor, data,
    // where a trap would corrupt it: main's code is the unit's function
    // entry of that name.
    for (const RDR_Link_Symbol* record : unit.function_entries(0))
        if (record != nullptr && namedMain(*record) && isCode(record->section)) return record;
    return nullptr;
}

CUL_Relocatable_Location* USL_Module::main_location(bool debugOnly) const {
    // Goes forward, so the first unit with main's code wins.
    for (unsigned i = 0; i < readerUnits_->count(); ++i) {
        const RDR_Compiled_Unit* unit = (*readerUnits_)[i];
        if (unit == nullptr || (debugOnly && unit->has_debug_information() == 0)) continue;
        const RDR_Link_Symbol* symbol = mainCode(*unit);
        if (symbol != nullptr) return new CUL_Relocatable_Location(readerModule_->name(), symbol->section->id, symbol->offset);
    }
    return nullptr;
}

// Takes main from the last unit that has its code and falls back to the module's entry point only
// when no unit has any. A skip_prolog of zero or less gives main's first address.
CUL_Relocatable_Location* USL_Module::start_location(int skip_prolog) {
    for (unsigned i = readerUnits_->count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*readerUnits_)[i - 1];
        if (unit == nullptr) continue;
        const RDR_Link_Symbol* symbol = mainCode(*unit);
        if (symbol == nullptr) continue;
        const RDR_Section* section = symbol->section;
        Unsigned_Bits address = symbol->offset;
        const RDR_Object_Module_Reader* reader = unit->object_module_reader();
        RDR_Source_Range prolog{};
        if (skip_prolog > 0 && reader != nullptr &&
            reader->location_is_in_prolog(prolog, RDR_Source_Relative_Location{section, address}) != 0) {
            const Unsigned_Bits after = prolog._offset + prolog._length;
            // The address after the prolog counts only if it still belongs to main. With main at
            // 0x200 and a prolog of 0x14 bytes, 0x214 is taken when the symbol found starts at
            // 0x200 in the same section; if another function starts at 0x214, the address stays
            // 0x200.
            const RDR_Link_Symbol* owner = unit->find_function_entry(section, after, 0);
            if (owner == nullptr) owner = unit->find_previous_function_entry(section->id, after, 0);
            if (owner != nullptr && owner->section == section && owner->offset == address) address = after;
        }
        return new CUL_Relocatable_Location(readerModule_->name(), section->id, address);
    }
    // The entry point of a 64-bit program is a descriptor too: no place for
    // a trap.
    const CUL_Relocatable_Location* entry = reader_->entry_point();
    // An entry point whose section is unknown or holds no code gives null, as does a module
    // without an entry point.
    if (entry == nullptr || !isCode(reader_->get_section(entry->section()))) return nullptr;
    return new CUL_Relocatable_Location(*entry);
}

DSL_Loaded_Section* USL_Module::loaded_data_section() const {
    const RDR_Section* data = reader_->default_data_section();
    // The count is tested before element 0 is read, as the module may have no loaded copy. Only
    // that first copy is searched, by comparing section numbers with the reader's section id.
    if (loadedCopies_.count() == 0 || data == nullptr || loadedCopies_[0] == nullptr) return nullptr;
    List<DSL_Loaded_Section*>& sections = loadedCopies_[0]->sections();
    for (unsigned i = sections.count(); i > 0; --i)
        if (sections[i - 1] != nullptr && sections[i - 1]->section_number() == data->id) return sections[i - 1];
    return nullptr;
}
