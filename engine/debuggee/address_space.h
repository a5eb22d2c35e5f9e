// Address_Space: the common part of a debuggee process's address space. It
// keeps the loaded modules and their sections, reads memory with planted
// traps hidden and writes it with traps kept, and owns the trap manager and
// the tables of load traps and memory monitors. The platform supplies the
// memory access, the machine traps, the watchpoint manager and the page
// size; its destructor calls release() while its own part is still whole.
#ifndef ENGINE_DEBUGGEE_ADDRESS_SPACE_H
#define ENGINE_DEBUGGEE_ADDRESS_SPACE_H

#include "engine/debuggee/dsl_address_space.h"

class Load_Trap_Table;
class Machine_Trap;
class Memory_Monitor_Table;
class Process;
class Trap_Manager;
class Watchpoint_Manager;

class Address_Space : public DSL_Address_Space {
public:
    // Reads above this many bytes are traced as a warning.
    static constexpr unsigned kLargeRead = 1000000;

    explicit Address_Space(Process& process);
    Address_Space(const Address_Space&) = delete;
    Address_Space& operator=(const Address_Space&) = delete;

    Memory_Monitor* add_monitor(const DSL_Absolute_Location& location, unsigned int length) override;
    User_Trap* set_trap(const Unsigned_Bits& address, CUL_Condition* condition) override;
    Watchpoint* set_watchpoint(CUL_Status::Code& status, CUL_Message& message, const DSL_Absolute_Location& location,
                               unsigned int length, int kind, CUL_Condition* condition) override;
    List<DSL_Loaded_Module*>& modules() override { return modules_; }
    List<DSL_Loaded_Section*>& sections() override { return sections_; }
    DSL_Absolute_Location* location_of(const EncodedString& text, int radix) override;
    DSL_Absolute_Location* make_location(const Unsigned_Bits& address) override;
    DSL_Address_Range* make_range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size) override;
    DSL_Address_Range* make_range(const Unsigned_Bits& begin, const Unsigned_Bits& size) override;
    DSL_Address_Range* readable_range(const DSL_Absolute_Location&) override { return nullptr; }
    List<Memory_Monitor*>& monitors() override;
    int operator==(const DSL_Address_Space& other) const override { return this == &other; }
    int operator!=(const DSL_Address_Space& other) const override { return this != &other; }
    Unsigned_Bits page_size() override { return system_page_size(); }
    DSL_Process& process() const override;
    unsigned int read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) override;
    void remove_monitor(Memory_Monitor* monitor) override;
    void remove_trap(User_Trap* trap) override;
    void remove_watchpoint(Watchpoint* watchpoint) override;
    int hardware_watchpoints(const DSL_Absolute_Location&, unsigned int, int) override { return -1; }
    List<unsigned int>& watch_kinds() override { return watchKinds_; }
    List<Watchpoint*>& watchpoints() override;
    unsigned int write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length,
                       char fill) override;
    // Removes what release() has left, then deletes the tables and the trap
    // manager.
    ~Address_Space() override;

    // The platform's part.
    virtual Machine_Trap* make_machine_trap(const Unsigned_Bits& address) = 0;
    virtual Watchpoint_Manager& watchpoint_manager() = 0;
    virtual Unsigned_Bits system_page_size() = 0;
    virtual unsigned int system_read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) = 0;
    virtual unsigned int system_write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length) = 0;

    // Appends the module (which the address space then owns) and its
    // sections; tells nobody.
    void add_module(DSL_Loaded_Module* module);
    // Tells the process, removes the traps planted in the module's sections,
    // takes the sections out and deletes the module. Nothing for a module
    // that is not here.
    void remove_module(DSL_Loaded_Module* module);
    // The section that holds the address, the remembered one first; or null.
    DSL_Loaded_Section* section_at(const Unsigned_Bits& address);
    void forget_section(const DSL_Loaded_Section* section);
    // Every monitor, in creation order.
    void refresh_monitors();
    Load_Trap_Table& load_trap_table() { return *loadTraps_; }
    Memory_Monitor_Table& monitor_table() { return *monitors_; }
    Trap_Manager& trap_manager() { return *trapManager_; }
    Process& owner() const { return process_; }

protected:
    // Removes every module (last to first) and takes every machine trap out
    // of memory, while the platform's operations still work.
    void release();

private:
    DSL_Loaded_Section* remembered_ = nullptr;
    Load_Trap_Table* loadTraps_;
    List<DSL_Loaded_Module*> modules_;
    List<DSL_Loaded_Section*> sections_;
    Memory_Monitor_Table* monitors_;
    Process& process_;
    Trap_Manager* trapManager_;
    List<unsigned int> watchKinds_;
};

#endif
