// The console's echo, help and input commands.
#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"
#include "foundation/trace.h"

namespace {

// Carries out three console commands: echo keeps its state as a stack of bits in the processor,
// help prints usage lines from the tables below, and input passes the rest of the line to the
// debugged process. The handlers read their words from line_ and report back through log lines or
// logMessage_. Echo and help work without a process, while input needs one and sends a request.
// The code counts on syntaxError and refuse not returning, since the lines after them assume the
// check has passed.
constexpr unsigned kNone = DPLX_CommandLogKeywords::kNotFound;
constexpr int kProgramInputCode = 67;
// Larger than any token count, so join runs through to the last token.
constexpr int kRestOfLine = 0x7FFFFFFF;

// Help lines of one command word, null-terminated, and whether the THREAD
// and CONTEXT lines follow.
struct HelpText {
    // The array must end in a null pointer, as helpLines has no other way to find its end.
    const char* const* lines;
    bool thread;
    bool context;
};

const char* const kContHelp[] = {" cont [ [ to ] CONTEXT ]", nullptr};
const char* const kDetachHelp[] = {" detach", nullptr};
const char* const kEchoHelp[] = {" echo [ on | off | pop ]", nullptr};
const char* const kExceptionHelp[] = {" exception stop exceptionName", " exception nostop exceptionName",
                                      " exception go", " exception step", " exception ignore", nullptr};
const char* const kForkHelp[] = {" fork follow parent", " fork follow child", " fork follow both", " fork ask",
                                 " fork parent", " fork child", " fork both", nullptr};
const char* const kGoHelp[] = {" go [ to ] [ THREAD] CONTEXT", nullptr};
const char* const kMonitorHelp[] = {" monitor expression  [ delete | enable | disable ] [ THREAD ] [ at CONTEXT ]",
                                    " monitor delete all", nullptr};
const char* const kSetHelp[] = {
    " set register [THREAD] regName to rvalueExpression [ THREAD ] [ at CONTEXT ]",
    " set lvalueExpression [ THREAD ] [ at CONTEXT ] to rvalueExpression [ THREAD ] [ at CONTEXT ]", nullptr};
const char* const kStepHelp[] = {" step [THREAD] over [machine]", " step [THREAD] into [machine]",
                                 " step [THREAD] [debug]", " step [THREAD] return", " step deep | shallow", nullptr};
const char* const kStopHelp[] = {" stop at CONTEXT [THREAD] [COUNT] [if TFexpression] [id nn]",
                                 " stop in moduleName partName functionName [THREAD] [COUNT] [if TFexpression] [id nn]",
                                 " stop on load moduleName [THREAD] [COUNT] [id nn]",
                                 " stop on change addrExpression [THREAD] [COUNT] [size nn] [id nn]",
                                 " stop delete all | nn",
                                 " stop disable all | nn",
                                 " stop enable all | nn",
                                 " COUNT is [ from nn ] [ to nn ] [every nn ]",
                                 nullptr};
const char* const kThreadHelp[] = {" thread duNumber", " thread query", " thread freeze [duNumber]",
                                   " thread thaw [duNumber]", nullptr};
const char* const kThreadLine = " THREAD is [ thread nn ]";
const char* const kContextLines[] = {" CONTEXT is either of the following:",
                                     "   [ moduleName partName sourceName lineNumber ]", "   [ hexadecimalAddress ]",
                                     nullptr};

// By command word index 0 to 13; null lines give the command list.
const HelpText kHelp[] = {
    {kContHelp, false, true},      {kDetachHelp, false, false}, {kEchoHelp, false, false},
    {kExceptionHelp, false, false}, {kForkHelp, false, false},  {kGoHelp, true, true},
    {nullptr, false, false},        {nullptr, false, false},    {kMonitorHelp, true, true},
    {nullptr, false, false},        {kSetHelp, true, true},     {kStepHelp, true, false},
    {kStopHelp, true, true},        {kThreadHelp, false, false},
};

void helpLine(Command_Processor& processor, const char* text) {
    processor.addLogLine(EncodedString(text, EncodedString::kUTF8), 1, 1);
}

void helpLines(Command_Processor& processor, const char* const* lines) {
    for (const char* const* l = lines; *l != nullptr; ++l) helpLine(processor, *l);
}

}  // namespace

void DPLX_RemoteCommandLog::processEcho(Command_Processor& processor) {
    if (!tokensLeft()) {
        // A bare echo works like echo on: the older states move up one bit and bit 0, the current
        // state, becomes 1.
        processor.echoStack = (processor.echoStack << 1) | 1u;
        return;
    }
    const EncodedString word = line_.nextToken();
    if (tokensLeft()) syntaxError();
    const unsigned index = DPLX_CommandLogKeywords::instance()->lookup(word, 10);
    if (index == 54 || index == 56) {
        const int value = index == 54 ? 1 : 0;
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "To value %d", value);
        // Bit 0 is the current state and the older ones stay above it: from binary 1, echo off
        // gives 10, and echo on after that gives 101.
        processor.echoStack = (processor.echoStack << 1) | static_cast<unsigned>(value);
    } else if (index == 55) {
        // Dropping bit 0 brings back the state before the last push: binary 10 becomes 1 and the
        // message says echo on.
        processor.echoStack >>= 1;
        logMessage_ = CUL_Message(EncodedString((processor.echoStack & 1) != 0 ? "echo on" : "echo off",
                                                EncodedString::kUTF8));
    } else {
        // Gives the word back before the error, so that line_ stands at the word that was not
        // understood.
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::processHelp(Command_Processor& processor) {
    const DPLX_CommandLogKeywords* table = DPLX_CommandLogKeywords::instance();
    const unsigned index = tokensLeft() ? table->lookup(line_.nextToken(), 1) : kNone;
    // Bare help, an unknown word and a word without lines of its own, such as index 6, all end in
    // the command list. The kNone test has to come first, because kHelp is indexed directly; for
    // the same reason a word added to range 1 needs its own entry in kHelp.
    if (index == kNone || kHelp[index].lines == nullptr) {
        helpLine(processor, " Commands:");
        const DPLX_CommandLogKeywords::Range& commands = table->ranges[1];
        // The last index is itself a command, so the loop includes it.
        for (unsigned i = commands.first; i <= commands.last; ++i) {
            EncodedString text("   ", EncodedString::kUTF8);
            text += EncodedString(table->keywords[i], EncodedString::kUTF8);
            processor.addLogLine(text, 1, 1);
        }
        return;
    }
    const HelpText& help = kHelp[index];
    helpLines(processor, help.lines);
    // For go, index 5, this makes five lines in all: one usage line, the THREAD line and the three
    // CONTEXT lines.
    if (help.thread) helpLine(processor, kThreadLine);
    if (help.context) helpLines(processor, kContextLines);
}

void DPLX_RemoteCommandLog::processInput(Command_Processor& processor) {
    if (session.process() == nullptr) refuse();
    // Input is free text, so the tokens from next onward are joined again instead of being parsed
    // one by one. That is also why no check for stray words follows.
    line_.rest = line_.join(static_cast<int>(line_.next), kRestOfLine);
    EncodedString text = line_.rest;
    // Only the copy gets the newline; the request and the log line below both carry it.
    text += EncodedString("\n", EncodedString::kUTF8);
    DPLX_Command_String request(DPLX_Command_StringRO::REQUEST, text.length() + 100);
    request.write_integer(kProgramInputCode);
    request.write_integer(0);
    request.write_integer(0);
    request.write_deferred_string(text, DPLX_Command_StringRO::kLength32);
    if (runRequest(request, processor) == nullptr) refuse();
    takeModeAndCode();
    // Logged last, so input that was refused leaves no line in the log.
    processor.addLogLine(text, 4, 0);
}
