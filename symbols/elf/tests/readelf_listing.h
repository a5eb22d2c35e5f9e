// What the cross readelf printed for a fixture (files beside it, made at
// build time): its compile units (--debug-dump=info), its decoded line rows
// (-W --debug-dump=decodedline), its address-range sets (-wr) and its
// sections (-S -W), read into plain records for the tests to compare with.
#ifndef SYMBOLS_ELF_TESTS_READELF_LISTING_H
#define SYMBOLS_ELF_TESTS_READELF_LISTING_H

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace readelf_listing {

inline std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

inline unsigned long long number(const std::string& s) { return std::stoull(trim(s), nullptr, 0); }

// One compile unit: its header and root attributes.
struct Unit {
    unsigned long long offset = 0;
    unsigned long long size = 0;  // header included
    unsigned long long language = 0;
    std::string name;
    unsigned long long lowPc = 0;
    unsigned long long highPc = 0;
    bool hasStmtList = false;
    bool hasLowPc = false;
    bool hasHighPc = false;
};

inline std::vector<Unit> units(const std::string& infoPath) {
    std::vector<Unit> out;
    bool inRoot = false;
    for (const std::string& line : lines(infoPath)) {
        size_t at = line.find("Compilation Unit @ offset ");
        if (at != std::string::npos) {
            out.emplace_back();
            out.back().offset = number(line.substr(at + 26, line.find(':', at) - at - 26));
            inRoot = false;
            continue;
        }
        if (out.empty()) continue;
        Unit& u = out.back();
        if (line.find("   Length:") == 0) {
            const std::string rest = line.substr(line.find(':') + 1);
            u.size = number(rest) + (rest.find("64-bit") != std::string::npos ? 12 : 4);
            continue;
        }
        const std::string t = trim(line);
        if (t.size() > 2 && t[0] == '<' && t.find(">: Abbrev Number") != std::string::npos) {
            inRoot = t.find("DW_TAG_compile_unit") != std::string::npos;
            continue;
        }
        if (!inRoot) continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 2);
        if (line.find("DW_AT_name") != std::string::npos) {
            if (value.compare(0, 9, "(indirect") == 0) value = value.substr(value.find("): ") + 3);
            u.name = value;
        } else if (line.find("DW_AT_language") != std::string::npos) {
            u.language = number(value.substr(0, value.find('\t')));
        } else if (line.find("DW_AT_low_pc") != std::string::npos) {
            u.lowPc = number(value);
            u.hasLowPc = true;
        } else if (line.find("DW_AT_high_pc") != std::string::npos) {
            u.highPc = number(value);
            u.hasHighPc = true;
        } else if (line.find("DW_AT_stmt_list") != std::string::npos) {
            u.hasStmtList = true;
        }
    }
    return out;
}

// A row: address, line, file base name.
struct Row {
    unsigned long long address;
    unsigned int line;
    std::string file;
    bool operator==(const Row& o) const { return address == o.address && line == o.line && file == o.file; }
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << std::hex << "0x" << r.address << std::dec << " " << r.file << ":" << r.line;
}

// The rows of one unit's program as the reader keeps them: the end of a
// sequence that holds a row as a row at its address - 1 with the line
// before it, one row per
// address (the later one of a program), in address order; and the
// sequences' ranges [first row, end).
struct Program {
    std::string unitName;  // as the CU line names it
    std::vector<Row> rows;
    std::vector<std::pair<unsigned long long, unsigned long long>> sequences;
    std::vector<std::string> paths;  // the file headers' full names
};

inline std::vector<Program> programs(const std::string& decodedPath) {
    std::vector<Program> out;
    std::vector<Row> raw;
    auto finish = [&] {
        if (out.empty()) return;
        std::vector<Row> kept;
        for (const Row& r : raw) {
            auto same = std::find_if(kept.begin(), kept.end(), [&](const Row& k) { return k.address == r.address; });
            if (same != kept.end())
                *same = r;
            else
                kept.push_back(r);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.address < b.address; });
        out.back().rows = kept;
        raw.clear();
    };
    bool haveStart = false;
    unsigned long long start = 0;
    Row last{0, 0, ""};
    for (const std::string& line : lines(decodedPath)) {
        if (line.compare(0, 4, "CU: ") == 0) {
            finish();
            out.emplace_back();
            out.back().unitName = line.substr(4, line.size() - 5);
            haveStart = false;
            continue;
        }
        if (out.empty() || line.empty() || line.compare(0, 9, "File name") == 0) continue;
        if (line.back() == ':') {
            out.back().paths.push_back(line.substr(0, line.size() - 1));
            continue;
        }
        std::istringstream in(line);
        std::string file, lineText, addressText;
        if (!(in >> file >> lineText >> addressText) || addressText.compare(0, 2, "0x") != 0) continue;
        const unsigned long long address = number(addressText);
        if (lineText == "-") {
            // A sequence without a row before its end (a unit without code)
            // gives nothing.
            if (haveStart && address > start) {
                raw.push_back(Row{address - 1, last.line, last.file});
                out.back().sequences.emplace_back(start, address);
            }
            haveStart = false;
            continue;
        }
        last = Row{address, static_cast<unsigned int>(std::stoul(lineText)), file};
        raw.push_back(last);
        if (!haveStart) {
            haveStart = true;
            start = address;
        }
    }
    finish();
    return out;
}

// The address ranges of the set of each unit offset.
inline std::map<unsigned long long, std::vector<std::pair<unsigned long long, unsigned long long>>> aranges(
    const std::string& path) {
    std::map<unsigned long long, std::vector<std::pair<unsigned long long, unsigned long long>>> out;
    unsigned long long unit = ~0ull;
    bool inTable = false;
    for (const std::string& line : lines(path)) {
        if (line.find("Offset into .debug_info:") != std::string::npos) {
            unit = number(line.substr(line.find(':') + 1));
            out[unit];
            inTable = false;
        } else if (line.find("Address") != std::string::npos && line.find("Length") != std::string::npos) {
            inTable = true;
        } else if (inTable) {
            std::istringstream in(line);
            std::string a, l;
            if (!(in >> a >> l)) continue;
            const unsigned long long address = std::stoull(a, nullptr, 16), length = std::stoull(l, nullptr, 16);
            if (address == 0 && length == 0) {
                inTable = false;
                continue;
            }
            out[unit].emplace_back(address, length);
        }
    }
    return out;
}

// Section index, name, address and size.
struct Section {
    unsigned int index;
    std::string name;
    unsigned long long address;
    unsigned long long size;
};

inline std::vector<Section> sections(const std::string& path) {
    std::vector<Section> out;
    for (const std::string& line : lines(path)) {
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos || line.find("Nr]") != std::string::npos)
            continue;
        std::istringstream in(line.substr(close + 1));
        std::string name, type, address, offset, size;
        if (!(in >> name >> type >> address >> offset >> size)) continue;
        if (name == "NULL") continue;
        out.push_back(Section{static_cast<unsigned int>(std::stoul(line.substr(open + 1, close - open - 1))), name,
                              std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)});
    }
    return out;
}

}  // namespace readelf_listing

#endif
