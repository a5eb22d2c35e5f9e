// ReaderOptions: the packet-log reader's process-wide option record, its
// report stream and the boxed banner that marks beginnings and ends.
#ifndef TOOLS_PKTVIEW_READER_OPTIONS_H
#define TOOLS_PKTVIEW_READER_OPTIONS_H

#include <fstream>
#include <ostream>
#include <string>

#include "foundation/byte_string.h"

struct ReaderOptions {
    // Bits of ignoreFlags: each set bit leaves one check out of the replay.
    enum IgnoreBit : unsigned {
        kMonitorValues = 0x1,       // -xmval-
        kMonitorChanges = 0x2,      // -xmall-
        kMonitorPointers = 0x4,     // default; -xmptr+ clears
        kStorageChanges = 0x8,      // default; -xstg clears
        kRegisterValues = 0x10,     // default; -xrval+ clears
        kRegisterChanges = 0x20,    // no option
        kLocalConsole = 0x40,       // -xcon-
        kStackChanges = 0x80,       // -xstk-
        kStackColumn1 = 0x100,      // -xstkN: 0x100 << (N - 1)
        kPartChanges = 0x20000,     // -xpart-
        kNonDebugParts = 0x40000,   // -xpartd
        kModuleChanges = 0x80000,   // -xmodule-
        kCodeAddresses = 0x100000,  // -xaddr-
    };
    static constexpr unsigned kDefaultIgnoreFlags = 0x1C;

    unsigned char printAllParts = 0;
    unsigned char printAllSource = 0;
    int printLevel = 0;  // 0 nothing, 1 decoded, 2 hex, 3 timing only
    int runMode = 2;     // 0 test, 1 engine debugging, 2 dump
    unsigned ignoreFlags = 0;
    int minimumTimeout = 1;  // -1: no time-outs
    int connectTime = 30;
    int toStandardOutput = 0;
    int toFile = 0;
    ByteString inputName;

    // Created on first use, never destroyed.
    static ReaderOptions& instance();
};

// The report: standard output or a file truncated on open. A file that
// cannot be opened leaves a failed stream and the report is lost.
class ReportSink {
public:
    ReportSink() = default;
    void openStandardOutput() { out_ = nullptr; }
    void openFile(const std::string& name);
    std::ostream& stream();

private:
    std::ofstream file_;
    std::ostream* out_ = nullptr;
};

// A line of 79 "*", the text centred between "****" edges, another line.
void printBanner(std::ostream& out, const char* text);

#endif
