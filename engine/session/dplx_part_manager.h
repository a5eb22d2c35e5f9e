// DPLX_Part_Manager: the process's registry of modules, and through them of
// parts and entries: their ids, the lookups by id, address, name and file,
// the disassembly-only parts, and the module and part reports at a stop.
#ifndef ENGINE_SESSION_DPLX_PART_MANAGER_H
#define ENGINE_SESSION_DPLX_PART_MANAGER_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/search_list_hash_table.h"

class CUL_Relocatable_Location;
class CUL_Time_Date_Stamp;
class Command_Processor;
class DPLX_Entry;
class DPLX_Module;
class DPLX_Part;
class DPLX_Process;
class DPLX_Scope_Node;
class DPLX_Session;
class DSL_Absolute_Location;
class DSL_Loaded_Module;
class LCC_Scope;
class RDR_Compiled_Unit;
class RDR_Source_File;
class USL_Compiled_Unit;
class USL_Module;

// The parts that have a source file of one base name.
class DPLX_File_Parts {
public:
    explicit DPLX_File_Parts(const EncodedString& name);
    explicit DPLX_File_Parts(const RDR_Source_File& file);
    DPLX_File_Parts(const DPLX_File_Parts& other);
    DPLX_File_Parts& operator=(const DPLX_File_Parts&) = delete;

    unsigned hashValue() const { return hash_; }
    bool operator==(const DPLX_File_Parts& other) const { return fileName == other.fileName; }

    FileName fileName;
    List<DPLX_Part*> parts;

private:
    unsigned hash_;
};

class DPLX_Part_Manager {
public:
    DPLX_Part_Manager(DPLX_Session& session, DPLX_Process* process);
    ~DPLX_Part_Manager();
    DPLX_Part_Manager(const DPLX_Part_Manager&) = delete;
    DPLX_Part_Manager& operator=(const DPLX_Part_Manager&) = delete;

    DPLX_Module* addModule(USL_Module* module, DSL_Loaded_Module* loaded);
    void removeModule(const DSL_Loaded_Module& loaded);
    // The modules step of the stop processing.
    void processModuleChanges();
    void reportModule(DPLX_Module* module);
    void reportPart(DPLX_Part* part);

    DPLX_Module* moduleById(unsigned id);
    DPLX_Module* moduleByFileName(const FileName& name);
    DPLX_Module* moduleByDebuggeeName(const FileName& name);
    DPLX_Part* partById(unsigned id);
    DPLX_Part* partContaining(const CUL_Relocatable_Location& location);
    // create 1 makes a disassembly-only part where no part holds the code.
    DPLX_Part* partAt(const DSL_Absolute_Location& location, int create);
    DPLX_Part* partForCompiledUnit(const RDR_Compiled_Unit* unit);
    DPLX_Part* partForUnit(USL_Compiled_Unit* unit);
    DPLX_Part* partByFileName(const FileName& name);
    DPLX_Entry* entryById(unsigned id);
    DPLX_Entry* entryAt(const CUL_Relocatable_Location& location);
    void findEntries(List<DPLX_Entry*>& out, const EncodedString& name, int exact);
    // Never null; empty for an unknown name.
    List<DPLX_Part*>& partsForFile(const FileName& name);
    List<DPLX_Part*>& partsForFile(const EncodedString& name);
    const CUL_Time_Date_Stamp* latestModuleTimestamp() const;
    // Among the nodes the parts made.
    DPLX_Scope_Node* scopeNodeById(unsigned id) const;
    DPLX_Scope_Node* scopeNodeFor(const LCC_Scope* scope) const;

    // Parts take their ids from here.
    unsigned lastPartId() const { return nextPartId_; }
    void takePartIds(unsigned n) { nextPartId_ += n; }
    // Reserves n entry ids; answers the id before the first.
    unsigned reserveEntryIds(unsigned n) {
        const unsigned before = nextEntryId_;
        nextEntryId_ += n;
        return before;
    }
    unsigned reserveScopeNodeIds(unsigned n) {
        const unsigned before = nextScopeNodeId_;
        nextScopeNodeId_ += n;
        return before;
    }
    void disassemblyPartCreated() { ++disassemblyPartCount_; }
    void disassemblyPartDestroyed() { --disassemblyPartCount_; }
    unsigned disassemblyPartCount() const { return disassemblyPartCount_; }
    // Every disassembly-only part is verified again from debuggee memory.
    void clearDisassemblyVerified();

    const List<DPLX_Module*>& modules() const { return modules_; }
    DPLX_Entry* dmleEntry() const { return dmleEntry_; }
    DPLX_Process* process() const { return process_; }

private:
    using File_Table = SearchList_HashTable<DPLX_File_Parts, DPLX_File_Parts>;

    // lastModule first, then the others from the last to the first.
    template <typename Lookup>
    DPLX_Part* searchParts(Lookup lookup, bool skipRemoved);
    void buildFileTable();
    void addPartFiles(DPLX_Part* part);
    void removePartFiles(DPLX_Part* part);
    List<DPLX_Part*>& lookupFile(const FileName& name);
    void destroyModule(unsigned index);

    unsigned nextScopeNodeId_ = 0;
    Command_Processor* commandProcessor_;
    unsigned disassemblyPartCount_ = 0;
    DPLX_Entry* dmleEntry_ = nullptr;
    unsigned nextEntryId_ = 0;
    DPLX_Module* lastModule_ = nullptr;
    unsigned nextModuleId_ = 0;
    List<DPLX_Module*> modules_{10};
    int modulesChanged_ = 0;
    unsigned nextPartId_ = 0;
    DPLX_Process* process_;
    File_Table* fileTable_ = nullptr;
};

#endif
