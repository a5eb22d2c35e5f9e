// DSL_Address_Space: the memory of one debuggee process with its loaded
// modules and sections, traps, watchpoints and memory monitors.
#ifndef ENGINE_DEBUGGEE_DSL_ADDRESS_SPACE_H
#define ENGINE_DEBUGGEE_DSL_ADDRESS_SPACE_H

#include "foundation/cul_status.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class Byte_String;
class CUL_Condition;
class CUL_Message;
class DSL_Absolute_Location;
class DSL_Address_Range;
class DSL_Loaded_Module;
class DSL_Loaded_Section;
class DSL_Process;
class Memory_Monitor;
class User_Trap;
class Watchpoint;

class DSL_Address_Space {
public:
    // Starts watching length bytes at the location for changes.
    virtual Memory_Monitor* add_monitor(const DSL_Absolute_Location& location, unsigned int length) = 0;
    // Null when the address cannot hold a trap.
    virtual User_Trap* set_trap(const Unsigned_Bits& address, CUL_Condition* condition) = 0;
    // Null on refusal, with status 4 (the platform cannot watch) or 11 (not
    // that range).
    virtual Watchpoint* set_watchpoint(CUL_Status::Code& status, CUL_Message& message,
                                       const DSL_Absolute_Location& location, unsigned int length,
                                       int kind, CUL_Condition* condition) = 0;
    // In load order.
    virtual List<DSL_Loaded_Module*>& modules() = 0;
    virtual List<DSL_Loaded_Section*>& sections() = 0;
    // An address typed as text, or null.
    virtual DSL_Absolute_Location* location_of(const EncodedString& text, int radix) = 0;
    virtual DSL_Absolute_Location* make_location(const Unsigned_Bits& address) = 0;
    virtual DSL_Address_Range* make_range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size) = 0;
    virtual DSL_Address_Range* make_range(const Unsigned_Bits& begin, const Unsigned_Bits& size) = 0;
    // The readable memory from the location, at most one page; or null.
    virtual DSL_Address_Range* readable_range(const DSL_Absolute_Location& location) = 0;
    virtual List<Memory_Monitor*>& monitors() = 0;
    virtual int operator==(const DSL_Address_Space& other) const = 0;
    virtual int operator!=(const DSL_Address_Space& other) const = 0;
    virtual Unsigned_Bits page_size() = 0;
    virtual DSL_Process& process() const = 0;
    // Planted traps read as the debuggee's own bytes.
    virtual unsigned int read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) = 0;
    virtual void remove_monitor(Memory_Monitor* monitor) = 0;
    virtual void remove_trap(User_Trap* trap) = 0;
    virtual void remove_watchpoint(Watchpoint* watchpoint) = 0;
    // The length to watch, -1 when none.
    virtual int hardware_watchpoints(const DSL_Absolute_Location& location, unsigned int length, int kind) = 0;
    virtual List<unsigned int>& watch_kinds() = 0;
    virtual List<Watchpoint*>& watchpoints() = 0;
    virtual unsigned int write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length,
                               char fill) = 0;
    virtual ~DSL_Address_Space() = default;
};

#endif
