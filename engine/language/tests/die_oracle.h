// The debug information entries that readelf --debug-dump=info printed for
// a fixture at build time (the .info file beside it): tag, depth, the pc
// range, name and the entries below each.
#ifndef ENGINE_LANGUAGE_TESTS_DIE_ORACLE_H
#define ENGINE_LANGUAGE_TESTS_DIE_ORACLE_H

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/language/tests/line_fixture.h"

namespace die_oracle {

// Turns a readelf text dump into a flat list of entries with tree links, for tests to compare
// against. Entries reads the dump once, line by line: a header line appends a Die, and the
// attribute lines after it fill that last Die. Parent, children and the offset map all refer to
// entries by their index in one vector, so its order must not change. Names borrowed from a
// declaration are looked up on request, once all offsets are known.
struct Die {
    int depth = 0;
    unsigned long long offset = 0;
    std::string tag;
    std::string name;
    bool hasLow = false, hasHigh = false, declaration = false, hasLocation = false;
    unsigned long long low = 0, high = 0;
    unsigned long long declarationRef = 0;
    int parent = -1;
    std::vector<int> children;
};

class Entries {
public:
    explicit Entries(const std::string& fixture) {
        static const std::regex header(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((DW_TAG_\w+)\))?)");
        static const std::regex attribute(R"(^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*: (.*)$)");
        std::vector<int> open;  // the last entry of each depth
        for (const std::string& text : line_fixture::lines(fixture + ".info")) {
            std::smatch m;
            if (std::regex_search(text, m, header)) {
                // Abbreviation 0 ends a list of siblings; keeping it would add an empty child to
                // the parent.
                if (m[3] == "0") continue;
                Die d;
                d.depth = std::stoi(m[1]);
                d.offset = std::stoull(m[2], nullptr, 16);
                d.tag = m[4];
                // Resizing also cuts off the branch just left: after depths 1, 2, 3, a new entry
                // of depth 2 keeps slots 0 to 2 and finds its parent in slot 1.
                open.resize(d.depth + 1, -1);
                if (d.depth > 0) d.parent = open[d.depth - 1];
                open[d.depth] = static_cast<int>(all.size());
                if (d.parent >= 0) all[d.parent].children.push_back(static_cast<int>(all.size()));
                byOffset[d.offset] = static_cast<int>(all.size());
                all.push_back(d);
            } else if (!all.empty() && std::regex_search(text, m, attribute)) {
                Die& d = all.back();
                const std::string at = m[1], value = m[2];
                if (at == "DW_AT_name") {
                    // "(strp) (offset: 0x1c): main" is cut after "): ", while "(string) main" is
                    // cut after the first ") "; both give "main".
                    const size_t strp = value.find("): ");
                    d.name = value.compare(0, 6, "(strp)") == 0 && strp != std::string::npos
                                 ? value.substr(strp + 3)
                                 : value.substr(value.find(") ") + 2);
                } else if (at == "DW_AT_low_pc" || at == "DW_AT_high_pc") {
                    const unsigned long long v = std::stoull(value.substr(value.find("0x")), nullptr, 16);
                    (at == "DW_AT_low_pc" ? d.low : d.high) = v;
                    (at == "DW_AT_low_pc" ? d.hasLow : d.hasHigh) = true;
                } else if (at == "DW_AT_declaration") {
                    d.declaration = true;
                } else if (at == "DW_AT_location") {
                    d.hasLocation = true;
                } else if (at == "DW_AT_specification") {
                    d.declarationRef = std::stoull(value.substr(value.find("<0x") + 3), nullptr, 16);
                }
            }
        }
    }

    // The entry's name, or that of the declaration it completes.
    std::string nameOf(const Die& d) const {
        // A reference of 0 means there is none, and an offset absent from the dump ends the search
        // with the empty name.
        if (!d.name.empty() || d.declarationRef == 0 || byOffset.count(d.declarationRef) == 0) return d.name;
        return nameOf(all[byOffset.at(d.declarationRef)]);
    }
    bool isCode(const Die& d) const {
        // Both bounds are required, so a bare declaration of a function does not count.
        return (d.tag == "DW_TAG_subprogram" || d.tag == "DW_TAG_lexical_block") && d.hasLow && d.hasHigh;
    }

    std::vector<Die> all;
    std::map<unsigned long long, int> byOffset;
};

}  // namespace die_oracle

#endif
