// DPLX_Module: one loaded executable or shared library of the debuggee as
// the protocol sees it: an id, its names, the language services' module, its
// loaded copy and its parts, one per compiled unit with code.
#ifndef ENGINE_SESSION_DPLX_MODULE_H
#define ENGINE_SESSION_DPLX_MODULE_H

#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Relocatable_Location;
class DPLX_Entry;
class DPLX_Part;
class DPLX_Part_Manager;
class DPLX_Process;
class DSL_Loaded_Module;
class RDR_Compiled_Unit;
class USL_Compiled_Unit;
class USL_Module;

class DPLX_Module {
public:
    // Attribute bits.
    static constexpr unsigned kEntryInvalid = 0x80;
    static constexpr unsigned kEntryNew = 0x40;
    static constexpr unsigned kEntryDeleted = 0x20;
    static constexpr unsigned kHasDebugData = 0x08;
    static constexpr unsigned kHasParts = 0x04;
    // Report states.
    enum State { kNew = 0, kReported = 1, kRemoved = 2, kDropped = 3 };

    // Makes a part for each unit with code, taking the ids after the
    // manager's last part id.
    DPLX_Module(USL_Module* module, unsigned id, DPLX_Process* process, DSL_Loaded_Module* loaded,
                DPLX_Part_Manager* manager);
    ~DPLX_Module();
    DPLX_Module(const DPLX_Module&) = delete;
    DPLX_Module& operator=(const DPLX_Module&) = delete;

    // Loaded again: the new copy; the parts forget their debuggee locations.
    void reload(DSL_Loaded_Module* loaded);
    // Adds a disassembly-only part.
    void addPart(DPLX_Part* part);

    DPLX_Part* partById(unsigned id) const;
    DPLX_Part* partContaining(const CUL_Relocatable_Location& location);
    DPLX_Part* findPartByFileName(const FileName& name);
    DPLX_Part* findPartBySourceName(const FileName& name);
    DPLX_Part* partForCompiledUnit(const RDR_Compiled_Unit* unit);
    DPLX_Part* partForUnit(USL_Compiled_Unit* unit);
    DPLX_Entry* findDmleEntry();

    // The packet writes the item; 0x40 goes after the first one.
    void clearNew() { flags_ &= ~kEntryNew; }

    USL_Module* uslModule() const { return uslModule_; }
    DSL_Loaded_Module* loadedModule() const { return loadedModule_; }
    const FileName& displayName() const { return displayName_; }
    const FileName& loadedName() const { return loadedName_; }
    unsigned id() const { return id_; }
    unsigned flags() const { return flags_; }
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    const List<DPLX_Part*>& parts() const { return parts_; }
    const List<DPLX_Part*>& disassemblyParts() const { return disassemblyParts_; }
    DPLX_Process* process() const { return process_; }
    int noDebugParts() const { return noDebugParts_; }

private:
    void refreshUnitCount();
    void makeDisplayName();
    // Looks up through the cached part, then every part in order.
    template <typename Match>
    DPLX_Part* find(Match match);

    List<DPLX_Part*> disassemblyParts_;
    DPLX_Part* cachedPart_ = nullptr;
    USL_Module* uslModule_;
    FileName displayName_;
    FileName loadedName_;
    unsigned id_;
    DSL_Loaded_Module* loadedModule_;
    unsigned unitCount_ = 0;
    DPLX_Part_Manager* manager_;
    List<DPLX_Part*> parts_;
    DPLX_Process* process_;
    int noDebugParts_ = 0;
    int state_ = kNew;
    unsigned char flags_ = kEntryNew;
};

#endif
