// Helpers of the DWARF reader's tests: DwarfImage, an image in memory with
// its Linux reader, one test unit and one unit reader per ".debug_info"
// unit; the readelf listings of a fixture parsed into entries and
// abbreviation declarations; a builder of hand-made DWARF bytes.
#ifndef SYMBOLS_DWARF_TESTS_DWARF_TEST_IMAGE_H
#define SYMBOLS_DWARF_TESTS_DWARF_TEST_IMAGE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/tests/reader_fixtures.h"
#include "testing/test_support.h"

namespace dwarf_test {

inline std::string fixture(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// An image in memory, its Linux reader, and per unit header a test unit and
// the unit reader that create() made (null when it dropped the unit).
class DwarfImage {
public:
    explicit DwarfImage(const std::string& bytes, const std::string& name = "/tmp/dwarf_test_image")
        : module_(new Memory_Module(name, bytes)) {
        module_->clone();
        reader_ = new (*module_) LINUX_EMR(*module_, 0);
        CUL_Section_Hold lock(reader_->getModuleMutex());
        reader_->__create_compiled_units();
    }
    ~DwarfImage() {
        for (DWARF_OMR* omr : omrs_) delete omr;
        for (reader_fixtures::TestUnit* unit : units_) delete unit;
        delete reader_;
        module_->destroy();
    }
    DwarfImage(const DwarfImage&) = delete;
    DwarfImage& operator=(const DwarfImage&) = delete;

    LINUX_EMR& reader() const { return *reader_; }
    const std::vector<LINUX_EMR::Unit_Span>& spans() const { return reader_->unitSpans(); }
    // A reader of the unit at [offset, offset + length) of ".debug_info".
    DWARF_OMR* make(unsigned int offset, unsigned int length) {
        units_.push_back(new (*reader_) reader_fixtures::TestUnit(*reader_, "unit"));
        CUL_Section_Hold lock(reader_->getModuleMutex());
        DWARF_OMR* omr = DWARF_OMR::create(*units_.back(), offset, length);
        omrs_.push_back(omr);
        return omr;
    }
    // The reader of the i-th unit header the Linux reader found.
    DWARF_OMR* unit(size_t i) {
        return make(static_cast<unsigned int>(spans().at(i).offset), static_cast<unsigned int>(spans().at(i).size));
    }

private:
    Memory_Module* module_;
    LINUX_EMR* reader_;
    std::vector<reader_fixtures::TestUnit*> units_;
    std::vector<DWARF_OMR*> omrs_;
};

// One entry as readelf lists it (null entries too) with its attribute
// values as text.
struct ListedEntry {
    unsigned long long offset;
    int depth;
    unsigned long long code;
    std::string tag;
    std::map<std::string, std::string> attributes;
};

struct ListedUnit {
    unsigned long long offset;
    unsigned long long length;
    unsigned int version;
    unsigned long long abbrevOffset;
    unsigned int pointerSize;
    std::vector<ListedEntry> entries;
};

inline std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "readelf --debug-dump=info" of the fixture, as written beside it.
inline std::vector<ListedUnit> listedUnits(const std::string& path) {
    std::vector<ListedUnit> units;
    std::istringstream in(testing_support::readFile(path + ".info"));
    std::string line;
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find("Compilation Unit @ offset ")) != std::string::npos) {
            units.push_back(ListedUnit{std::strtoull(line.c_str() + at + 26, nullptr, 16), 0, 0, 0, 0, {}});
        } else if (units.empty()) {
            continue;
        } else if ((at = line.find("Length:")) != std::string::npos && units.back().entries.empty()) {
            units.back().length = std::strtoull(line.c_str() + at + 7, nullptr, 16);
        } else if ((at = line.find("Version:")) != std::string::npos && units.back().entries.empty()) {
            units.back().version = static_cast<unsigned>(std::strtoul(line.c_str() + at + 8, nullptr, 10));
        } else if ((at = line.find("Abbrev Offset:")) != std::string::npos && units.back().entries.empty()) {
            units.back().abbrevOffset = std::strtoull(line.c_str() + at + 14, nullptr, 16);
        } else if ((at = line.find("Pointer Size:")) != std::string::npos && units.back().entries.empty()) {
            units.back().pointerSize = static_cast<unsigned>(std::strtoul(line.c_str() + at + 13, nullptr, 10));
        } else if (line.size() > 2 && line[0] == ' ' && line[1] == '<' && line.find("Abbrev Number:") != std::string::npos) {
            ListedEntry e;
            e.depth = std::atoi(line.c_str() + 2);
            e.offset = std::strtoull(line.c_str() + line.find('<', 2) + 1, nullptr, 16);
            const size_t n = line.find("Abbrev Number:") + 14;
            e.code = std::strtoull(line.c_str() + n, nullptr, 10);
            const size_t open = line.find('(', n);
            if (open != std::string::npos) e.tag = line.substr(open + 1, line.find(')', open) - open - 1);
            units.back().entries.push_back(e);
        } else if (line.find("   DW_AT_") != std::string::npos && !units.back().entries.empty()) {
            const size_t a = line.find("DW_AT_");
            const size_t colon = line.find(':', a);
            if (colon == std::string::npos) continue;
            const std::string attribute = trim(line.substr(a, colon - a));
            units.back().entries.back().attributes[attribute] = trim(line.substr(colon + 1));
        }
    }
    return units;
}

// One declaration as readelf lists it: code, tag, children, attribute and
// form names (the closing pair left out).
struct ListedAbbreviation {
    unsigned long long code;
    std::string tag;
    bool children;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// "readelf --debug-dump=abbrev": the declarations of each table by offset.
inline std::map<unsigned long long, std::vector<ListedAbbreviation>> listedAbbreviations(const std::string& path) {
    std::map<unsigned long long, std::vector<ListedAbbreviation>> tables;
    std::istringstream in(testing_support::readFile(path + ".abbrev"));
    std::string line;
    std::vector<ListedAbbreviation>* table = nullptr;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.rfind("Number TAG (", 0) == 0) {
            table = &tables[std::strtoull(t.c_str() + 12, nullptr, 16)];
        } else if (table != nullptr && !t.empty() && t[0] >= '0' && t[0] <= '9') {
            std::istringstream words(t);
            ListedAbbreviation a;
            std::string children;
            words >> a.code >> a.tag;
            std::getline(words, children);
            a.children = children.find("[has children]") != std::string::npos;
            table->push_back(a);
        } else if (table != nullptr && !table->empty() && t.rfind("DW_AT", 0) == 0) {
            if (t.rfind("DW_AT value: 0", 0) == 0 && t.find("DW_FORM value: 0") != std::string::npos) continue;
            std::istringstream words(t);
            std::string attribute, form;
            words >> attribute >> form;
            table->back().pairs.emplace_back(attribute, form);
        }
    }
    return tables;
}

// Hand-made DWARF bytes.
class Bytes {
public:
    Bytes& u8(unsigned v) { return raw(v, 1); }
    Bytes& u16(unsigned v) { return raw(v, 2); }
    Bytes& u32(unsigned long long v) { return raw(v, 4); }
    Bytes& u64(unsigned long long v) { return raw(v, 8); }
    Bytes& uleb(unsigned long long v) {
        do {
            unsigned char b = v & 0x7F;
            v >>= 7;
            if (v != 0) b |= 0x80;
            s.push_back(static_cast<char>(b));
        } while (v != 0);
        return *this;
    }
    Bytes& str(const std::string& text) {
        s += text;
        s.push_back('\0');
        return *this;
    }
    Bytes& bytes(const std::string& b) {
        s += b;
        return *this;
    }
    Bytes& raw(unsigned long long v, unsigned n) {
        unsigned char b[8];
        target_bytes::writeUnsigned(b, n, v);
        s.append(reinterpret_cast<char*>(b), n);
        return *this;
    }
    size_t size() const { return s.size(); }
    std::string s;
};

// A version 2 unit of 32-bit addresses around the entry bytes.
inline std::string unit32(const std::string& entries, unsigned int version = 2, unsigned int abbrevOffset = 0,
                          unsigned int addressSize = 4) {
    Bytes b;
    b.u32(7 + entries.size()).u16(version).u32(abbrevOffset).u8(addressSize).bytes(entries);
    return b.s;
}

// The blank fixture with its three sections' leading bytes replaced and
// their sizes set to what was given (an empty text keeps the section).
inline std::string blankImage(const std::string& abbrev, const std::string& info, const std::string& str = "") {
    ElfImage image = ElfImage::load(fixture("dwarf_blank.o"));
    const std::pair<const char*, const std::string*> sections[] = {
        {".debug_abbrev", &abbrev}, {".debug_info", &info}, {".debug_str", &str}};
    for (const auto& section : sections) {
        if (section.second->empty()) continue;
        const unsigned int s = image.find(section.first);
        EXPECT_NE(0u, s) << section.first;
        EXPECT_LE(section.second->size(), image.sectionSize(s));
        std::memcpy(image.at(static_cast<size_t>(image.sectionOffset(s))), section.second->data(),
                    section.second->size());
        image.setWord(image.sizeAt(s), image.addressSize(), section.second->size());
    }
    return image.bytes;
}

inline std::string hex(unsigned long long v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", v);
    return text;
}

}  // namespace dwarf_test

#endif
