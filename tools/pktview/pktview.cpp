/*
 * Turns the command line into an option record, opens the packet log and either dumps it or
 * replays it as a test. pktviewMain must call setOptions first, because the later steps read the
 * shared ReaderOptions instance that it fills. Parsing is recursive: parseArguments hands a
 * parameter file to readParameterFile, which splits it into tokens and passes them back with the
 * same record. parseArguments returns the index where it stopped, from which parseCommandLine
 * takes the input name. A failed dump or test ends the process through testFailed.
 */
#include "tools/pktview/pktview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/replay_tester.h"

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The parameter files being read, by device and inode, so that a file that
// names itself, directly or through others, is caught.
std::set<std::pair<dev_t, ino_t>>& openParameterFiles() {
    static std::set<std::pair<dev_t, ino_t>> files;
    return files;
}

}  // namespace

// Takes options in order and returns the index of the first argument it could not take, count when
// it took them all, or -1 when help is asked for. Options taken before the stop stay in the
// record. For -s run.log the first pass sets toStandardOutput and the second returns 1, the index
// of run.log.
int parseArguments(ReaderOptions& o, int count, char** args) {
    for (int i = 0; i < count; ++i) {
        const char* a = args[i];
        if (is(a, "-h")) {
            o.printLevel = 2;
        } else if (is(a, "-File")) {
            if (i + 1 >= count || readParameterFile(o, args[i + 1]) != 0) return i;
            ++i;
        } else if (is(a, "-ap")) {
            o.printAllParts = 1;
        } else if (is(a, "-as")) {
            o.printAllSource = 1;
        } else if (is(a, "-s")) {
            o.toStandardOutput = 1;
            o.toFile = 0;
        } else if (is(a, "-f")) {
            o.toFile = 1;
            o.toStandardOutput = 0;
        } else if (is(a, "-t")) {
            o.printLevel = 3;
        } else if (is(a, "-x")) {
            // Only the dump mode gives way to the test mode, so a plain -x after -xdbg leaves run
            // mode 1 as it is.
            if (o.runMode == 2) o.runMode = 0;
        } else if (is(a, "-?") || is(a, "--h")) {
            return -1;
        } else if (std::strncmp(a, "-x", 2) != 0) {
            return i;
        } else {
            if (o.runMode == 2) o.runMode = 0;
            if (is(a, "-xdbg")) {
                o.runMode = 1;
                o.minimumTimeout = -1;
            } else if (is(a, "-xmval-")) {
                o.ignoreFlags |= ReaderOptions::kMonitorValues;
            } else if (is(a, "-xmall-")) {
                o.ignoreFlags |= ReaderOptions::kMonitorChanges;
            } else if (is(a, "-xcon-")) {
                o.ignoreFlags |= ReaderOptions::kLocalConsole;
            } else if (is(a, "-xaddr-")) {
                o.ignoreFlags |= ReaderOptions::kCodeAddresses;
            } else if (is(a, "-xmodule-")) {
                o.ignoreFlags |= ReaderOptions::kModuleChanges;
            } else if (is(a, "-xpartd")) {
                o.ignoreFlags |= ReaderOptions::kNonDebugParts;
            } else if (is(a, "-xpart-")) {
                o.ignoreFlags |= ReaderOptions::kPartChanges;
            } else if (is(a, "-xmptr+")) {
                o.ignoreFlags &= ~unsigned(ReaderOptions::kMonitorPointers);
            } else if (is(a, "-xrval+")) {
                o.ignoreFlags &= ~unsigned(ReaderOptions::kRegisterValues);
            } else if (is(a, "-xstg")) {
                o.ignoreFlags &= ~unsigned(ReaderOptions::kStorageChanges);
            } else if (is(a, "-xt-")) {
                o.minimumTimeout = -1;
            } else if (is(a, "-xstart")) {
                unsigned seconds = 0;
                char extra = 0;
                // The %c catches trailing characters: 45 converts one field and passes, 45s
                // converts two and is refused, and so is zero.
                if (i + 1 >= count || std::sscanf(args[i + 1], "%u%c", &seconds, &extra) != 1 || seconds == 0)
                    return i;
                o.connectTime = static_cast<int>(seconds);
                ++i;
            } else if (std::strncmp(a, "-xstk", 5) == 0 && std::strlen(a) == 6) {
                const char c = a[5];
                if (c == '-') o.ignoreFlags |= ReaderOptions::kStackChanges;
                else if (c >= '1' && c <= '9') o.ignoreFlags |= ReaderOptions::kStackColumn1 << (c - '1');
                else return i;
            } else {
                return i;
            }
        }
    }
    return count;
}

// Returns 0 when each token of the file was taken as an option or its value, otherwise 1. An input
// name inside the file therefore makes it fail, while a file with nothing but comments succeeds
// with no tokens. Options taken before a bad token stay set.
int readParameterFile(ReaderOptions& options, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return 1;
    }
    const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
    if (!openParameterFiles().insert(id).second) {  // a cycle
        ::close(fd);
        return 1;
    }
    // The extra zero byte ends the last token when the file has no blank or line end after it.
    std::vector<char> text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    while (got < static_cast<size_t>(st.st_size)) {
        // A read may deliver less than asked, so the next goes on where it stopped; an error or an
        // early end leaves got short and the result at 1.
        const ssize_t r = ::read(fd, text.data() + got, static_cast<size_t>(st.st_size) - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    int result = 1;
    if (got == static_cast<size_t>(st.st_size)) {
        // Tokens in place: blanks, tabs and line ends separate them; a "#"
        // at a token's start comments out the rest of the line.
        std::vector<char*> tokens;
        char* p = text.data();
        char* end = text.data() + got;
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (p < end) {
            while (p < end && blank(*p)) ++p;
            if (p >= end) break;
            if (*p == '#') {
                while (p < end && *p != '\n' && *p != '\r') ++p;
                continue;
            }
            tokens.push_back(p);
            while (p < end && !blank(*p)) ++p;
            if (p < end) *p++ = '\0';
        }
        const int n = static_cast<int>(tokens.size());
        result = parseArguments(options, n, tokens.data()) == n ? 0 : 1;
    }
    // Removed only after the nested parsing, so a file cannot include itself but may be named
    // twice in a row.
    openParameterFiles().erase(id);
    return result;
}

// Fills in the defaults that depend on several options and accepts a last argument that stopped
// the parse as the input name. With -s run.log parsing stops at 1, which is count - 1, so the name
// is stored and 2 is returned. With run.log -s it stops at 0, and setOptions shows the usage.
int parseCommandLine(ReaderOptions& o, int count, char** args) {
    const int at = parseArguments(o, count, args);
    const bool sOrF = o.toStandardOutput != 0 || o.toFile != 0;
    // A dump, or a test with -s or -f, prints decoded packets unless another level was chosen; a
    // test with neither keeps level 0. sOrF is therefore taken before the file default below.
    if (o.printLevel == 0 && (o.runMode == 2 || sOrF)) o.printLevel = 1;
    if (!sOrF) o.toFile = 1;
    // An option whose own parse failed ("-xstart" without its number, a
    // "-File" that cannot be read) is no input name.
    const bool failedOption = at >= 0 && at < count &&
                              (is(args[at], "-xstart") || is(args[at], "-File") ||
                               std::strncmp(args[at], "-xstk", 5) == 0);
    if (at >= 0 && at == count - 1 && !failedOption) {
        o.inputName = ByteString(args[at], static_cast<unsigned>(std::strlen(args[at])));
        return count;
    }
    return at;
}

// Works on a local record and copies it to the shared instance only when the parse is complete;
// otherwise it prints the usage and exits.
void setOptions(int argc, char** argv) {
    ReaderOptions options;
    // The defaults go in before parsing, since -xmptr+, -xstg and -xrval+ clear them one by one:
    // 0x1C is 0x4 + 0x8 + 0x10.
    options.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
    const int count = argc - 1;
    const int result = count > 0 ? parseCommandLine(options, count, argv + 1) : -1;
    // A result equal to count is not enough, because a line of options alone gives that too, with
    // the input name still empty.
    if (count <= 0 || result != count || options.inputName.length() == 0) {
        usage(argv[0]);
        std::exit(kExitUsage);
    }
    ReaderOptions::instance() = options;
}

void usage(const char* p) {
    std::ostream& o = std::cout;
    auto opt = [&](const char* indent, const char* name, const char* text) {
        std::string n(name);
        if (n.size() < 8) n.resize(8, ' ');
        o << indent << n << text << std::endl;
    };
    o << std::endl << "usage:" << std::endl;
    o << " " << p << " [-s | -f] [-h] [-ap] [-t] [-x*] [-File parmfile] filename" << std::endl << std::endl;
    opt("  ", "-s", " print packet contents to stdout");
    opt("  ", "-f", " print packet contents to file (implied if -x not specified)");
    opt("  ", "-h", " Print packets as hex (implies -f)");
    opt("  ", "-ap", " print all of the part packets (implies -f)");
    o << "           (default is to print verified parts only)" << std::endl;
    opt("  ", "-as", " print all of the part source (implies -f)");
    opt("  ", "-t", " Print only a timing summary (implies -f)");
    opt("  ", "-x", " Test.  This may have subparms");
    opt("  ", "-File", " A file containing execute parameters");
    o << "  filename file to be interpreted" << std::endl;
    o << std::endl << "  Test subparameters" << std::endl;
    const char* in = "       ";
    o << "    Timing test control:" << std::endl;
    opt(in, "-xt-", " timeout testing disabled");
    opt(in, "-xstart", " Set the allowable time for engine to connect");
    o << "                (must be followed by a number - default 30 seconds)" << std::endl;
    o << "    Address control:" << std::endl;
    opt(in, "-xaddr-", " Code addresses not checked");
    o << "    Monitor test control:" << std::endl;
    opt(in, "-xmptr+", " monitored variable pointer values are checked");
    o << "                (values of pointers typically change between runs)" << std::endl;
    opt(in, "-xmval-", " all monitored variable value matching disabled");
    opt(in, "-xmall-", " monitored variable change packets not checked");
    o << "    Register test control:" << std::endl;
    opt(in, "-xrval+", " register value matching enabled");
    o << "                (values of registers typically change between runs)" << std::endl;
    o << "    Storage test control:" << std::endl;
    opt(in, "-xstg", " storage value matching enabled");
    o << "    Stack test control:" << std::endl;
    opt(in, "-xstk-", " all stack packets ignored");
    opt(in, "-xstk*", " Stack packet column * ignored");
    o << "    Part/module control (for moving a test case to another system):" << std::endl;
    opt(in, "-xpartd", " part change packets for non-debug parts are ignored");
    opt(in, "-xpart-", " all part change packets are ignored");
    opt(in, "-xmodule-", " module change packets are ignored");
    o << "    Console test control:" << std::endl;
    opt(in, "-xcon-", " Debugger run with local console");
    o << "                (no stdout or stderr console change packets)" << std::endl;
    o << "    Problem determination:" << std::endl;
    opt(in, "-xdbg", " Debug the engine (implies -xt- -xstart 9999999)");
    o << std::endl
      << "  Note that this version of " << p << " does not translate IDs in the" << std::endl
      << "  commands sent to the engine being tested.  This may result in test" << std::endl
      << "  failure for some engines.  It can be fixed if required." << std::endl;
    o << std::endl
      << "  A test (-x) starts the engine and sends it the recorded requests as they" << std::endl
      << "  stand: replay only logs from a trusted source." << std::endl
      << std::endl;
}

void testFailed(int code) {
    printBanner(std::cerr, "TEST FAILED");
    if (code != 0) std::exit(code);
}

// Prints records until readLogRecord returns null, then returns after the closing banner. An
// exception is reported on standard error and in the report, and only that path reaches testFailed
// at the end.
void dumpLog(int fd, std::ostream& out) {
    const int level = ReaderOptions::instance().printLevel;
    try {
        for (;;) {
            std::unique_ptr<Dplx_Rdr_Packet> packet(readLogRecord(fd));
            if (!packet) {
                printBanner(out, "END OF DUMP");
                return;
            }
            if (level == 2) Dplx_Rdr_String(*packet).print(out);
            // Declared after packet, so it is destroyed first; printers are built on a reference
            // to the packet.
            std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(*packet));
            if (level != 2) printer->print(out);
        }
    } catch (const StdException& e) {
        for (std::ostream* s : {static_cast<std::ostream*>(&std::cerr), &out})
            *s << "**** INTERNAL ERROR at line " << e.line() << " of " << (e.file() ? e.file() : "") << std::endl
               << (e.text() ? e.text() : "") << std::endl
               << std::endl;
    } catch (...) {
        printBanner(std::cerr, "INTERNAL ERROR");
        printBanner(out, "INTERNAL ERROR");
    }
    testFailed(kExitFailed);
}

// Cuts the name at the first dot after the last slash: logs.d/run.a.hex becomes logs.d/run.txt.
// When that equals the input's own name, as for run.txt, a second .txt is added, because the
// report file is truncated on opening and would wipe out the log.
std::string reportName(const std::string& opened) {
    const size_t slash = opened.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = opened.find('.', base);
    const std::string name = (dot == std::string::npos ? opened : opened.substr(0, dot)) + ".txt";
    return name == opened ? opened + ".txt" : name;
}

int pktviewMain(int argc, char** argv) {
    setOptions(argc, argv);
    ReaderOptions& o = ReaderOptions::instance();
    std::string opened(reinterpret_cast<const char*>(static_cast<const unsigned char*>(o.inputName)), o.inputName.length());
    // Close-on-exec: the engine started for a replay must not inherit it.
    int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::string hex = opened + ".hex";
        fd = ::open(hex.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::cerr << std::endl
                      << "Cannot find input file" << opened << " or " << hex << std::endl
                      << std::endl;
            printBanner(std::cerr, "FAILED");
            std::exit(kExitFailed);
        }
        // reportName must work on the name that was really opened, or its comparison with the
        // input's name would test the wrong one.
        opened = hex;
    }
    static ReportSink sink;  // the report outlives a watchdog's exit
    if (o.toStandardOutput != 0) sink.openStandardOutput();
    else sink.openFile(reportName(opened));
    // Run modes 0 and 1 both replay; they differ in the watchdog's limit. Either call leaves the
    // process on failure, so reaching the return means success.
    if (o.runMode == 2) dumpLog(fd, sink.stream());
    else runTest(fd, sink.stream());
    return 0;
}
