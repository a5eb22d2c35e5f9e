// CUL_Relocatable_Location and CUL_Relocatable_Range: a debuggee address
// given as module, section and offset (and a size for a range), which stays
// valid wherever the module is loaded.
#ifndef FOUNDATION_RELOCATABLE_LOCATION_H
#define FOUNDATION_RELOCATABLE_LOCATION_H

#include "foundation/file_name.h"
#include "foundation/unsigned_bits.h"

class CUL_Relocatable_Location {
public:
    // Refers to module, which must outlive the location.
    CUL_Relocatable_Location(const CUL_File_Name& module, unsigned section, const Unsigned_Bits& offset)
        : offset_(offset), module_(&module), section_(section) {}
    CUL_Relocatable_Location(const CUL_Relocatable_Location&) = default;
    CUL_Relocatable_Location& operator=(const CUL_Relocatable_Location&) = default;

    // Equal offsets and sections, and module names equal as file names (a
    // shared library's version suffix is tolerated).
    bool operator==(const CUL_Relocatable_Location& other) const;
    bool operator!=(const CUL_Relocatable_Location& other) const { return !(*this == other); }

    const Unsigned_Bits& offset() const { return offset_; }
    const CUL_File_Name& module() const { return *module_; }
    unsigned section() const { return section_; }

private:
    Unsigned_Bits offset_;         // within the section
    const CUL_File_Name* module_;  // not owned
    unsigned section_;             // index of the section in the module
};

class CUL_Relocatable_Range {
public:
    CUL_Relocatable_Range(const CUL_Relocatable_Location& location, const Unsigned_Bits& size)
        : location_(location), size_(size) {}
    CUL_Relocatable_Range(const CUL_File_Name& module, unsigned section, const Unsigned_Bits& offset,
                          const Unsigned_Bits& size)
        : location_(module, section, offset), size_(size) {}
    CUL_Relocatable_Range(const CUL_Relocatable_Range&) = default;
    CUL_Relocatable_Range& operator=(const CUL_Relocatable_Range&) = default;
    ~CUL_Relocatable_Range() = default;

    bool operator==(const CUL_Relocatable_Range& other) const {
        return location_ == other.location_ && size_ == other.size_;
    }
    bool operator!=(const CUL_Relocatable_Range& other) const { return !(*this == other); }

    const CUL_Relocatable_Location& location() const { return location_; }
    const Unsigned_Bits& size() const { return size_; }

private:
    CUL_Relocatable_Location location_;
    Unsigned_Bits size_;
};

#endif
