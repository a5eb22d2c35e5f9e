// Loaded_Section and Loaded_Module: a symbol-reader module placed in a
// debuggee address space at a load address, and its sections. A section
// begins at the load address plus the section's link-time address.
#ifndef ENGINE_DEBUGGEE_LOADED_MODULE_H
#define ENGINE_DEBUGGEE_LOADED_MODULE_H

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_module.h"
#include "symbols/rdr_module.h"

class Address_Space;

class Loaded_Section : public DSL_Loaded_Section {
public:
    // Address width of the section, from the record's word size.
    enum Width { kNoWidth = 0, kWidth16 = 1, kWidth32 = 2, kWidth64 = 3 };

    // The record stays the reader's; the module is set by add_section.
    Loaded_Section(DSL_Address_Space& space, const Unsigned_Bits& loadAddress, const RDR_Section& record);
    Loaded_Section(const Loaded_Section&) = delete;
    Loaded_Section& operator=(const Loaded_Section&) = delete;
    // Makes the address space forget the section when it remembers it.
    ~Loaded_Section() override;

    DSL_Address_Space& address_space() const override { return range_.begin().address_space(); }
    DSL_Absolute_Location& begin() const override { return range_.begin(); }
    DSL_Loaded_Module& module() const override { return *module_; }
    unsigned int section_number() const override;
    const EncodedString& name() const override { return name_; }
    int reader_flag() const override;
    int has_debug_information() const override;
    const RDR_Compiled_Unit* find_symbol(const Unsigned_Bits& offset) const override;
    int operator==(const DSL_Loaded_Section& other) const override { return this == &other; }
    int operator!=(const DSL_Loaded_Section& other) const override { return this != &other; }
    DSL_Address_Range& range() const override { return const_cast<Address_Range&>(range_); }
    const RDR_Section& reader_section() const override { return *record_; }
    const Unsigned_Bits& size() const override { return range_.size(); }

    // Traps may not be planted here (a kernel module's section).
    bool trap_forbidden() const;
    // The debugger does not step into the address.
    int no_step(const Unsigned_Bits& address) const;
    Width width() const { return width_; }
    void set_module(DSL_Loaded_Module& module) { module_ = &module; }

private:
    void classify() const;

    DSL_Loaded_Module* module_;  // not owned
    EncodedString name_;
    Address_Range range_;
    const RDR_Section* record_;  // the reader's
    mutable bool debugKnown_ = false;
    mutable bool debugPresent_ = false;
    mutable bool trapKnown_ = false;
    mutable bool trapForbidden_ = false;
    mutable bool noStepKnown_ = false;
    mutable bool noStep_ = false;
    Width width_;
};

class Loaded_Module : public DSL_Loaded_Module {
public:
    // mainProgram: non-zero for the program itself. The reader module is
    // taken with a reference of its own; an empty reference gives none.
    Loaded_Module(Address_Space& space, const RDR_Module_Reference& module, int mainProgram,
                  const Unsigned_Bits& loadAddress);
    Loaded_Module(const Loaded_Module&) = delete;
    Loaded_Module& operator=(const Loaded_Module&) = delete;
    // Deletes the sections last to first, then gives the reader module back.
    ~Loaded_Module() override;

    DSL_Address_Space& address_space() const override;
    DSL_Loaded_Section* section(unsigned int number) const override;
    DSL_Loaded_Section* section(const RDR_Section& record) const override;
    int has_debug_information() const override;
    Unsigned_Bits load_address() const override { return loadAddress_; }
    int is_main_program() const override { return mainProgram_; }
    List<DSL_Loaded_Section*>& sections() override { return sections_; }
    DSL_Absolute_Location* absolute_location(const CUL_Relocatable_Location& location) const override;
    DSL_Address_Range* absolute_range(const CUL_Relocatable_Range& range) const override;
    const CUL_File_Name& file_name() const override;
    int operator==(const DSL_Loaded_Module& other) const override { return this == &other; }
    int operator!=(const DSL_Loaded_Module& other) const override { return this != &other; }
    const RDR_Module* reader_module() const override { return reader_; }

    // The locations of the function's name in this module, appended to out;
    // answers how many.
    virtual unsigned int find_function_locations(const EncodedString& name, List<DSL_Absolute_Location*>& out);

    // Appends the section (which the module then owns) and becomes its module.
    void add_section(Loaded_Section* section);
    // Takes the reader's answers once: kernel and no-step module.
    void classify();
    bool is_kernel_module() const { return kernel_; }
    bool is_nostep_module() const { return noStep_; }

private:
    Address_Space* space_;  // not owned
    Unsigned_Bits loadAddress_;
    int mainProgram_;
    bool classified_ = false;
    bool kernel_ = false;
    bool noStep_ = false;
    const RDR_Module* reader_;  // one reference, given back by the destructor
    List<DSL_Loaded_Section*> sections_;
};

#endif
