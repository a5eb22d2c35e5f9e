/*
 * Locations and ranges as values tied to one address space. A location pairs an address with the
 * space it lies in and hands traps, reads and writes on to that space. Its section is looked up on
 * first request and remembered, so whatever moves the address has to drop it again. The plus and
 * minus operators that yield a location return a new heap object, while the compound forms change
 * the object in place. A range owns a clone of its begin and tests addresses against a last
 * address computed in advance.
 */
#include "engine/debuggee/absolute_location.h"

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "foundation/cul_exception.h"
#include "foundation/relocatable_location.h"

namespace {

constexpr unsigned kWideAddress = 8;

// The section of the space that holds the address, through the common
// address space's remembered lookup when it is one.
DSL_Loaded_Section* sectionHolding(DSL_Address_Space& space, const Unsigned_Bits& address) {
    if (Address_Space* common = dynamic_cast<Address_Space*>(&space)) return common->section_at(address);
    List<DSL_Loaded_Section*>& sections = space.sections();
    // The test comes before the decrement, so with 3 sections the body sees 2, 1 and 0, and an
    // empty list is skipped. Where two ranges overlap, the later entry wins.
    for (unsigned i = sections.count(); i-- > 0;)
        if (sections[i]->range().contains(address)) return sections[i];
    return nullptr;
}

}  // namespace

Absolute_Location::Absolute_Location(DSL_Address_Space& space, const Unsigned_Bits& address)
    : address_(address), space_(&space), section_(nullptr) {}

// Spaces are compared by object identity. Callers pass their own __LINE__, so the fault points at
// the operator that refused and not at this helper.
void Absolute_Location::checkSameSpace(const DSL_Absolute_Location& other, unsigned line) const {
    if (&other.address_space() != space_)
        throw CUL_Exception(StdException(__FILE__, line, kDifferentAddressSpaces));
}

User_Trap* Absolute_Location::set_trap(CUL_Condition* condition) const {
    return space_->set_trap(address_, condition);
}

DSL_Absolute_Location* Absolute_Location::clone() const { return new Absolute_Location(*this); }

EncodedString& Absolute_Location::text(EncodedString& out) const {
    EncodedString digits;
    formatHex(address_, digits, space_->process().addr_size() == kWideAddress ? kWideAddress : 4);
    out = EncodedString("0x", EncodedString::kUTF8) + digits;
    return out;
}

// A miss leaves section_ null, so an address outside the loaded sections is searched for again at
// the next call.
DSL_Loaded_Section* Absolute_Location::section() const {
    if (section_ == nullptr) section_ = sectionHolding(*space_, address_);
    return section_;
}

DSL_Absolute_Location* Absolute_Location::operator+(const Unsigned_Bits& offset) const {
    return new Absolute_Location(*space_, address_ + offset);
}

DSL_Absolute_Location& Absolute_Location::operator+=(const Unsigned_Bits& offset) {
    address_ += offset;
    // The remembered section belongs to the old address; if kept, section() and
    // relocatable_location() would answer for the place the location has left.
    section_ = nullptr;
    return *this;
}

DSL_Absolute_Location* Absolute_Location::operator-(const Unsigned_Bits& offset) const {
    return new Absolute_Location(*space_, address_ - offset);
}

Unsigned_Bits Absolute_Location::operator-(const DSL_Absolute_Location& other) const {
    checkSameSpace(other, __LINE__);
    return address_ - other.address();
}

DSL_Absolute_Location& Absolute_Location::operator-=(const Unsigned_Bits& offset) {
    address_ -= offset;
    section_ = nullptr;
    return *this;
}

// Assignment changes the address but not the space: a location of another space raises the fault
// before a member is touched.
DSL_Absolute_Location& Absolute_Location::operator=(const DSL_Absolute_Location& other) {
    checkSameSpace(other, __LINE__);
    if (&other != this) {
        address_ = other.address();
        // Another implementation of the interface has no remembered section to take over, so the
        // member is cleared and filled on demand.
        const Absolute_Location* same = dynamic_cast<const Absolute_Location*>(&other);
        section_ = same != nullptr ? same->section_ : nullptr;
    }
    return *this;
}

// The compiler's own copy assignment would copy space_ too and skip the space check. The cast
// selects the base overload; without it this operator would call itself forever.
Absolute_Location& Absolute_Location::operator=(const Absolute_Location& other) {
    *this = static_cast<const DSL_Absolute_Location&>(other);
    return *this;
}

// Locations of different spaces are simply unequal, whereas the ordering operators raise the fault
// for them.
int Absolute_Location::operator==(const DSL_Absolute_Location& other) const {
    return &other.address_space() == space_ && other.address() == address_;
}

int Absolute_Location::operator!=(const DSL_Absolute_Location& other) const { return !(*this == other); }

int Absolute_Location::operator<(const DSL_Absolute_Location& other) const {
    checkSameSpace(other, __LINE__);
    return address_ < other.address();
}

int Absolute_Location::operator<=(const DSL_Absolute_Location& other) const {
    checkSameSpace(other, __LINE__);
    return address_ <= other.address();
}

int Absolute_Location::operator>(const DSL_Absolute_Location& other) const {
    checkSameSpace(other, __LINE__);
    return address_ > other.address();
}

int Absolute_Location::operator>=(const DSL_Absolute_Location& other) const {
    checkSameSpace(other, __LINE__);
    return address_ >= other.address();
}

unsigned int Absolute_Location::read(Byte_String& out, unsigned int length) const {
    return space_->read(out, address_, length);
}

// Null when no loaded section holds the address. Otherwise the offset counts from the section's
// begin: 0x401234 in a section that begins at 0x400000 gives 0x1234.
CUL_Relocatable_Location* Absolute_Location::relocatable_location() const {
    DSL_Loaded_Section* holder = section();
    if (holder == nullptr) return nullptr;
    return new CUL_Relocatable_Location(holder->module().file_name(), holder->section_number(),
                                        address_ - holder->begin().address());
}

unsigned int Absolute_Location::write(const Byte_String& bytes, unsigned int length, char fill) const {
    return space_->write(bytes, address_, length, fill);
}

// Begin 0x1000 and size 0x10 give a last address of 0x100F. For a range that reaches the top,
// begin + size wraps to 0 and the subtraction wraps back to the highest address. Size 0 at begin 0
// gives that same highest address, which is why contains() tests the size first.
Address_Range::Address_Range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size)
    : begin_(begin.clone()), size_(size), last_(begin.address() + size - Unsigned_Bits(1)) {}

Address_Range::Address_Range(const Address_Range& other)
    : DSL_Address_Range(other), begin_(other.begin_->clone()), size_(other.size_), last_(other.last_) {}

Address_Range& Address_Range::operator=(const Address_Range& other) {
    if (&other != this) {
        // Cloned before the old begin is deleted, so a clone that throws leaves this range as it
        // was. Assigning to *begin_ would instead raise the fault for ranges of different spaces.
        DSL_Absolute_Location* begin = other.begin_->clone();
        delete begin_;
        begin_ = begin;
        size_ = other.size_;
        last_ = other.last_;
    }
    return *this;
}

Address_Range::~Address_Range() { delete begin_; }

DSL_Address_Range* Address_Range::clone() const { return new Address_Range(*this); }

int Address_Range::contains(const Unsigned_Bits& address) const {
    // A range of size 0 holds nothing, also one that begins at 0.
    return size_ != Unsigned_Bits(0) && begin_->address() <= address && address <= last_;
}

int Address_Range::contains(const DSL_Absolute_Location& location) const { return contains(location.address()); }

int Address_Range::operator==(const DSL_Address_Range& other) const {
    return begin() == other.begin() && size_ == other.size();
}
