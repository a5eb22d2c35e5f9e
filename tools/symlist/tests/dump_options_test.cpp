#include "tools/symlist/dump_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    std::vector<const char*> args;  // after "vxrsymlist prog"
    unsigned word;
    bool hasObject;
    const char* object;
};

TEST(DumpOptions, CommandLinesGiveTheirWords) {
    const Case cases[] = {
        {{}, 0xF1C80000u, false, ""},
        {{"-z"}, 0xF1C80000u, false, ""},               // no known letter: the default
        {{"m"}, 0xF1C80000u, false, ""},                // no "-": ignored
        {{"-n"}, 0x40000000u, false, ""},
        {{"-nonsense"}, 0x40000000u, false, ""},        // only the second character counts
        {{"-S"}, 0x01880000u, false, ""},
        {{"-a"}, 0xFDC80000u, false, ""},
        {{"-m", "-c", "-x", "-F"}, 0xA0240000u, false, ""},
        {{"-p", "-g", "-e", "-f", "-s", "-t", "-l"}, 0x1FC00000u, false, ""},
        {{"-o", "foo.o"}, 0xF1D80000u, true, "foo.o"},  // -o alone keeps the default
        {{"-ofoo.o"}, 0xF1D80000u, true, "foo.o"},
        {{"-s", "-o"}, 0x01100000u, true, ""},          // -o last: empty name
        {{"-o", "-n"}, 0xF1D80000u, true, "-n"},        // the next argument is consumed
        {{"-ob.o", "-t", "-o", "c.o"}, 0x00900000u, true, "c.o"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"vxrsymlist", "prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const DumpOptions o = DumpOptions::parse(static_cast<int>(argv.size()), argv.data());
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_EQ(o.word, c.word) << line;
        EXPECT_EQ(o.hasObject, c.hasObject) << line;
        EXPECT_EQ(o.object, c.object) << line;
    }
}

TEST(DumpOptions, SecondArgumentIsNoOption) {
    // The module name is argv[1]; argv[2] is the first option.
    const char* argv[] = {"vxrsymlist", "-n"};
    EXPECT_EQ(DumpOptions::parse(2, argv).word, DumpOptions::kDefault);
}

}  // namespace
