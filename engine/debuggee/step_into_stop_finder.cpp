/*
 * Decides how far a step that has just entered a section goes on before it ends. range_after_entry
 * works from coarse to fine: section, compiled unit, subsection, then the reader's line records.
 * Where a level is missing, the fallback is the whole section or subsection for the two line-into
 * commands and null for the other commands. The ranges come from clone or make_range, while the
 * source ranges that the reader hands out are deleted here.
 */
#include "engine/debuggee/step_into_stop_finder.h"

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/thread.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_language.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_source_line.h"

namespace {

bool linesIntoCalls(const Thread& thread) {
    return thread.command_kind() == Thread::kStepLineInto || thread.command_kind() == Thread::kStepLineInto2;
}

// Kinds 1 and 2 step through the whole section where nothing finer is known.
DSL_Address_Range* wholeSection(DSL_Loaded_Section& section, const Thread& thread) {
    return linesIntoCalls(thread) ? section.range().clone() : nullptr;
}

// The piece's offset counts from the section's start, so the section's begin address is added to
// get a loaded address.
DSL_Address_Range* wholeSubsection(DSL_Loaded_Section& section, const RDR_Subsection& piece, const Thread& thread) {
    if (!linesIntoCalls(thread)) return nullptr;
    return section.address_space().make_range(section.begin().address() + piece.offset, piece.size);
}

}  // namespace

DSL_Address_Range* Step_Into_Stop_Finder::range_after_entry(DSL_Loaded_Section& section, const Unsigned_Bits& address,
                                                            Thread& thread) {
    if (!section.has_debug_information()) return wholeSection(section, thread);
    // The symbol tables work with section offsets, so the loaded base is taken off once here.
    const Unsigned_Bits offset = address - section.begin().address();
    const RDR_Compiled_Unit* unit = section.find_symbol(offset);
    if (unit == nullptr) return wholeSection(section, thread);
    const RDR_Subsection* piece = unit->find_subsection(section.section_number(), offset);
    if (piece == nullptr) return wholeSection(section, thread);
    const RDR_Object_Module_Reader* reader = unit->object_module_reader();
    if (reader == nullptr || !unit->has_debug_information()) return wholeSubsection(section, *piece, thread);
    DSL_Address_Space& space = section.address_space();

    const RDR_Source_Relative_Location where{piece->section, offset};
    if (RDR_Source_Range* plain = reader->nosource_location_range(where)) {
        // The rest of the sourceless stretch: with a start of 0x40, a length of 0x20 and an offset
        // of 0x48, 0x18 bytes remain, up to 0x60.
        const Unsigned_Bits size = plain->_offset + plain->_length - offset;
        delete plain;
        return space.make_range(address, size);
    }
    List<RDR_Source_Range*> lines;
    reader->source_location_ranges(lines, where);
    if (lines.count() != 0) {
        DSL_Address_Range* answer = nullptr;
        const bool insideLine =
            !thread.run_to_flag() && (thread.last_step_was_call() || reader->language() == RDR_COBOL);
        for (unsigned i = 0; insideLine && i < lines.count(); ++i) {
            const RDR_Source_Range& line = *lines[i];
            // Exactly at a line's first byte the answer stays null and the step ends there; only
            // an offset strictly inside a line runs on to its end.
            if (line._offset == offset) break;
            if (offset > line._offset && offset < line._offset + line._length) {
                answer = space.make_range(address, line._offset + line._length - offset);
                break;
            }
        }
        for (unsigned i = lines.count(); i-- > 0;) delete lines[i];
        return answer;
    }
    List<const RDR_Source_Line*> rows;
    reader->line_number_info(rows, *piece);
    if (rows.count() == 0) return wholeSubsection(section, *piece, thread);
    // Already at or past the first line: nothing to run through.
    if (rows[0]->_relative_location._offset <= offset) return nullptr;
    // With the first line at 0x20 and an offset of 0x8 the range is 0x18 bytes long, so it ends
    // where the first line begins.
    return space.make_range(address, rows[0]->_relative_location._offset - offset);
}

DSL_Address_Range* Step_Into_Stop_Finder::range_after_prolog(DSL_Loaded_Section&, const Unsigned_Bits&, Thread&) {
    return nullptr;
}
