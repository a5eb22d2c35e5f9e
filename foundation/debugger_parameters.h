// DebuggerParameters: a program's parsed command line (its own path, the
// debugger options, the debuggee's name and arguments), one per process.
#ifndef FOUNDATION_DEBUGGER_PARAMETERS_H
#define FOUNDATION_DEBUGGER_PARAMETERS_H

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"

// A null-terminated array of owned option texts.
class DebuggerArgList {
public:
    DebuggerArgList();
    DebuggerArgList(const DebuggerArgList&) = delete;
    DebuggerArgList& operator=(const DebuggerArgList&) = delete;
    ~DebuggerArgList();

    void addArg(const EncodedString& arg);
    void addArg(const CharString& arg);
    // The value of the last entry stored as name=value; "1" when the last
    // entry of that name is the bare name; empty when there is none.
    EncodedString valueByName(const EncodedString& name) const;

    unsigned count() const { return count_; }
    const CharString& operator[](unsigned index) const { return *args_[index]; }
    // The entries followed by a null pointer.
    CharString* const* args() const { return args_; }

private:
    CharString** args_;
    unsigned count_;
};

class DebuggerParameters {
public:
    // One entry of the option table: the name, the shortest abbreviation
    // and "=" for an option with a value (null for a flag).
    struct ParmTest {
        const wchar_t* name;
        unsigned minimum;
        const wchar_t* separator;
    };

    // Option names, as the table stores them.
    static const wchar_t* const kOptionsEnd;    // --
    static const wchar_t* const kDaemon;        // -qdaemon
    static const wchar_t* const kQuiet;         // -qquiet
    static const wchar_t* const kQuestion;      // -?
    static const wchar_t* const kHelp;          // -help
    static const wchar_t* const kSession;       // -qsession
    static const wchar_t* const kAddress;       // -qaddress
    static const wchar_t* const kConnect;       // -qconnect
    static const wchar_t* const kDisplay;       // -qdisplay
    static const wchar_t* const kHost;          // -qhost
    static const wchar_t* const kPort;          // -qport
    static const wchar_t* const kProtocol;      // -qprotocol
    static const wchar_t* const kTitle;         // -qtitle
    static const wchar_t* const kUiAddress;     // -quiaddress
    static const wchar_t* const kUiPort;        // -quiport
    static const wchar_t* const kEngineHost;    // -qenginehost
    static const wchar_t* const kStartupKey;    // -startupKey
    static const wchar_t* const kRunTo;         // -qrunTo
    static const wchar_t* const kConsole;       // -qconsole
    static const wchar_t* const kDplxLevel;     // -qdplxlevel
    static const wchar_t* const kTrace;         // -qtrace

    static const ParmTest _parmTest[];
    static DebuggerParameters* _instance;

    // The process's parameters; the first call parses argc and argv, later
    // calls ignore them.
    static DebuggerParameters* instance(int argc, char** argv);

    DebuggerParameters();
    DebuggerParameters(const DebuggerParameters&) = delete;
    DebuggerParameters& operator=(const DebuggerParameters&) = delete;
    virtual ~DebuggerParameters();

    // One argument and the one after it (empty when none); 2 when the
    // following argument was used too, else 1.
    int addDebuggerArg(const CharString& arg, const CharString& next);
    bool isDebuggerArg(const CharString& arg) const;
    static CharString unquote(const CharString& arg);

    EncodedString valueByName(const EncodedString& name) const;
    EncodedString valueByName(const char* name) const;

    // The listing for the trace; secret option values are masked.
    EncodedString dump() const;
    // An option as it may appear in a trace line: the value of -startupKey
    // is replaced by asterisks.
    static CharString traceForm(const CharString& option);

    const EncodedString& debuggerName() const { return debuggerName_; }
    const DebuggerArgList& debuggerArgs() const { return debuggerArgs_; }
    const DebuggerArgList& plusArgs() const { return plusArgs_; }
    const DebuggerArgList& remoteArgs() const { return remoteArgs_; }
    const EncodedString& debuggeeName() const { return debuggeeName_; }
    const EncodedString& debuggeeArgs() const { return debuggeeArgs_; }
    bool quiet() const { return quiet_; }
    bool helpRequested() const { return helpRequested_; }
    bool daemonMode() const { return daemonMode_; }
    bool attachRequested() const { return attachRequested_; }
    bool addressGiven() const { return addressGiven_; }
    bool startupKeyGiven() const { return startupKeyGiven_; }

protected:
    // Steps of addDebuggerArg after the debugger name is known.
    int addOption(const CharString& arg, const CharString& next);
    void addAttach(const CharString& text);
    void appendDebuggeeArg(const CharString& arg);

    EncodedString debuggerName_;
    DebuggerArgList debuggerArgs_;
    DebuggerArgList plusArgs_;
    DebuggerArgList remoteArgs_;
    EncodedString debuggeeName_;
    EncodedString debuggeeArgs_;
    unsigned quiet_ : 1;
    unsigned helpRequested_ : 1;
    unsigned daemonMode_ : 1;
    unsigned optionsEnded_ : 1;
    unsigned attachRequested_ : 1;
    unsigned addressGiven_ : 1;
    unsigned startupKeyGiven_ : 1;
};

// The Linux parameters: parses the argument vector of main.
class UNIXDebuggerParameters : public DebuggerParameters {
public:
    UNIXDebuggerParameters(int argc, char** argv);
    ~UNIXDebuggerParameters() override;

    // The program's absolute, link-free path from argv[0].
    void setDebuggerName(const EncodedString& path);
};

// Matches arg against an option name abbreviated to at least minimum
// characters; for name<sep>value arg becomes the value. 1 on a match.
int checkParameter(CharString& arg, const CharString& name, unsigned int minimum, int exact,
                   const wchar_t* separators);
int checkParameter(CharString& arg, const wchar_t* name, unsigned int minimum, int exact,
                   const wchar_t* separators);

#endif
