#include "engine/language/lcc_expanded_source_location.h"

#include "engine/language/lcc_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

constexpr unsigned kNoSection = 0xFFFFFFFFu;

// The code locations of the position's line, or of the first line after it
// that has code; new locations.
void gatherEntryLocations(List<CUL_Relocatable_Location*>& out, const LCC_Expanded_Source_Location& position) {
    LCC_Compiled_Unit& unit = position.unit();
    int next = 0;
    if (!unit.first_line_from(position.inclusion(), position.line(), next)) return;
    LCC_Expanded_Source_Location probe(unit, position.inclusion(), next, position.location());
    List<CUL_Relocatable_Location*> all;
    unit.locations_for_line(all, probe, 0);
    for (CUL_Relocatable_Location* location : all)
        if (location != nullptr) out.append(location);
}

}  // namespace

LCC_Expanded_Source_Location::LCC_Expanded_Source_Location(LCC_Compiled_Unit& unit,
                                                           const LCC_File_Inclusion& inclusion, int line,
                                                           const CUL_Relocatable_Location* location)
    : unit_(&unit),
      inclusion_(&inclusion),
      line_(line),
      location_(location != nullptr ? new CUL_Relocatable_Location(*location) : nullptr),
      flags_(0) {}

LCC_Expanded_Source_Location::LCC_Expanded_Source_Location(const LCC_Expanded_Source_Location& other)
    : unit_(other.unit_),
      inclusion_(other.inclusion_),
      line_(other.line_),
      location_(other.location_ != nullptr ? new CUL_Relocatable_Location(*other.location_) : nullptr),
      flags_(0) {}

LCC_Expanded_Source_Location::~LCC_Expanded_Source_Location() {
    delete location_;
    for (CUL_Relocatable_Location* start : functionStarts_) delete start;
}

void LCC_Expanded_Source_Location::set(int line, const CUL_Relocatable_Location* location) {
    line_ = line;
    if (location == location_) return;
    delete location_;
    location_ = location != nullptr ? new CUL_Relocatable_Location(*location) : nullptr;
}

int LCC_Expanded_Source_Location::is_ambiguous() {
    if (location_ != nullptr) return 0;
    List<CUL_Relocatable_Location*> code;
    unit_->locations_for_line(code, *this, 0);
    const unsigned count = code.count();
    for (CUL_Relocatable_Location* location : code) delete location;
    if (count <= 1) return 0;
    List<CUL_Relocatable_Location*> starts;
    function_starts(starts);
    return starts.count() > 1 ? 1 : 0;
}

void LCC_Expanded_Source_Location::function_starts(List<CUL_Relocatable_Location*>& out) {
    if (location_ != nullptr) {
        out.append(location_);
        return;
    }
    if ((flags_ & kStartsComputed) == 0) {
        List<CUL_Relocatable_Location*> entries;
        gatherEntryLocations(entries, *this);
        for (CUL_Relocatable_Location* entry : entries) {
            const RDR_Link_Symbol* function = unit_->function_record_at(*entry);
            if (function != nullptr) {
                const unsigned section = function->section != nullptr ? function->section->id : kNoSection;
                const CUL_Relocatable_Location start(entry->module(), section, function->offset);
                bool known = false;
                for (const CUL_Relocatable_Location* kept : functionStarts_) known = known || *kept == start;
                if (!known) functionStarts_.append(new CUL_Relocatable_Location(start));
            }
            delete entry;
        }
        flags_ |= kStartsComputed;
    }
    out.appendItems(functionStarts_);
}
