// DSL_Absolute_Location and DSL_Address_Range: an address in one debuggee
// address space, and a begin location with a size, as the debuggee model
// hands them out.
#ifndef ENGINE_DEBUGGEE_DSL_LOCATION_H
#define ENGINE_DEBUGGEE_DSL_LOCATION_H

#include "foundation/encoded_string.h"
#include "foundation/unsigned_bits.h"

class Byte_String;
class CUL_Condition;
class CUL_Relocatable_Location;
class DSL_Address_Space;
class DSL_Loaded_Section;
class User_Trap;

// Locations of different address spaces are never equal; relating them in
// any other way raises the internal fault with status 14.
class DSL_Absolute_Location {
public:
    // The address space's set_trap at this address.
    virtual User_Trap* set_trap(CUL_Condition* condition) const = 0;
    virtual const Unsigned_Bits& address() const = 0;
    virtual DSL_Address_Space& address_space() const = 0;
    virtual DSL_Absolute_Location* clone() const = 0;
    // "0x" and the address in hexadecimal; answers out.
    virtual EncodedString& text(EncodedString& out) const = 0;
    // The loaded section that holds the address, or null.
    virtual DSL_Loaded_Section* section() const = 0;
    virtual DSL_Absolute_Location* operator+(const Unsigned_Bits& offset) const = 0;
    virtual DSL_Absolute_Location& operator+=(const Unsigned_Bits& offset) = 0;
    virtual DSL_Absolute_Location* operator-(const Unsigned_Bits& offset) const = 0;
    virtual Unsigned_Bits operator-(const DSL_Absolute_Location& other) const = 0;
    virtual DSL_Absolute_Location& operator-=(const Unsigned_Bits& offset) = 0;
    virtual DSL_Absolute_Location& operator=(const DSL_Absolute_Location& other) = 0;
    virtual int operator==(const DSL_Absolute_Location& other) const = 0;
    virtual int operator!=(const DSL_Absolute_Location& other) const = 0;
    virtual int operator<(const DSL_Absolute_Location& other) const = 0;
    virtual int operator<=(const DSL_Absolute_Location& other) const = 0;
    virtual int operator>(const DSL_Absolute_Location& other) const = 0;
    virtual int operator>=(const DSL_Absolute_Location& other) const = 0;
    // The address space's read at this address; the bytes read.
    virtual unsigned int read(Byte_String& out, unsigned int length) const = 0;
    // A new module-relative location, or null outside every loaded section.
    virtual CUL_Relocatable_Location* relocatable_location() const = 0;
    // The address space's write at this address; the bytes written.
    virtual unsigned int write(const Byte_String& bytes, unsigned int length, char fill) const = 0;
    virtual ~DSL_Absolute_Location() = default;

protected:
    DSL_Absolute_Location() = default;
    DSL_Absolute_Location(const DSL_Absolute_Location&) = default;
};

class DSL_Address_Range {
public:
    virtual DSL_Absolute_Location& begin() const = 0;
    virtual DSL_Address_Range* clone() const = 0;
    virtual int contains(const Unsigned_Bits& address) const = 0;
    // Compares the address only, not the address space.
    virtual int contains(const DSL_Absolute_Location& location) const = 0;
    virtual int operator==(const DSL_Address_Range& other) const = 0;
    virtual int operator!=(const DSL_Address_Range& other) const { return !(*this == other); }
    virtual const Unsigned_Bits& size() const = 0;
    virtual ~DSL_Address_Range() = default;

protected:
    DSL_Address_Range() = default;
    DSL_Address_Range(const DSL_Address_Range&) = default;
    DSL_Address_Range& operator=(const DSL_Address_Range&) = default;
};

#endif
