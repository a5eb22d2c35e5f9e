// DPLX_RemoteCommandLog: one line typed into the command log (code 44),
// parsed and run as a console command; most commands build and run ordinary
// protocol requests and answer in their place. Its static builders write
// engine actions as console text for the command-log echo.
#ifndef ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LOG_H
#define ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LOG_H

#include "engine/console/dplx_remote_command_line.h"
#include "engine/console/dplx_std_context.h"
#include "engine/requests/remote_execute.h"
#include "foundation/std_exception.h"

class DPLX_DU;
class DPLX_RemoteCommandBreakpoint;

class DPLX_RemoteCommandLog : public RemoteExecute {
public:
    static constexpr int kCode = 44;
    // Stop reason of a command that ran nothing in the debuggee.
    static constexpr unsigned short kWhyRemoteCall = 17;

    class CommandError : public StdException {
    public:
        // The syntax-error text with the caret under the first unread token.
        explicit CommandError(const DPLX_RemoteCommandLine& line);
        explicit CommandError(int messageNumber);
        // 247: the word is not a command.
        explicit CommandError(const EncodedString& word);
        explicit CommandError(const CUL_Message& message);
        // 252 for a named file and line, else the syntax error.
        CommandError(const DPLX_Std_Context& context, const DPLX_RemoteCommandLine& line);

    private:
        CommandError(const EncodedString& text, int);
        static EncodedString syntaxText(const DPLX_RemoteCommandLine& line);
    };

    DPLX_RemoteCommandLog(DPLX_Command_String& request, DPLX_Session& session);
    ~DPLX_RemoteCommandLog() override;

    RemoteExecute* executeCommand() override;
    void echoRequest(Command_Processor& processor) override;
    unsigned changeMask() override;
    void writeReplyBody(DPLX_Command_String& reply) override;
    void prepareReply() override;
    void setError(int messageNumber) override;
    void setMessage(int messageNumber) override;
    void setMessageInserts(int messageNumber, const List<const EncodedString*>& inserts) override;

    // The echo builders. Tokens are UTF-8 texts, each list ended by null;
    // a token is written after one blank, quoted when it holds any of
    // blank " ' \ * ? < > |.
    static EncodedString commandText(unsigned index, const char* token, ...);
    static void appendToken(EncodedString& line, const char* token);
    static void appendToken(EncodedString& line, const EncodedString& token);
    static void appendKeyword(EncodedString& line, unsigned index, const char* token, ...);
    static void appendKeywordNumber(EncodedString& line, unsigned index, unsigned number);
    static void appendContext(EncodedString& line, const Std_Context& context);
    static void appendContext(EncodedString& line, const DPLX_Std_Context& context);
    // The console form of one token (without the blank before it).
    static EncodedString consoleToken(const EncodedString& text);

    // The console thread number, shared by every console command; -1 reads
    // it (taking the current unit when none was chosen), any other id sets it.
    static unsigned* currentThread(DPLX_Session& session, int id);
    static void resetConsoleThread() { consoleThread_ = 0; }

    // A request written as the user interface would send it: its code, a
    // length word set when it is built, then the fields.
    struct Request {
        explicit Request(int code);
        DPLX_Command_String buffer;
    };
    // Finishes a written request (deferred items, length word) and builds
    // it through the processor; null when none was made.
    static DPLX_Command* buildRequest(DPLX_Command_String& request, Command_Processor& processor);
    // A decimal unsigned number, nothing after it.
    static bool readNumber(const EncodedString& text, unsigned& number);

    const DPLX_RemoteCommandLine& commandLine() const { return line_; }
    const CUL_Message& logMessage() const { return logMessage_; }
    int ran() const { return ran_; }

private:
    friend class DPLX_RemoteCommandLocation;

    void checkAllowed(int code, Command_Processor& processor);
    unsigned parseThread(unsigned fallback);
    int resolveContext(DPLX_Std_Context& context, int mode);
    // Runs one written request through the command processor; the built
    // command replaces any earlier one. Null when none was made.
    DPLX_Command* runRequest(DPLX_Command_String& request, Command_Processor& processor);
    // The built command replaces any earlier one.
    void keep(DPLX_Command* command);
    void takeModeAndCode();
    bool tokensLeft() const { return line_.next < line_.tokenCount(); }
    void putBack();
    void requireEnd();
    [[noreturn]] void syntaxError();
    [[noreturn]] void refuse();

    // The opening of every run-control command: a current process, and (but
    // for "cont") the console thread number restored when the handler fails.
    void runControl(void (DPLX_RemoteCommandLog::*handler)(Command_Processor&), Command_Processor& processor);
    void issueExecute(int executeCode, int stepMode, const DPLX_Std_Context* context, Command_Processor& processor);
    void processCont(Command_Processor& processor);
    void processGo(Command_Processor& processor);
    void processStep(Command_Processor& processor);
    void processException(Command_Processor& processor);
    void processFork(Command_Processor& processor);
    void processDetach(Command_Processor& processor);
    void processQuit(Command_Processor& processor);
    void processThread(Command_Processor& processor);
    void processEcho(Command_Processor& processor);
    void processHelp(Command_Processor& processor);
    void processInput(Command_Processor& processor);
    void processStop(Command_Processor& processor);
    void stopAt(Command_Processor& processor);
    void stopIn(Command_Processor& processor);
    void stopOn(Command_Processor& processor);
    void stopAction(int requestCode, Command_Processor& processor);
    // The thread clause, counts, condition and id of a typed breakpoint,
    // then its request.
    void breakpointTail(DPLX_RemoteCommandBreakpoint& breakpoint, bool condition, Command_Processor& processor);
    void processMonitor(Command_Processor& processor);
    void monitorAction(int requestCode, Command_Processor& processor);
    void monitorCreate(Command_Processor& processor);
    void processSet(Command_Processor& processor);
    void setRegister(Command_Processor& processor);
    void setExpression(Command_Processor& processor);
    EncodedString assignedValue();

    DPLX_RemoteCommandLine line_;
    DPLX_Command* built_ = nullptr;  // owned
    unsigned short why_ = kWhyRemoteCall;
    CUL_Message logMessage_;
    int ran_ = 0;

    static unsigned consoleThread_;
};

#endif
