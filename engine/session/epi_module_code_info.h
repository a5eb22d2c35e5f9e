// EPI_Module_Code_Info: the engine's cache of what the symbol reader says
// about the code of one module (its units, their link symbols and code
// ranges, and the code ranges of each section). Records are made on first
// use in one pool of the cache and freed all at once with it.
#ifndef ENGINE_SESSION_EPI_MODULE_CODE_INFO_H
#define ENGINE_SESSION_EPI_MODULE_CODE_INFO_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/pool.h"
#include "foundation/relocatable_location.h"
#include "foundation/unsigned_bits.h"

class EPI_Module_Code_Info;
class EPI_Subsection_Info;
class RDR_Compiled_Unit;
class RDR_Executable_Module_Reader;
class RDR_Link_Symbol;
class RDR_Module;
class RDR_Module_Reference;
class RDR_Section;
class RDR_Subsection;

// One link symbol of a unit.
class EPI_Link_Symbol_Info {
public:
    EPI_Link_Symbol_Info(class EPI_Unit_Code_Info& unitInfo, const RDR_Link_Symbol& symbol);

    // Module file name, section (0xFFFFFFFF without one) and offset.
    const CUL_Relocatable_Location& location();
    // The unit's code range that holds the symbol; null while none does.
    EPI_Subsection_Info* subsection();
    const RDR_Link_Symbol& symbol() const { return *symbol_; }
    EPI_Unit_Code_Info& unitInfo() const { return *unitInfo_; }

private:
    EPI_Subsection_Info* subsection_;
    EPI_Unit_Code_Info* unitInfo_;
    const RDR_Link_Symbol* symbol_;
    CUL_Relocatable_Location* location_;
};

// One code range of a unit.
class EPI_Subsection_Info {
public:
    EPI_Subsection_Info(EPI_Unit_Code_Info& unitInfo, const RDR_Subsection& subsection);

    // Module file name, section and start.
    const CUL_Relocatable_Location& location();
    // start <= offset < end, in this range's section and module file.
    bool contains(const CUL_Relocatable_Location& location) const;
    unsigned sectionIndex() const;
    const RDR_Subsection& subsection() const { return *subsection_; }
    EPI_Unit_Code_Info& unitInfo() const { return *unitInfo_; }
    const Unsigned_Bits& size() const { return size_; }
    const Unsigned_Bits& start() const { return start_; }
    const Unsigned_Bits& end() const { return end_; }

private:
    const RDR_Subsection* subsection_;
    EPI_Unit_Code_Info* unitInfo_;
    CUL_Relocatable_Location* location_;
    Unsigned_Bits size_;
    Unsigned_Bits start_;
    Unsigned_Bits end_;
};

// One compiled unit.
class EPI_Unit_Code_Info {
public:
    EPI_Unit_Code_Info(EPI_Module_Code_Info& owner, const RDR_Compiled_Unit& unit);

    // 1 when a link symbol in a section whose flags meet sectionMask (1 code,
    // 2 data) has that name (base name, then linkage name); exact 0 ignores
    // the case of ASCII letters.
    int hasLinkSymbol(const EncodedString& name, int exact, unsigned sectionMask);
    // One record per reader code range / link symbol, in the reader's order.
    List<EPI_Subsection_Info*>& subsections();
    List<EPI_Link_Symbol_Info*>& linkSymbols();
    // Append, last first, the records of that base name / range name.
    void linkSymbolsNamed(List<EPI_Link_Symbol_Info*>& out, const EncodedString& name);
    void subsectionsNamed(List<EPI_Subsection_Info*>& out, const EncodedString& name);

    EPI_Module_Code_Info& owner() const { return *owner_; }
    const RDR_Compiled_Unit& unit() const { return *unit_; }

private:
    EPI_Module_Code_Info* owner_;
    const RDR_Compiled_Unit* unit_;
    List<EPI_Link_Symbol_Info*>* linkSymbols_;
    List<EPI_Subsection_Info*>* subsections_;
};

// One section of the module.
class EPI_Section_Info {
public:
    EPI_Section_Info(EPI_Module_Code_Info& owner, const RDR_Section& section);

    // The code ranges of every unit that lie in this section.
    List<EPI_Subsection_Info*>& subsections();
    const RDR_Section& section() const { return *section_; }

private:
    EPI_Module_Code_Info* owner_;
    const RDR_Section* section_;
    List<EPI_Subsection_Info*>* subsections_;
};

class EPI_Module_Code_Info {
public:
    explicit EPI_Module_Code_Info(const RDR_Module_Reference& module);
    ~EPI_Module_Code_Info();
    EPI_Module_Code_Info(const EPI_Module_Code_Info&) = delete;
    EPI_Module_Code_Info& operator=(const EPI_Module_Code_Info&) = delete;

    // The record of a unit of this module (made when needed); null for any
    // other unit.
    EPI_Unit_Code_Info* unitInfo(const RDR_Compiled_Unit* unit);
    void unitInfosNamed(List<EPI_Unit_Code_Info*>& out, const FileName& name);
    void linkSymbolsNamed(List<EPI_Link_Symbol_Info*>& out, const EncodedString& name);
    EPI_Section_Info* sectionInfo(unsigned sectionIndex);
    EPI_Subsection_Info* subsectionAt(unsigned sectionIndex, const Unsigned_Bits& offset);
    EPI_Subsection_Info* subsectionNamed(const EncodedString& name);
    // The offset of the first link symbol of that base name in the units of
    // that base name; 0 when none.
    Unsigned_Bits linkSymbolOffset(const FileName& unitBaseName, const EncodedString& name);
    List<EPI_Unit_Code_Info*>& allUnitInfos();
    List<EPI_Subsection_Info*>& allSubsectionInfos();

    const RDR_Executable_Module_Reader* reader() const { return reader_; }
    // The module's file name; empty without a module.
    const CUL_File_Name& fileName() const;
    Pool* pool() { return &pool_; }

private:
    const RDR_Executable_Module_Reader* reader_;
    RDR_Module* module_;
    const List<const RDR_Compiled_Unit*>* units_;
    List<EPI_Unit_Code_Info*>* unitInfos_;
    List<EPI_Subsection_Info*>* allSubsections_;
    List<EPI_Section_Info*>* sections_;
    Pool pool_;
    CUL_File_Name noName_;
};

#endif
