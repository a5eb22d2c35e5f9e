/*
 * Represents one loaded module as a list of parts, one for each compiled unit that has
 * subsections, plus disassembly parts added later. The constructor numbers the unit parts in one
 * run of ids, which partById relies on for direct indexing. Lookups by name, unit or location go
 * through the find template, which remembers the last hit in cachedPart_. The module owns its
 * parts and keeps them across a reload, when only their locations are reset.
 */
#include "engine/session/dplx_module.h"

#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "foundation/cul_api.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {
const char kSource[] = "DPLX_Module";
}  // namespace

DPLX_Module::DPLX_Module(USL_Module* module, unsigned id, DPLX_Process* process, DSL_Loaded_Module* loaded,
                         DPLX_Part_Manager* manager)
    : uslModule_(module),
      loadedName_(module->reader_module().name()),
      id_(id),
      loadedModule_(loaded),
      manager_(manager),
      process_(process) {
    const List<const RDR_Compiled_Unit*>& units = module->reader().compiled_units();
    unitCount_ = units.count();
    parts_.extend(unitCount_);
    bool debugData = false;
    const unsigned first = manager->lastPartId();
    for (const RDR_Compiled_Unit* unit : units) {
        if (unit == nullptr || unit->subsections().count() == 0) continue;
        // Counting the parts made, not the units seen, leaves no gap for a skipped unit: with
        // lastPartId at 10 and the second of three units skipped, the ids are 11 and 12.
        // takePartIds then reserves that many.
        parts_.append(new DPLX_Part(unit, this, first + parts_.count() + 1, manager));
        if (unit->has_debug_information()) debugData = true;
    }
    if (parts_.count() != 0) flags_ |= kHasParts;
    if (debugData)
        flags_ |= kHasDebugData;
    else
        noDebugParts_ = 1;
    manager->takePartIds(parts_.count());
    makeDisplayName();
}

DPLX_Module::~DPLX_Module() {
    // disassemblyParts_ holds pointers that are in parts_ too, so only parts_ is walked; walking
    // both would delete twice.
    for (DPLX_Part* part : parts_) delete part;
}

// Shows a symbolic link with its target, as in "liba.so->liba.so.1"; a path that resolves to
// itself gets no arrow. The member is blanked first so that only the file path is resolved, and
// put back at the end.
void DPLX_Module::makeDisplayName() {
    displayName_ = loadedName_;
    displayName_.change_member(EncodedString());
    const EncodedString path = displayName_.text();
    EncodedString resolved;
    try {
        resolved = resolveSymbolicLink(path, 10);
    } catch (const EncodedString& reached) {
        // Too many links: the loaded name is shown.
        traceError(kSource, __LINE__, "Symbolic links of %s nest too deep (at %s)",
                   static_cast<const char*>(path), static_cast<const char*>(reached));
        resolved = EncodedString();
    }
    const char* text = static_cast<const char*>(resolved);
    if (text != nullptr && text[0] != 0 && !(resolved == path)) {
        EncodedString shown = loadedName_.text();
        shown += EncodedString("->", EncodedString::kUTF8);
        shown += resolved;
        displayName_ = FileName(shown);
        displayName_.validate();
    }
    const EncodedString member = loadedName_.member();
    const char* m = static_cast<const char*>(member);
    if (m != nullptr && m[0] != 0) displayName_.change_member(member);
}

void DPLX_Module::reload(DSL_Loaded_Module* loaded) {
    loadedModule_ = loaded;
    for (DPLX_Part* part : parts_) part->resetLocations();
}

// The part goes behind the unit parts, as partById needs. It is reported at once only if the
// module itself has already been reported.
void DPLX_Module::addPart(DPLX_Part* part) {
    disassemblyParts_.append(part);
    parts_.append(part);
    manager_->takePartIds(1);
    if (state_ == kReported) {
        manager_->reportModule(this);
        manager_->reportPart(part);
    }
}

// Unit parts come first and have consecutive ids, so an id works as an offset: with a first id of
// 11, id 12 is parts_[1]. Disassembly parts are numbered outside that run and are searched one by
// one.
DPLX_Part* DPLX_Module::partById(unsigned id) const {
    const unsigned units = parts_.count() - disassemblyParts_.count();
    if (units > 0 && id >= parts_[0]->id() && id <= parts_[units - 1]->id()) return parts_[id - parts_[0]->id()];
    for (DPLX_Part* part : disassemblyParts_)
        if (part->id() == id) return part;
    return nullptr;
}

void DPLX_Module::refreshUnitCount() {
    const unsigned now = uslModule_->reader().compiled_units().count();
    if (now == unitCount_) return;
    noDebugParts_ = 0;
    if (now > parts_.capacity()) parts_.extend(now - parts_.capacity());
    unitCount_ = now;
}

// The cached part is tested first, so a predicate must cope with disassembly parts as well as unit
// parts. A miss returns null and leaves the cache as it was.
template <typename Match>
DPLX_Part* DPLX_Module::find(Match match) {
    if (cachedPart_ != nullptr && match(cachedPart_)) return cachedPart_;
    refreshUnitCount();
    for (DPLX_Part* part : parts_)
        if (match(part)) {
            cachedPart_ = part;
            return part;
        }
    return nullptr;
}

DPLX_Part* DPLX_Module::partContaining(const CUL_Relocatable_Location& location) {
    if (!(location.module() == loadedName_)) return nullptr;
    USL_Compiled_Unit* unit = uslModule_->compiled_unit_at(location);
    if (unit == nullptr) return nullptr;
    if (cachedPart_ != nullptr && cachedPart_->unit() == unit) return cachedPart_;
    const RDR_Compiled_Unit* reader = &unit->reader_unit();
    return find([reader](DPLX_Part* p) { return p->asDisassemblyPart() == nullptr && p->compiledUnit() == reader; });
}

DPLX_Part* DPLX_Module::findPartByFileName(const FileName& name) {
    return find([&name](DPLX_Part* p) { return p->name() == name; });
}

DPLX_Part* DPLX_Module::findPartBySourceName(const FileName& name) {
    return find([&name](DPLX_Part* p) { return p->baseName() == name; });
}

DPLX_Part* DPLX_Module::partForCompiledUnit(const RDR_Compiled_Unit* unit) {
    if (unit == nullptr) return nullptr;
    if (cachedPart_ != nullptr && cachedPart_->compiledUnit() != nullptr && *cachedPart_->compiledUnit() == *unit)
        return cachedPart_;
    return find([unit](DPLX_Part* p) { return p->asDisassemblyPart() == nullptr && p->compiledUnit() == unit; });
}

DPLX_Part* DPLX_Module::partForUnit(USL_Compiled_Unit* unit) {
    if (unit == nullptr) return nullptr;
    if (cachedPart_ != nullptr && cachedPart_->unit() == unit) return cachedPart_;
    return find([unit](DPLX_Part* p) { return p->isPartOf(unit) != 0; });
}

// Gives null at once unless the loaded name passes isDmleName; otherwise the first part that has
// such an entry decides.
DPLX_Entry* DPLX_Module::findDmleEntry() {
    if (!DPLX_Part::isDmleName(loadedName_)) return nullptr;
    for (DPLX_Part* part : parts_)
        if (DPLX_Entry* e = part->findDmleEntry()) return e;
    return nullptr;
}
