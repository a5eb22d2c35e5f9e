// Memory_Monitor: a watched range of debuggee memory, kept as blocks of
// readable and unreadable pieces; its listeners hear when a refresh finds
// the memory changed. Memory_Monitor_Table is the address space's list.
#ifndef ENGINE_DEBUGGEE_MEMORY_MONITOR_H
#define ENGINE_DEBUGGEE_MEMORY_MONITOR_H

#include "engine/debuggee/notice_list.h"
#include "foundation/list.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

class DSL_Absolute_Location;
class DSL_Address_Range;
class DSL_Address_Space;
class Memory_Monitor;

class Memory_Monitor_Listener {
public:
    virtual void monitor_changed(Memory_Monitor& monitor) = 0;
    virtual void monitor_removed(Memory_Monitor& monitor) = 0;
    virtual ~Memory_Monitor_Listener() = default;
};

// One piece of a monitored range: the bytes as last read, or zeros for a
// piece that could not be read.
class Memory_Block {
public:
    // range is cloned.
    Memory_Block(const DSL_Address_Range& range, const Byte_String& bytes, int readable);
    Memory_Block(const Memory_Block& other);
    Memory_Block& operator=(const Memory_Block& other);
    ~Memory_Block();

    const Byte_String& contents() const { return bytes_; }
    int readable() const { return readable_; }
    unsigned int length() const { return bytes_.length(); }
    const DSL_Address_Range& range() const { return *range_; }
    // The same block, or equal ranges and bytes; readability is not compared.
    bool operator==(const Memory_Block& other) const;
    bool operator!=(const Memory_Block& other) const { return !(*this == other); }

private:
    DSL_Address_Range* range_;  // owned
    Byte_String bytes_;
    int readable_;
};

class Memory_Monitor {
public:
    // The location is copied; the blocks are read at once.
    Memory_Monitor(unsigned int id, const DSL_Absolute_Location& location, unsigned int length);
    Memory_Monitor(const Memory_Monitor&) = delete;
    Memory_Monitor& operator=(const Memory_Monitor&) = delete;

    virtual void add_listener(Memory_Monitor_Listener* listener) { listeners_.add(listener); }
    virtual const List<Memory_Block*>& blocks() const { return blocks_; }
    virtual const DSL_Absolute_Location& location() const { return *location_; }
    // The same id and equal locations.
    virtual int operator==(const Memory_Monitor& other) const;
    virtual int operator!=(const Memory_Monitor& other) const { return !(*this == other); }
    virtual void remove_listener(Memory_Monitor_Listener* listener) { listeners_.remove_first(listener); }
    virtual unsigned int length() const { return length_; }
    // Deletes the blocks; tells nobody.
    virtual ~Memory_Monitor();

    unsigned int id() const { return id_; }
    // Reads the blocks anew; the listeners hear of it once when any differs.
    void refresh();
    // Tells every listener monitor_removed.
    void tell_removed();

private:
    void read_blocks(List<Memory_Block*>& out) const;

    Notice_List<Memory_Monitor_Listener> listeners_;  // not owned
    unsigned int id_;
    DSL_Absolute_Location* location_;  // owned
    List<Memory_Block*> blocks_;       // owned, in address order
    unsigned int length_;
};

class Memory_Monitor_Table {
public:
    Memory_Monitor_Table() = default;
    Memory_Monitor_Table(const Memory_Monitor_Table&) = delete;
    Memory_Monitor_Table& operator=(const Memory_Monitor_Table&) = delete;
    // Deletes every monitor; no listener is told.
    ~Memory_Monitor_Table();

    // A new monitor with the next id, its blocks read.
    Memory_Monitor* add(const DSL_Absolute_Location& location, unsigned int length);
    // The first monitor equal to it: its listeners hear monitor_removed and
    // it is deleted. Nothing for an unknown monitor.
    void remove(Memory_Monitor* monitor);
    // Every monitor, in creation order.
    void refresh_all();
    // Those whose closed range [address, address + length] meets
    // [begin, end], in creation order.
    void refresh_meeting(const Unsigned_Bits& begin, const Unsigned_Bits& end);
    List<Memory_Monitor*>& monitors() { return monitors_; }

private:
    unsigned int nextId_ = 1;
    List<Memory_Monitor*> monitors_;  // owned, in creation order
};

#endif
