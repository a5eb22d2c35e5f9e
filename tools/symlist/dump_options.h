// DumpOptions: the dumper's command line, read into the word of dump bits
// and the name of the unit that -o selects.
#ifndef TOOLS_SYMLIST_DUMP_OPTIONS_H
#define TOOLS_SYMLIST_DUMP_OPTIONS_H

#include <string>

struct DumpOptions {
    static constexpr unsigned kModule = 0x80000000u;
    static constexpr unsigned kSections = 0x40000000u;
    static constexpr unsigned kUnits = 0x20000000u;
    static constexpr unsigned kPublics = 0x10000000u;
    static constexpr unsigned kGlobals = 0x08000000u;
    static constexpr unsigned kExports = 0x04000000u;
    static constexpr unsigned kFunctions = 0x02000000u;
    static constexpr unsigned kSymbols = 0x01000000u;
    static constexpr unsigned kTypes = 0x00800000u;
    static constexpr unsigned kLinesByNumber = 0x00400000u;
    static constexpr unsigned kLinesByOffset = 0x00200000u;
    static constexpr unsigned kObject = 0x00100000u;
    static constexpr unsigned kStatistics = 0x00080000u;
    static constexpr unsigned kSourceFiles = 0x00040000u;
    static constexpr unsigned kPerUnit = 0x01E40000u;
    static constexpr unsigned kDefault = 0xF1C80000u;

    unsigned word = kDefault;
    bool hasObject = false;  // -o given; object then holds its name
    std::string object;

    // Reads argv[2] onwards: an argument counts when it starts with "-", and
    // only its second character is looked at.
    static DumpOptions parse(int argc, const char* const* argv);
    // The bits of one option letter, 0 for a letter the dumper does not know.
    static unsigned bitsOf(char letter);
};

// The usage text, with the program's root name.
void printUsage(const char* programName);

#endif
