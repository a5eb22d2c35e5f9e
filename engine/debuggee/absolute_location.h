// Absolute_Location and Address_Range: the debuggee model's location and
// range values. Addresses are 64-bit whatever the debuggee's width; a
// range's last address is begin + size - 1, so a range of size 0 holds
// nothing and one that ends at the top of the space holds its last address.
#ifndef ENGINE_DEBUGGEE_ABSOLUTE_LOCATION_H
#define ENGINE_DEBUGGEE_ABSOLUTE_LOCATION_H

#include "engine/debuggee/dsl_location.h"

class Absolute_Location : public DSL_Absolute_Location {
public:
    // Status of the fault raised when two address spaces differ.
    static constexpr int kDifferentAddressSpaces = 14;

    Absolute_Location(DSL_Address_Space& space, const Unsigned_Bits& address);
    Absolute_Location(const Absolute_Location& other) = default;
    ~Absolute_Location() override = default;

    User_Trap* set_trap(CUL_Condition* condition) const override;
    const Unsigned_Bits& address() const override { return address_; }
    DSL_Address_Space& address_space() const override { return *space_; }
    DSL_Absolute_Location* clone() const override;
    EncodedString& text(EncodedString& out) const override;
    DSL_Loaded_Section* section() const override;
    DSL_Absolute_Location* operator+(const Unsigned_Bits& offset) const override;
    DSL_Absolute_Location& operator+=(const Unsigned_Bits& offset) override;
    DSL_Absolute_Location* operator-(const Unsigned_Bits& offset) const override;
    Unsigned_Bits operator-(const DSL_Absolute_Location& other) const override;
    DSL_Absolute_Location& operator-=(const Unsigned_Bits& offset) override;
    DSL_Absolute_Location& operator=(const DSL_Absolute_Location& other) override;
    Absolute_Location& operator=(const Absolute_Location& other);
    int operator==(const DSL_Absolute_Location& other) const override;
    int operator!=(const DSL_Absolute_Location& other) const override;
    int operator<(const DSL_Absolute_Location& other) const override;
    int operator<=(const DSL_Absolute_Location& other) const override;
    int operator>(const DSL_Absolute_Location& other) const override;
    int operator>=(const DSL_Absolute_Location& other) const override;
    unsigned int read(Byte_String& out, unsigned int length) const override;
    CUL_Relocatable_Location* relocatable_location() const override;
    unsigned int write(const Byte_String& bytes, unsigned int length, char fill) const override;

private:
    // Raises the fault unless other lies in the same address space.
    void checkSameSpace(const DSL_Absolute_Location& other, unsigned line) const;

    Unsigned_Bits address_;
    DSL_Address_Space* space_;                  // not owned
    mutable DSL_Loaded_Section* section_;       // remembered by section(); not owned
};

class Address_Range : public DSL_Address_Range {
public:
    // begin is cloned.
    Address_Range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size);
    Address_Range(const Address_Range& other);
    Address_Range& operator=(const Address_Range& other);
    ~Address_Range() override;

    DSL_Absolute_Location& begin() const override { return *begin_; }
    DSL_Address_Range* clone() const override;
    int contains(const Unsigned_Bits& address) const override;
    int contains(const DSL_Absolute_Location& location) const override;
    int operator==(const DSL_Address_Range& other) const override;
    const Unsigned_Bits& size() const override { return size_; }
    const Unsigned_Bits& last_address() const { return last_; }

private:
    DSL_Absolute_Location* begin_;  // owned
    Unsigned_Bits size_;
    Unsigned_Bits last_;
};

#endif
