// The line tests' fixtures as the symbol reader plug-in reads them, and
// what the cross binutils printed for them at build time (files beside
// each fixture): readelf's decoded rows, symbols and sections, addr2line's
// answer for every row address and objdump's code labels.
#ifndef ENGINE_LANGUAGE_TESTS_LINE_FIXTURE_H
#define ENGINE_LANGUAGE_TESTS_LINE_FIXTURE_H

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/relocatable_location.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace line_fixture {

inline std::string path(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

inline std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string baseName(const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// One row of readelf's decoded line table (end-of-sequence rows left out).
struct Row {
    std::string unit;  // the CU line's path
    std::string file;  // base name
    int line;
    unsigned long long address;
};

// withEnds keeps each sequence's end as a row of line -1.
inline std::vector<Row> rows(const std::string& fixture, bool withEnds = false) {
    std::vector<Row> out;
    std::string unit;
    for (const std::string& text : lines(fixture + ".decodedline")) {
        if (text.compare(0, 4, "CU: ") == 0) {
            unit = text.substr(4, text.size() - 5);
            continue;
        }
        std::istringstream in(text);
        std::string file, line, address;
        if (!(in >> file >> line >> address) || address.compare(0, 2, "0x") != 0) continue;
        if (line == "-") {
            if (withEnds) out.push_back(Row{unit, file, -1, std::stoull(address, nullptr, 16)});
            continue;
        }
        if (line.find_first_not_of("0123456789") != std::string::npos) continue;
        out.push_back(Row{unit, file, std::stoi(line), std::stoull(address, nullptr, 16)});
    }
    return out;
}

// addr2line's file base name and line for each row address.
inline std::map<unsigned long long, std::pair<std::string, int>> addr2line(const std::string& fixture) {
    std::map<unsigned long long, std::pair<std::string, int>> out;
    for (const std::string& text : lines(fixture + ".addr2line")) {
        const size_t tab = text.find('\t');
        const size_t colon = text.rfind(':');
        if (tab == std::string::npos || colon == std::string::npos || colon < tab) continue;
        std::string lineText = text.substr(colon + 1);
        lineText = lineText.substr(0, lineText.find(' '));
        if (lineText.empty() || lineText.find_first_not_of("0123456789") != std::string::npos) continue;
        out[std::stoull(text.substr(0, tab), nullptr, 16)] =
            std::make_pair(baseName(text.substr(tab + 1, colon - tab - 1)), std::stoi(lineText));
    }
    return out;
}

// A defined function symbol of readelf -s, with its code address (objdump's
// dot label for a 64-bit descriptor symbol).
struct Function {
    std::string name;
    unsigned long long address;
    unsigned long long size;
};

inline std::vector<Function> functions(const std::string& fixture) {
    std::map<std::string, unsigned long long> labels;
    for (const std::string& text : lines(fixture + ".labels")) {
        const size_t open = text.find(" <");
        const size_t close = text.rfind(">:");
        if (open == std::string::npos || close == std::string::npos) continue;
        labels[text.substr(open + 2, close - open - 2)] = std::stoull(text.substr(0, open), nullptr, 16);
    }
    std::vector<Function> out;
    std::map<std::string, bool> seen;
    for (const std::string& text : lines(fixture + ".symbols")) {
        std::istringstream in(text);
        std::string number, value, size, type, bind, visibility, index, name;
        if (!(in >> number >> value >> size >> type >> bind >> visibility >> index >> name)) continue;
        if (type != "FUNC" || index == "UND" || size == "0" || seen[name]) continue;
        seen[name] = true;
        unsigned long long address = std::stoull(value, nullptr, 16);
        if (labels.count("." + name) != 0) address = labels["." + name];
        out.push_back(Function{name, address, std::stoull(size, nullptr, 0)});
    }
    return out;
}

// The reader's module of a fixture, and the module-relative form of its
// link-time addresses.
class Module {
public:
    explicit Module(const std::string& fixture)
        : name_(EncodedString(fixture.c_str(), EncodedString::kUTF8)), module_(RDR_Module::module(name_)) {}

    bool valid() const { return !module_.isNull() && module_->executable_module_reader() != nullptr; }
    const RDR_Module& module() const { return *module_.get(); }
    const RDR_Module_Reference& reference() const { return module_; }
    const RDR_Executable_Module_Reader& reader() const { return *module_->executable_module_reader(); }
    const CUL_File_Name& name() const { return module_->name(); }

    // The loaded section that holds the address.
    const RDR_Section* sectionAt(unsigned long long address) const {
        for (const RDR_Section* s : reader().sections())
            if (s != nullptr && s->notLoaded == 0 && s->virtualAddress.value() <= address &&
                address - s->virtualAddress.value() < s->size.value())
                return s;
        return nullptr;
    }
    CUL_Relocatable_Location at(unsigned long long address) const {
        const RDR_Section* s = sectionAt(address);
        if (s == nullptr) return CUL_Relocatable_Location(name(), 0xFFFFFFFFu, address);
        return CUL_Relocatable_Location(name(), s->id, address - s->virtualAddress.value());
    }
    unsigned long long address(const CUL_Relocatable_Location& location) const {
        const RDR_Section* s = reader().get_section(location.section());
        return (s != nullptr ? s->virtualAddress.value() : 0) + location.offset().value();
    }

private:
    CUL_File_Name name_;
    RDR_Module_Reference module_;
};

}  // namespace line_fixture

#endif
