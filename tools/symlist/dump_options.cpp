/*
 * Turns the command line into a word of dump bits plus an optional object name, and prints the
 * matching usage text. parse collects the bits that bitsOf gives for each letter and replaces the
 * default word only if at least one letter was known. A new letter needs an entry in bitsOf and a
 * line in printUsage.
 */
#include "tools/symlist/dump_options.h"

#include <cstdio>

unsigned DumpOptions::bitsOf(char letter) {
    switch (letter) {
    case 'm': return kModule;
    case 'n': return kSections;
    case 'c': return kUnits;
    case 'p': return kPublics;
    case 'g': return kGlobals;
    case 'e': return kExports;
    case 'f': return kFunctions;
    case 's': return kSymbols;
    case 't': return kTypes;
    case 'l': return kLinesByNumber;
    case 'x': return kLinesByOffset;
    // kSymbols | kTypes | kStatistics: the statistics need the symbol and type dumps to have run.
    case 'S': return 0x01880000u;
    case 'F': return kSourceFiles;
    // All dumps except function entries, lines by offset and source files; kObject is left out
    // too, as only -o sets it.
    case 'a': return 0xFDC80000u;
    default: return 0;
    }
}

DumpOptions DumpOptions::parse(int argc, const char* const* argv) {
    DumpOptions options;
    unsigned given = 0;
    bool anyLetter = false;
    // argv[1] is the module's name, so options begin at 2.
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') continue;
        const char letter = arg[1];
        // Both "-oname" and "-o name" work. The second form consumes the next argument even if it
        // starts with "-"; a final bare -o leaves the name empty but still sets hasObject.
        if (letter == 'o') {
            options.hasObject = true;
            if (arg[2] != 0) {
                options.object = arg + 2;
            } else if (i + 1 < argc) {
                options.object = argv[++i];
            } else {
                options.object.clear();
            }
            continue;
        }
        const unsigned bits = bitsOf(letter);
        // An unknown letter, or a lone "-", is skipped and does not displace the default.
        if (bits == 0) continue;
        given |= bits;
        anyLetter = true;
    }
    // "-s -t" gives 0x01800000, whereas -o alone keeps kDefault and only adds kObject.
    if (anyLetter) options.word = given;
    if (options.hasObject) options.word |= kObject;
    return options;
}

void printUsage(const char* name) {
    const int d = '-';
    std::printf("%s version v1.00\n", name);
    std::printf("Info:  dumps debug information for an executable in a readable\n");
    std::printf("       format.\n");
    std::printf("Usage: %s infile [", name);
    const char letters[] = "amncpstlxfeFS";
    for (unsigned i = 0; letters[i] != 0; ++i) std::printf("%s%c%c", i == 0 ? "" : " ", d, letters[i]);
    std::printf(" -o<object_name>]\n");
    // Every %c in these formats consumes one d, so the number of arguments must change with the
    // text.
    std::printf("       %ca = equivalent to %cc %ce %cg %cl %cm %cn %cp %cs %ct %cS\n", d, d, d, d, d, d, d, d, d, d, d);
    std::printf("       %cc = dump compiled unit information\n", d);
    std::printf("       %ce = dump export symbol information\n", d);
    std::printf("       %cf = dump function entry information\n", d);
    std::printf("       %cF = dump source file information\n", d);
    std::printf("       %cg = dump global symbol information\n", d);
    std::printf("       %cl = dump line number information ordered by line number\n", d);
    std::printf("       %cm = dump module information\n", d);
    std::printf("       %cn = dump section information\n", d);
    std::printf("       %co = dump symbol/type/line info for given object file\n", d);
    std::printf("       %cp = dump public symbol information\n", d);
    std::printf("       %cs = dump symbolic information\n", d);
    std::printf("       %cS = dump statistics (implies %cs and %ct)\n", d, d, d);
    std::printf("       %ct = dump type information\n", d);
    std::printf("       %cx = dump line number information ordered by section offset\n", d);
}
