// DPLX_Part: one compiled unit of a module with code as the protocol sees
// it: an id, the unit's names, its entries, its views and the attribute
// byte of the part change packet. DPLX_Disassembly_Part shows debuggee code
// that no unit covers, as a disassembly only.
#ifndef ENGINE_SESSION_DPLX_PART_H
#define ENGINE_SESSION_DPLX_PART_H

#include "engine/session/dplx_std_view.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Relocatable_Location;
class DPLX_Disassembly;
class DPLX_Disassembly_Part;
class DPLX_Entry;
class DPLX_Mixed_View;
class DPLX_Module;
class DPLX_Part_Manager;
class DPLX_Scope_Node;
class DPLX_Source_View;
class DSL_Absolute_Location;
class DSL_Address_Range;
class LCC_File_Inclusion;
class LCC_Scope;
class RDR_Compiled_Unit;
class USL_Compiled_Unit;
struct Std_Context;

class DPLX_Part {
public:
    // Attribute bits.
    static constexpr unsigned kInUse = 0x80;
    static constexpr unsigned kVerified = 0x40;
    static constexpr unsigned kPartNew = 0x20;
    static constexpr unsigned kPartDeleted = 0x10;
    static constexpr unsigned kPartChanged = 0x08;
    static constexpr unsigned kSymbolTbl = 0x02;

    DPLX_Part(const RDR_Compiled_Unit* unit, DPLX_Module* module, unsigned id, DPLX_Part_Manager* manager);
    virtual ~DPLX_Part();
    DPLX_Part(const DPLX_Part&) = delete;
    DPLX_Part& operator=(const DPLX_Part&) = delete;

    virtual DPLX_Disassembly_Part* asDisassemblyPart() { return nullptr; }
    // The unit's code link symbols include the name.
    virtual int hasLinkSymbol(const EncodedString& name, int exact);
    // The functions (non-zero), or the further entries and then the functions.
    virtual List<DPLX_Entry*>& entries(int functionsOnly);
    virtual const FileName& baseName() const;
    virtual const FileName& name() const;
    virtual void verifyPart();
    virtual void generateSourceList();
    virtual int isPartOf(USL_Compiled_Unit* unit) const { return unit_ != nullptr && unit_ == unit; }

    DPLX_Disassembly& disassembly();
    DPLX_Source_View* sourceView(int n);
    DPLX_Source_View* sourceViewByName(const FileName& name);
    // The mixed view of source view n (from 1), made with the others on
    // first use; null when there is no such source view.
    DPLX_Mixed_View* mixedView(int n);
    // One mixed view per source view, made once, with the disassembly.
    const List<DPLX_Mixed_View*>& makeMixedViews();
    bool mixedViewsMade() const { return mixedMade_ != 0; }
    const List<DPLX_Mixed_View*>& mixedViews() const { return mixedViews_; }
    int sourceViewNumber(const LCC_File_Inclusion* inclusion);
    unsigned sourceViewCount() const { return sourceViews_.count(); }
    const List<DPLX_Source_View*>& sourceViews() const { return sourceViews_; }
    // Null until the disassembly is made.
    DPLX_Disassembly* disassemblyIfMade() const { return disassemblyView_; }
    const LCC_File_Inclusion* primaryFile() const { return primaryFile_; }
    const LCC_File_Inclusion* findPrimaryFile();
    void setSourceFile(const LCC_File_Inclusion* inclusion, const EncodedString& fileName);

    DPLX_Entry* entryById(unsigned id) const;
    DPLX_Entry* entryAt(const CUL_Relocatable_Location& location);
    DPLX_Entry* entryAtLocation(const DSL_Absolute_Location& location);
    DPLX_Entry* closestEntry(const CUL_Relocatable_Location& location);
    void findEntries(List<DPLX_Entry*>& out, const EncodedString& name, int exact, int allEntries);
    DPLX_Entry* findDmleEntry();
    // The root of the name is longer than 3 characters and begins with
    // "DMLE" in any letter case.
    static bool isDmleName(const FileName& name);

    // view is a selector; 3 asks for every view.
    Std_View contextForLocation(int view, const DSL_Absolute_Location& location);
    Std_View convertContext(const Std_Context& context);
    List<DPLX_View_Position> locationContexts(const List<DSL_Absolute_Location*>& locations);
    void addDisassemblyLocation(List<DSL_Absolute_Location*>& out, unsigned line);

    // One node per function of the unit, made once (none without debug
    // information); by id and by scope among those made.
    List<DPLX_Scope_Node*>& scopeNodes();
    DPLX_Scope_Node* scopeNodeById(unsigned id) const;
    DPLX_Scope_Node* scopeNodeFor(const LCC_Scope* scope) const;

    void setChanged(unsigned bits);
    void resetLocations();
    void clearVerified() { flags_ &= ~kVerified; }

    // The language services' unit, fetched on first use.
    USL_Compiled_Unit* unit();
    const RDR_Compiled_Unit* compiledUnit() const { return compiledUnit_; }
    DPLX_Module* module() const { return module_; }
    DPLX_Part_Manager* manager() const { return manager_; }
    unsigned id() const { return id_; }
    unsigned flags() const { return flags_; }
    unsigned language() const { return language_; }
    unsigned wordSize() const { return wordSize_; }
    int hasDebugInformation() const { return (flags_ & kSymbolTbl) != 0; }

protected:
    unsigned sectionWordSize() const;
    // Tells the breakpoints that the part gained views of that kind.
    void viewsChanged(int kind);

    DPLX_Disassembly* disassemblyView_ = nullptr;
    DPLX_Module* module_;
    const RDR_Compiled_Unit* compiledUnit_;
    USL_Compiled_Unit* unit_ = nullptr;
    const LCC_File_Inclusion* primaryFile_ = nullptr;
    DPLX_Part_Manager* manager_;
    List<DPLX_Entry*> functionEntries_;
    List<DPLX_Entry*> allEntries_;
    List<DPLX_Source_View*> sourceViews_;
    List<DPLX_Mixed_View*> mixedViews_;
    List<DPLX_Scope_Node*> scopeNodes_;
    unsigned id_;
    int scopeNodeCount_;
    unsigned wordSize_ = 32;
    unsigned language_ = 0;
    unsigned char flags_;
    unsigned char sourcesMade_ = 0;
    unsigned char mixedMade_ = 0;
    bool allEntriesMade_ = false;
    bool functionEntriesMade_ = false;
};

class DPLX_Disassembly_Part final : public DPLX_Part {
public:
    DPLX_Disassembly_Part(const RDR_Compiled_Unit* unit, DPLX_Module* module, unsigned id, DPLX_Part_Manager* manager,
                          const DSL_Absolute_Location& location);
    ~DPLX_Disassembly_Part() override;

    DPLX_Disassembly_Part* asDisassemblyPart() override { return this; }
    int hasLinkSymbol(const EncodedString&, int) override { return 0; }
    List<DPLX_Entry*>& entries(int functionsOnly) override;
    const FileName& baseName() const override { return partName_; }
    const FileName& name() const override { return partName_; }
    void verifyPart() override;
    void generateSourceList() override { verifyPart(); }
    int isPartOf(USL_Compiled_Unit*) const override { return 0; }

    const DSL_Address_Range& range() const { return *range_; }

private:
    FileName partName_;
    DSL_Address_Range* range_;
    DSL_Absolute_Location* location_;
};

#endif
