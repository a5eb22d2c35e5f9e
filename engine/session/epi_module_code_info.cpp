/*
 * Wraps the symbol reader's units, sections, code ranges and link symbols in records that add
 * cached locations and cross links, and searches them by name, section or offset. The module
 * object reaches a unit's record through unitInfo(), and the unit builds its range and symbol
 * records from the reader's lists. The units' range lists are joined into one module-wide list,
 * from which each section picks its own, so all three levels share the same range records. Records
 * hold plain pointers to their unit and to reader objects, so they must not be used after either
 * is gone.
 */
#include "engine/session/epi_module_code_info.h"

#include <cstring>

#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

// Stands for a missing section, both in locations and in sectionIndex(), so ranges without a
// section share this one index.
constexpr unsigned kNoSection = 0xFFFFFFFFu;

template <typename T>
List<T>* poolList(Pool* pool, unsigned capacity) {
    return new (pool) List<T>(capacity, pool);
}

// Null counts as empty text, so an unnamed symbol or range matches an empty search name. The
// comparison is by bytes and respects case.
bool sameText(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

}  // namespace

// Link symbols.

EPI_Link_Symbol_Info::EPI_Link_Symbol_Info(EPI_Unit_Code_Info& unitInfo, const RDR_Link_Symbol& symbol)
    : subsection_(nullptr), unitInfo_(&unitInfo), symbol_(&symbol), location_(nullptr) {}

// Built on the first call and kept in the module's pool, so the returned reference is good only as
// long as the module object.
const CUL_Relocatable_Location& EPI_Link_Symbol_Info::location() {
    if (location_ == nullptr) {
        EPI_Module_Code_Info& owner = unitInfo_->owner();
        const unsigned section = symbol_->section != nullptr ? symbol_->section->id : kNoSection;
        location_ = new (owner.pool()) CUL_Relocatable_Location(owner.fileName(), section, symbol_->offset);
    }
    return *location_;
}

// Searches the unit's ranges from the last to the first, so where ranges overlap the later one
// wins. A hit is remembered; a miss leaves the field null and the next call searches again.
EPI_Subsection_Info* EPI_Link_Symbol_Info::subsection() {
    if (subsection_ != nullptr) return subsection_;
    List<EPI_Subsection_Info*>& ranges = unitInfo_->subsections();
    const unsigned long long offset = symbol_->offset.value();
    for (unsigned i = ranges.count(); i > 0; --i) {
        EPI_Subsection_Info* range = ranges[i - 1];
        // The start is tested first because the unsigned subtraction would wrap for a smaller
        // offset. With start 0x1000 and size 0x20, offset 0x101F gives 0x1F and matches, while
        // 0x1020 gives 0x20 and does not.
        if (range->start().value() <= offset && offset - range->start().value() < range->size().value()) {
            subsection_ = range;
            break;
        }
    }
    return subsection_;
}

// Code ranges.

EPI_Subsection_Info::EPI_Subsection_Info(EPI_Unit_Code_Info& unitInfo, const RDR_Subsection& subsection)
    : subsection_(&subsection),
      unitInfo_(&unitInfo),
      location_(nullptr),
      size_(subsection.size),
      start_(subsection.offset),
      end_(subsection.offset + subsection.size) {}

unsigned EPI_Subsection_Info::sectionIndex() const {
    return subsection_->section != nullptr ? subsection_->section->id : kNoSection;
}

const CUL_Relocatable_Location& EPI_Subsection_Info::location() {
    if (location_ == nullptr) {
        EPI_Module_Code_Info& owner = unitInfo_->owner();
        location_ = new (owner.pool()) CUL_Relocatable_Location(owner.fileName(), sectionIndex(), start_);
    }
    return *location_;
}

bool EPI_Subsection_Info::contains(const CUL_Relocatable_Location& location) const {
    return start_ <= location.offset() && location.offset() < end_ && location.section() == sectionIndex() &&
           location.module() == unitInfo_->owner().fileName();
}

// Units.

EPI_Unit_Code_Info::EPI_Unit_Code_Info(EPI_Module_Code_Info& owner, const RDR_Compiled_Unit& unit)
    : owner_(&owner), unit_(&unit), linkSymbols_(nullptr), subsections_(nullptr) {}

// Asks the reader on each call and makes no records, so the pool does not grow. Each candidate is
// built in the unit's own symbol encoding before it is compared with the name.
int EPI_Unit_Code_Info::hasLinkSymbol(const EncodedString& name, int exact, unsigned sectionMask) {
    List<const RDR_Link_Symbol*> symbols(500);
    unit_->link_symbols(symbols, sectionMask);
    const EncodedString::Encoding encoding = unit_->symbolNameEncoding();
    auto matches = [&](const char* text) {
        const EncodedString candidate(text, encoding);
        return exact != 0 ? candidate == name : compareCaseInsensitive(candidate, name);
    };
    for (unsigned i = symbols.count(); i > 0; --i) {
        const RDR_Link_Symbol* symbol = symbols[i - 1];
        if (symbol == nullptr) continue;
        if (matches(symbol->baseName) || matches(symbol->name)) return 1;
    }
    return 0;
}

// The list is created even when the unit has no ranges, so a non-null pointer means the reader has
// already been asked. Null entries are skipped, so positions here can differ from the reader's.
List<EPI_Subsection_Info*>& EPI_Unit_Code_Info::subsections() {
    if (subsections_ == nullptr) {
        const List<const RDR_Subsection*>& ranges = unit_->subsections();
        subsections_ = poolList<EPI_Subsection_Info*>(owner_->pool(), ranges.count());
        for (const RDR_Subsection* range : ranges)
            if (range != nullptr) subsections_->append(new (owner_->pool()) EPI_Subsection_Info(*this, *range));
    }
    return *subsections_;
}

List<EPI_Link_Symbol_Info*>& EPI_Unit_Code_Info::linkSymbols() {
    if (linkSymbols_ == nullptr) {
        const List<const RDR_Link_Symbol*>& symbols = unit_->link_symbols();
        linkSymbols_ = poolList<EPI_Link_Symbol_Info*>(owner_->pool(), symbols.count());
        for (const RDR_Link_Symbol* symbol : symbols)
            if (symbol != nullptr) linkSymbols_->append(new (owner_->pool()) EPI_Link_Symbol_Info(*this, *symbol));
    }
    return *linkSymbols_;
}

// Makes the records of all the unit's link symbols on first use, then compares base names only,
// unlike hasLinkSymbol(), which also tries the linkage name.
void EPI_Unit_Code_Info::linkSymbolsNamed(List<EPI_Link_Symbol_Info*>& out, const EncodedString& name) {
    List<EPI_Link_Symbol_Info*>& all = linkSymbols();
    for (unsigned i = all.count(); i > 0; --i)
        if (sameText(all[i - 1]->symbol().baseName, name)) out.append(all[i - 1]);
}

void EPI_Unit_Code_Info::subsectionsNamed(List<EPI_Subsection_Info*>& out, const EncodedString& name) {
    List<EPI_Subsection_Info*>& all = subsections();
    for (unsigned i = all.count(); i > 0; --i)
        if (sameText(all[i - 1]->subsection().name, name)) out.append(all[i - 1]);
}

// Sections.

EPI_Section_Info::EPI_Section_Info(EPI_Module_Code_Info& owner, const RDR_Section& section)
    : owner_(&owner), section_(&section), subsections_(nullptr) {}

// Gathers into a temporary list first, so that the pool list is allocated at its exact size. The
// backward walk reverses the order: if ranges A and C of A, B, C lie in this section, the result
// is C, A.
List<EPI_Subsection_Info*>& EPI_Section_Info::subsections() {
    if (subsections_ == nullptr) {
        List<EPI_Subsection_Info*>& all = owner_->allSubsectionInfos();
        List<EPI_Subsection_Info*> gathered(500);
        for (unsigned i = all.count(); i > 0; --i)
            if (all[i - 1]->sectionIndex() == section_->id) gathered.append(all[i - 1]);
        subsections_ = poolList<EPI_Subsection_Info*>(owner_->pool(), gathered.count());
        subsections_->appendItems(gathered);
    }
    return *subsections_;
}

// The module.

EPI_Module_Code_Info::EPI_Module_Code_Info(const RDR_Module_Reference& module)
    : reader_(module.isNull() ? nullptr : module->executable_module_reader()),
      module_(module.isNull() ? nullptr : module->clone()),
      units_(reader_ != nullptr ? &reader_->compiled_units() : nullptr),
      unitInfos_(nullptr),
      allSubsections_(nullptr),
      sections_(nullptr),
      pool_(4080, 4080, "EPI_Module_Code_Info") {
    // The slot list is made here, not in the initializer list, because pool_ is declared after
    // unitInfos_ and is constructed later. It exists even without a reader, which lets
    // allUnitInfos() return it unconditionally. Slot i belongs to unit i of the reader's list.
    const unsigned count = units_ != nullptr ? units_->count() : 0;
    unitInfos_ = poolList<EPI_Unit_Code_Info*>(&pool_, count);
    for (unsigned i = 0; i < count; ++i) unitInfos_->append(nullptr);
}

EPI_Module_Code_Info::~EPI_Module_Code_Info() {
    // Every record and list lives in the pool, which goes with it.
    if (module_ != nullptr) module_->destroy();
}

const CUL_File_Name& EPI_Module_Code_Info::fileName() const {
    if (module_ != nullptr) return module_->name();
    return reader_ != nullptr ? reader_->module().name() : noName_;
}

// Finds the unit by address, not by name, and uses its position as the slot index.
EPI_Unit_Code_Info* EPI_Module_Code_Info::unitInfo(const RDR_Compiled_Unit* unit) {
    if (units_ == nullptr || unit == nullptr) return nullptr;
    for (unsigned i = units_->count(); i > 0; --i) {
        if ((*units_)[i - 1] != unit) continue;
        // The reader may have grown its list since the slots were made.
        while (unitInfos_->count() < units_->count()) unitInfos_->append(nullptr);
        // A reference to the slot, so that the new record is stored in the list. It must come
        // after the padding above: with 3 slots and 5 units, the unit at index 4 has no slot until
        // two nulls are added.
        EPI_Unit_Code_Info*& slot = (*unitInfos_)[i - 1];
        if (slot == nullptr) slot = new (&pool_) EPI_Unit_Code_Info(*this, *unit);
        return slot;
    }
    return nullptr;
}

void EPI_Module_Code_Info::unitInfosNamed(List<EPI_Unit_Code_Info*>& out, const FileName& name) {
    if (units_ == nullptr) return;
    for (unsigned i = units_->count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*units_)[i - 1];
        if (unit != nullptr && unit->name() == name) out.append(unitInfo(unit));
    }
}

// The reader's lookup acts as a filter, so units without a hit get no symbol records. Its result
// is tested only for being empty; what is appended is decided by the unit's own base-name
// comparison.
void EPI_Module_Code_Info::linkSymbolsNamed(List<EPI_Link_Symbol_Info*>& out, const EncodedString& name) {
    if (units_ == nullptr) return;
    for (unsigned i = units_->count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*units_)[i - 1];
        if (unit == nullptr) continue;
        List<const RDR_Link_Symbol*> found;
        unit->find_link_symbols(found, name);
        if (found.count() != 0) unitInfo(unit)->linkSymbolsNamed(out, name);
    }
}

// The first call makes the records of all sections together. The argument is matched against the
// section's id, not its position in the list.
EPI_Section_Info* EPI_Module_Code_Info::sectionInfo(unsigned sectionIndex) {
    if (reader_ == nullptr) return nullptr;
    if (sections_ == nullptr) {
        const List<const RDR_Section*>& all = reader_->sections();
        sections_ = poolList<EPI_Section_Info*>(&pool_, all.count());
        for (const RDR_Section* section : all)
            if (section != nullptr) sections_->append(new (&pool_) EPI_Section_Info(*this, *section));
    }
    for (unsigned i = sections_->count(); i > 0; --i)
        if ((*sections_)[i - 1]->section().id == sectionIndex) return (*sections_)[i - 1];
    return nullptr;
}

// Takes the first hit in the section's list, which runs in reverse module order, so of two
// overlapping ranges the later one in the module is returned.
EPI_Subsection_Info* EPI_Module_Code_Info::subsectionAt(unsigned sectionIndex, const Unsigned_Bits& offset) {
    EPI_Section_Info* section = sectionInfo(sectionIndex);
    if (section == nullptr) return nullptr;
    for (EPI_Subsection_Info* range : section->subsections())
        if (range->start() <= offset && offset - range->start() < range->size()) return range;
    return nullptr;
}

// Walks in module order, so the earliest range of that name is returned, unlike the backward
// searches above.
EPI_Subsection_Info* EPI_Module_Code_Info::subsectionNamed(const EncodedString& name) {
    for (EPI_Subsection_Info* range : allSubsectionInfos())
        if (sameText(range->subsection().name, name)) return range;
    return nullptr;
}

// Units are tried from the last to the first, so when several share the base name, the latest one
// that has the symbol decides. A result of 0 can also be the real offset of a symbol found, so it
// does not prove absence.
Unsigned_Bits EPI_Module_Code_Info::linkSymbolOffset(const FileName& unitBaseName, const EncodedString& name) {
    if (units_ == nullptr) return Unsigned_Bits();
    for (unsigned i = units_->count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = (*units_)[i - 1];
        if (unit == nullptr || !(unit->base_name() == unitBaseName)) continue;
        List<const RDR_Link_Symbol*> symbols;
        reader_->link_symbols(symbols, *unit);
        for (const RDR_Link_Symbol* symbol : symbols)
            if (symbol != nullptr && sameText(symbol->baseName, name)) return symbol->offset;
    }
    return Unsigned_Bits();
}

// Calls unitInfo() for its side effect of filling the slots. A null unit in the reader's list
// leaves its slot null, so callers must check each entry.
List<EPI_Unit_Code_Info*>& EPI_Module_Code_Info::allUnitInfos() {
    if (units_ != nullptr)
        for (const RDR_Compiled_Unit* unit : *units_) unitInfo(unit);
    return *unitInfos_;
}

// The first pass makes the unit and range records and counts them; the second joins the lists in
// unit order. The joined list is kept as built, so units the reader adds later do not appear in
// it.
List<EPI_Subsection_Info*>& EPI_Module_Code_Info::allSubsectionInfos() {
    if (allSubsections_ == nullptr) {
        unsigned total = 0;
        for (EPI_Unit_Code_Info* info : allUnitInfos())
            if (info != nullptr) total += info->subsections().count();
        allSubsections_ = poolList<EPI_Subsection_Info*>(&pool_, total);
        for (EPI_Unit_Code_Info* info : *unitInfos_)
            if (info != nullptr) allSubsections_->appendItems(info->subsections());
    }
    return *allSubsections_;
}
