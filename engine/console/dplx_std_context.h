// DPLX_Std_Context: a place in the debuggee as the console names it (a file
// and line with an optional module and part qualifier, or a code address),
// with its conversions to and from console text; DPLX_CommandLogQualifier and
// DPLX_CommandLogFunctionRef read and write the qualifier and a qualified
// function name.
#ifndef ENGINE_CONSOLE_DPLX_STD_CONTEXT_H
#define ENGINE_CONSOLE_DPLX_STD_CONTEXT_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/session/dplx_std_view.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class DPLX_Entry;
class DPLX_Part_Manager;
class DPLX_Process;
class DPLX_RemoteCommandLine;
class DPLX_Thread_Manager;

class DPLX_CommandLogQualifier {
public:
    DPLX_CommandLogQualifier() = default;
    // A name without a base component is taken as not given.
    DPLX_CommandLogQualifier(const FileName& module, const FileName& part);

    // "in" and one module[:part] token; 1 when read, else 0 with both
    // tokens put back and both names empty.
    int parse(DPLX_RemoteCommandLine& line);
    // " in NAMES" as console text; empty when neither name is given.
    EncodedString text() const;

    FileName moduleName;
    FileName partName;
};

class DPLX_CommandLogFunctionRef {
public:
    DPLX_CommandLogFunctionRef() = default;
    DPLX_CommandLogFunctionRef(const FileName& module, const FileName& part, const EncodedString& function);
    explicit DPLX_CommandLogFunctionRef(DPLX_Entry* entry);

    // The function as a console token and its qualifier; the names of an
    // entry's module and part are filled in first when not both given.
    EncodedString text();
    int parse(DPLX_RemoteCommandLine& line);

    DPLX_CommandLogQualifier qualifier;
    EncodedString functionName;
    DPLX_Entry* entry = nullptr;  // not owned
};

class DPLX_Std_Context {
public:
    static constexpr unsigned kResolved = 1;
    static constexpr unsigned kAddress = 2;
    static constexpr unsigned kModuleName = 4;
    static constexpr unsigned kPartName = 8;
    static constexpr unsigned kFileLine = 16;

    DPLX_Std_Context() = default;
    // A wire context; its names are looked up when it is flattened.
    explicit DPLX_Std_Context(const Std_Context& wire);
    // The named form; the empty context unless the line is not 0 and the
    // file name has a base component.
    DPLX_Std_Context(const FileName& module, const FileName& part, const FileName& file, int line);

    // The console text for the process (may be null).
    EncodedString flatten(DPLX_Process* process) const;
    // For the engine session's current process when made from a wire
    // context, else for none.
    EncodedString flatten() const;
    EncodedString flattenForOwner(DPLX_Thread_Manager* owner) const;

    // Reads a typed context from the line's tokens: 1 when the place was
    // found. Throws DPLX_RemoteCommandLog::CommandError (252) for a named
    // place that does not exist in a loaded module.
    int reconstruct(DPLX_RemoteCommandLine& line, DPLX_Part_Manager& parts, const Std_View* defaultView);
    // The FILE:LINE or ADDRESS token; 0 with the token put back when it is
    // neither.
    int parseFileLine(DPLX_RemoteCommandLine& line);

    void clear() { *this = DPLX_Std_Context(); }

    Std_Context context;
    DPLX_CommandLogQualifier qualifier;
    EncodedString addressText;
    FileName fileName;
    unsigned line = 0;
    unsigned flags = 0;

private:
    [[noreturn]] void notFound(DPLX_RemoteCommandLine& line);
};

#endif
