// DPLX_RemoteCommandBreakpoint: the words of one typed breakpoint (the
// console's "stop" forms), read from the line and written as the location
// or event request the user interface would send.
#ifndef ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_BREAKPOINT_H
#define ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_BREAKPOINT_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class Command_Processor;
class DPLX_Command;
class DPLX_RemoteCommandLine;

class DPLX_RemoteCommandBreakpoint {
public:
    // Breakpoint types written.
    static constexpr unsigned short kLine = 0;
    static constexpr unsigned short kAddress = 1;
    static constexpr unsigned short kEntry = 2;
    static constexpr unsigned short kLoad = 5;
    static constexpr unsigned short kChangeAddress = 6;

    // kind 0: a location request (code 1); any other: an event request (35).
    explicit DPLX_RemoteCommandBreakpoint(int kind);

    // "from" N, "to" N, "every" N in any order; false when the counts do
    // not fit together.
    bool parseFrequency(DPLX_RemoteCommandLine& line);
    // "if" TEXT; false for "if" alone.
    bool parseCondition(DPLX_RemoteCommandLine& line);
    // "id" N; false when anything else is left.
    bool parseId(DPLX_RemoteCommandLine& line);
    // "size" N (byteCount -1 without it).
    bool parseSize(DPLX_RemoteCommandLine& line);
    // Writes the request and builds it; the built command or null.
    DPLX_Command* issue(Command_Processor& processor);
    // The request's code.
    int requestCode() const { return kind == 0 ? 1 : 35; }

    int kind;
    EncodedString expression;
    EncodedString condition;
    FileName fileName;
    FileName moduleName;
    FileName partName;
    Std_Context context;
    unsigned id = 0;
    int byteCount = 0;
    unsigned to = 0;
    unsigned from = 1;
    unsigned every = 1;
    unsigned threadId = 0;
    unsigned short type = 0;  // 0 line, 1 address, 2 entry, 5 load, 6 change address
};

#endif
