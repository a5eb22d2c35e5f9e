// The packet-log reader's entry: command line and parameter files, the
// input and report names, the dump loop and the failure ending.
#ifndef TOOLS_PKTVIEW_PKTVIEW_H
#define TOOLS_PKTVIEW_PKTVIEW_H

#include <ostream>
#include <string>

#include "tools/pktview/reader_options.h"

// Exit codes.
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 10;

int pktviewMain(int argc, char** argv);
void setOptions(int argc, char** argv);
int parseCommandLine(ReaderOptions& options, int count, char** arguments);
int parseArguments(ReaderOptions& options, int count, char** arguments);
int readParameterFile(ReaderOptions& options, const char* path);
void usage(const char* programName);
void dumpLog(int fd, std::ostream& out);
// The "TEST FAILED" banner on standard error; exits with code unless 0.
void testFailed(int code);
// The report's name for the input file that was opened.
std::string reportName(const std::string& opened);

#endif
