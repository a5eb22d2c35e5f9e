// USL_Module: one module of a debuggee process as the language services
// see it: its compiled units and function entries, made on first use, its
// loaded copies and the start location of a program.
#ifndef ENGINE_LANGUAGE_USL_MODULE_H
#define ENGINE_LANGUAGE_USL_MODULE_H

#include "engine/session/epi_module_code_info.h"
#include "foundation/list.h"
#include "foundation/relocatable_location.h"

class DSL_Loaded_Module;
class DSL_Loaded_Section;
class LCC_Expanded_Source_Location;
class RDR_Compiled_Unit;
class RDR_Executable_Module_Reader;
class RDR_Link_Symbol;
class RDR_Module;
class USL_Compiled_Unit;
class USL_Function_Entry;
class USL_Process;

class USL_Module {
public:
    // Takes its own reference to module; reader is the module's reader.
    USL_Module(const RDR_Module& module, const RDR_Executable_Module_Reader& reader, USL_Process& process);
    ~USL_Module();
    USL_Module(const USL_Module&) = delete;
    USL_Module& operator=(const USL_Module&) = delete;

    // One slot per reader unit; every unit with a part record is made.
    const List<USL_Compiled_Unit*>& compiled_units();
    // The unit of a reader unit of this module (made when needed), or null.
    USL_Compiled_Unit* compiled_unit_for(const RDR_Compiled_Unit* unit);
    // The unit whose code holds the location, or null.
    USL_Compiled_Unit* compiled_unit_at(const CUL_Relocatable_Location& location);
    // The function that holds the location, among the units made so far.
    USL_Function_Entry* function_entry_at(const CUL_Relocatable_Location& location);
    // The source positions of a location (new, the caller's).
    void lines_at(List<LCC_Expanded_Source_Location*>& out, const CUL_Relocatable_Location& location);
    // Where a run to the program's main function stops: main's code, after
    // its prolog when skip_prolog is positive; else the entry point; null
    // when neither is known. New, the caller's.
    CUL_Relocatable_Location* start_location(int skip_prolog);
    // main's first instruction in the first unit that has a main symbol (a
    // 64-bit descriptor turned into its code); null without one. New, the
    // caller's. debugOnly: only units with debug information count.
    CUL_Relocatable_Location* main_location(bool debugOnly = false) const;
    // The first loaded copy's section of the reader's default data section.
    DSL_Loaded_Section* loaded_data_section() const;

    // The module's copies in the process, kept by the process.
    List<DSL_Loaded_Module*>& loaded_copies() { return loadedCopies_; }
    const List<DSL_Loaded_Module*>& loaded_copies() const { return loadedCopies_; }
    const RDR_Module& reader_module() const { return *readerModule_; }
    const RDR_Executable_Module_Reader& reader() const { return *reader_; }
    EPI_Module_Code_Info& code_info() { return codeInfo_; }
    USL_Process& process() const { return *process_; }

private:
    USL_Compiled_Unit* makeUnit(unsigned slot);
    // The unit's main function symbol in a code section, or null.
    const RDR_Link_Symbol* mainCode(const RDR_Compiled_Unit& unit) const;
    bool containsInPart(const USL_Compiled_Unit& unit, const CUL_Relocatable_Location& location) const;

    const RDR_Module* readerModule_;
    EPI_Module_Code_Info codeInfo_;
    const RDR_Executable_Module_Reader* reader_;
    USL_Process* process_;
    const List<const RDR_Compiled_Unit*>* readerUnits_;
    List<USL_Compiled_Unit*> units_;
    List<DSL_Loaded_Module*> loadedCopies_;
    USL_Compiled_Unit* lastUnit_;
};

#endif
