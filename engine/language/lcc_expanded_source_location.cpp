/*
 * Answers which functions and which scope a source position belongs to, by turning its line into
 * code addresses and looking those up in the unit. A position may be pinned to one code location,
 * which settles any ambiguity; otherwise the answer comes from the places where the line's code
 * begins. scope() first asks is_ambiguous(), which may in turn call function_starts(), and both
 * get their addresses through gatherEntryLocations. Function starts and a scope once found are
 * kept in the position, so later calls reuse them.
 */
#include "engine/language/lcc_expanded_source_location.h"

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_scope.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

constexpr unsigned kNoSection = 0xFFFFFFFFu;

// Where the line's code begins (or the code of the first line after it
// that has code); new locations. Mode 0 takes every place; mode 1 drops a
// function's entry unless the position's own line begins there, where it
// takes the function's body start instead.
void gatherEntryLocations(List<CUL_Relocatable_Location*>& out, const LCC_Expanded_Source_Location& position,
                          int mode) {
    LCC_Compiled_Unit& unit = position.unit();
    int next = 0;
    if (!unit.first_line_from(position.inclusion(), position.line(), next)) return;
    LCC_Expanded_Source_Location probe(unit, position.inclusion(), next, position.location());
    List<CUL_Relocatable_Location*> all;
    unit.locations_for_line(all, probe, 0);
    bool found = false;
    bool allowed = true;
    List<CUL_Relocatable_Location*> held;
    for (CUL_Relocatable_Location* location : all) {
        if (location == nullptr) continue;
        // Until a function entry is found, each location is judged afresh. After that a refusal
        // stands, and the remaining locations are deleted.
        if (!found) allowed = true;
        CUL_Relocatable_Location* replacement = nullptr;
        bool moved = false;
        if (mode == 1 && allowed) {
            LCC_Scope* scope = LCC_Scope::find_innermost(unit.reader_module(), unit, *location);
            LCCI_Symbol* own = scope != nullptr ? scope->own_symbol() : nullptr;
            const SYMBOL_ENTRY* record = own != nullptr ? own->record() : nullptr;
            // A scope without a symbol record counts as a block, so its location is kept
            // unchanged.
            const unsigned kind = record != nullptr ? record->kind : static_cast<unsigned>(SE_BLOCK);
            if (kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION || kind == SE_NAMESPACE_PROC) {
                unsigned section, low, high, prolog;
                if (kind == SE_MEMBER_FUNCTION) {
                    const SEmemberFunction& f = record->body.memberFunction;
                    section = f.section, low = f.addressLow, high = f.addressHigh, prolog = f.prologLength;
                } else {
                    const SEprocedure& f = record->body.procedure;
                    section = f.section, low = f.addressLow, high = f.addressHigh, prolog = f.prologLength;
                }
                const unsigned at = location->offset().low();
                if (section == location->section() && high == 0 && low == at) {
                    found = true;
                    if (position.line() == next || (kind != SE_NAMESPACE_PROC && unit.language() == 6))
                        replacement = new CUL_Relocatable_Location(location->module(), location->section(),
                                                                   Unsigned_Bits(0, at + prolog));
                    else
                        allowed = false;
                } else {
                    // Code inside a function but not at its entry has to wait, because a later
                    // location may still prove to be an entry.
                    held.append(location);
                    moved = true;
                    allowed = false;
                }
            }
        }
        if (allowed) {
            if (replacement != nullptr) {
                delete location;
                out.append(replacement);
            } else {
                out.append(location);
            }
        } else if (!moved) {
            delete location;
        }
    }
    // An entry outranks code in the middle of a function, so held locations are used only when no
    // entry turned up. They then follow those already in out.
    for (CUL_Relocatable_Location* location : held) {
        if (found)
            delete location;
        else
            out.append(location);
    }
}

}  // namespace

LCC_Expanded_Source_Location::LCC_Expanded_Source_Location(LCC_Compiled_Unit& unit,
                                                           const LCC_File_Inclusion& inclusion, int line,
                                                           const CUL_Relocatable_Location* location)
    : unit_(&unit),
      inclusion_(&inclusion),
      line_(line),
      location_(location != nullptr ? new CUL_Relocatable_Location(*location) : nullptr),
      flags_(0),
      scope_(nullptr) {}

// The computed function starts are not copied; with flags_ at 0 the copy works them out again when
// asked, and each position deletes only its own.
LCC_Expanded_Source_Location::LCC_Expanded_Source_Location(const LCC_Expanded_Source_Location& other)
    : unit_(other.unit_),
      inclusion_(other.inclusion_),
      line_(other.line_),
      location_(other.location_ != nullptr ? new CUL_Relocatable_Location(*other.location_) : nullptr),
      flags_(0),
      scope_(other.scope_) {}

LCC_Expanded_Source_Location::~LCC_Expanded_Source_Location() {
    delete location_;
    for (CUL_Relocatable_Location* start : functionStarts_) delete start;
}

void LCC_Expanded_Source_Location::set(int line, const CUL_Relocatable_Location* location) {
    line_ = line;
    // Passing the position's own location back must stop here, or it would be deleted before being
    // copied. A null location unpins the position.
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
    // A line without code of its own ends here as unambiguous, before function_starts() could look
    // ahead to a later line. Several places alone are not enough: three in one function share a
    // single start and answer 0, while places in two functions answer 1.
    if (count <= 1) return 0;
    List<CUL_Relocatable_Location*> starts;
    function_starts(starts);
    return starts.count() > 1 ? 1 : 0;
}

// The pointers appended to out still belong to this position and die with it, so the caller must
// not delete them. A pinned position answers its own location, not the start of the function
// around it.
void LCC_Expanded_Source_Location::function_starts(List<CUL_Relocatable_Location*>& out) {
    if (location_ != nullptr) {
        out.append(location_);
        return;
    }
    if ((flags_ & kStartsComputed) == 0) {
        List<CUL_Relocatable_Location*> entries;
        gatherEntryLocations(entries, *this, 0);
        for (CUL_Relocatable_Location* entry : entries) {
            const RDR_Link_Symbol* function = unit_->function_record_at(*entry);
            if (function != nullptr) {
                const unsigned section = function->section != nullptr ? function->section->id : kNoSection;
                const CUL_Relocatable_Location start(entry->module(), section, function->offset);
                bool known = false;
                // Several entries can lie in one function, so a start is added only if no equal
                // one is kept; is_ambiguous() relies on this when it counts them.
                for (const CUL_Relocatable_Location* kept : functionStarts_) known = known || *kept == start;
                if (!known) functionStarts_.append(new CUL_Relocatable_Location(start));
            }
            delete entry;
        }
        // Set even when no function was found, so an empty result is not searched for again.
        flags_ |= kStartsComputed;
    }
    out.appendItems(functionStarts_);
}

LCC_Scope* LCC_Expanded_Source_Location::scope() {
    if (scope_ != nullptr) return scope_;
    // The null for an ambiguous position is not remembered, so pinning it with set() lets a later
    // call find the scope.
    if (is_ambiguous() != 0) return nullptr;
    List<CUL_Relocatable_Location*> entries;
    gatherEntryLocations(entries, *this, 1);
    // No entry means there is no code from this line on, or that the next code opens a function
    // further down; either way the line lies outside that function. Otherwise the first entry
    // alone decides.
    if (entries.count() == 0)
        scope_ = unit_->root_scope();
    else if (entries[0] != nullptr)
        scope_ = LCC_Scope::find_innermost(unit_->reader_module(), *unit_, *entries[0]);
    for (CUL_Relocatable_Location* entry : entries) delete entry;
    return scope_;
}
