/*
 * Runs one typed console line and answers for the protocol command it may build. The constructor
 * reads the line, dispatches on its first word and turns a CommandError into a log message, so a
 * bad line still yields an object that can reply. Handlers share the token cursor in line_ and
 * leave their command in built_, to which the overridden methods then pass their work.
 * prepareReply settles the stop reason and writes the log lines; it has to come before
 * writeReplyBody, which takes built_ away and deletes it.
 */
#include "engine/console/dplx_remote_command_log.h"

#include <string>

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/protocol/command_definition.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/trace.h"

namespace {

constexpr const char* kErrorLocation = "DPLX_RemoteCommandLog::CommandError";
constexpr int kNotRecognized = 247;
constexpr int kSyntaxError = 249;
constexpr int kNotFound = 252;

constexpr wchar_t kDelimiters[] = L" \t\r\n";
constexpr wchar_t kComment = L'#';

const char* text8(const EncodedString& text) { return static_cast<const char*>(text); }

EncodedString messageText(int number, const EncodedString* insert = nullptr) {
    CUL_Message message(number);
    // The typed null pointer ends the list of inserts.
    if (insert != nullptr) message.set_inserts(insert, static_cast<const EncodedString*>(nullptr));
    return message.text();
}

// Leading and trailing blanks (U+0020 only) removed.
EncodedString stripBlanks(const EncodedString& text) {
    // Comparing bytes is enough, since in UTF-8 the value 0x20 never occurs inside a longer
    // character. A text of blanks alone ends with first equal to end and becomes empty.
    unsigned first = 0;
    unsigned end = text.length();
    const char* p = text;
    while (first < end && p[first] == ' ') ++first;
    while (end > first && p[end - 1] == ' ') --end;
    return EncodedString(std::string(p + first, end - first).c_str(), EncodedString::kUTF8);
}

}  // namespace

unsigned DPLX_RemoteCommandLog::consoleThread_ = 0;

// ---- CommandError ----

EncodedString DPLX_RemoteCommandLog::CommandError::syntaxText(const DPLX_RemoteCommandLine& line) {
    EncodedString out = messageText(kSyntaxError);
    out += EncodedString("\n", EncodedString::kUTF8);
    out += line.text;
    out += EncodedString("\n", EncodedString::kUTF8);
    // Covers the tokens already read and the separator after them. For "stop foo" with one token
    // read this is "stop ", so five dots are written and the caret stands under the f.
    const EncodedString consumed = line.join(0, static_cast<int>(line.next) - 1);
    // Counted after decoding, because a letter of several UTF-8 bytes would otherwise push the
    // caret too far right.
    const unsigned characters = CharString().loadFrom(consumed, EncodedString::kUTF8).length();
    out += EncodedString(CharString(L'.', static_cast<int>(characters)));
    out += EncodedString("^", EncodedString::kUTF8);
    return out;
}

// The unnamed int only tells this constructor, which takes finished text, from the public one that
// takes an unknown word.
DPLX_RemoteCommandLog::CommandError::CommandError(const EncodedString& text, int)
    : StdException(kErrorLocation, 0, text8(text)) {}

DPLX_RemoteCommandLog::CommandError::CommandError(const DPLX_RemoteCommandLine& line)
    : CommandError(syntaxText(line), 0) {}

DPLX_RemoteCommandLog::CommandError::CommandError(int messageNumber) : CommandError(messageText(messageNumber), 0) {}

DPLX_RemoteCommandLog::CommandError::CommandError(const EncodedString& word)
    : CommandError(messageText(kNotRecognized, &word), 0) {}

DPLX_RemoteCommandLog::CommandError::CommandError(const CUL_Message& message) : CommandError(message.text(), 0) {}

namespace {

EncodedString contextErrorText(const DPLX_Std_Context& context) {
    CUL_Message message(kNotFound);
    const EncodedString module = context.qualifier.moduleName.text();
    const EncodedString part = context.qualifier.partName.text();
    const EncodedString file = context.fileName.text();
    const EncodedString number = EncodedString::number(context.line);
    message.set_inserts(&module, &part, &file, &number, static_cast<const EncodedString*>(nullptr));
    return message.text();
}

}  // namespace

DPLX_RemoteCommandLog::CommandError::CommandError(const DPLX_Std_Context& context, const DPLX_RemoteCommandLine& line)
    : CommandError((context.flags & DPLX_Std_Context::kFileLine) != 0 ? contextErrorText(context) : syntaxText(line),
                   0) {}

// ---- the command ----

DPLX_RemoteCommandLog::DPLX_RemoteCommandLog(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExecute(request.command_type(), s, kSynchronous) {
    why_ = kWhyRemoteCall;
    request.skip_header();
    // This integer is read only to move on to the string behind it; the fields have to be read in
    // the order they were written.
    request.read_integer();
    const EncodedString typed = request.read_std_string(DPLX_Command_StringRO::kLength32);
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Command string = \"%ls\"",
              static_cast<const wchar_t*>(CharString().loadFrom(typed, EncodedString::kUTF8)));
    Command_Processor& processor = session.commandProcessor();
    line_.parse(stripBlanks(typed), kDelimiters, kComment);
    try {
        const EncodedString word = line_.nextToken();
        // An empty line, or one holding only a comment, leaves ran_ at 0 and nothing built, so it
        // is not echoed.
        if (word.length() == 0) return;
        // The case numbers below are the indexes this lookup returns, so the two must change
        // together.
        const unsigned index = DPLX_CommandLogKeywords::instance()->lookup(word, 1);
        logMessage_ = CUL_Message();
        switch (index) {
        case 0: runControl(&DPLX_RemoteCommandLog::processCont, processor); break;
        case 1: processDetach(processor); break;
        case 2: processEcho(processor); break;
        case 3: runControl(&DPLX_RemoteCommandLog::processException, processor); break;
        case 4: runControl(&DPLX_RemoteCommandLog::processFork, processor); break;
        case 5: runControl(&DPLX_RemoteCommandLog::processGo, processor); break;
        case 6: processHelp(processor); break;
        case 7: processInput(processor); break;
        case 8: processMonitor(processor); break;
        case 9: processQuit(processor); break;
        case 10: processSet(processor); break;
        case 11: runControl(&DPLX_RemoteCommandLog::processStep, processor); break;
        case 12: processStop(processor); break;
        case 13: processThread(processor); break;
        default: throw CommandError(word);
        }
        // Reached only when the handler did not throw; echoRequest relies on it.
        ran_ = 1;
        // writeReplyBody chooses its form by mode, so the built command's mode has to be taken
        // over.
        if (built_ != nullptr) mode = built_->mode;
    } catch (const CommandError& error) {
        // A message that a handler has already set is kept in preference to the error's own text.
        if (logMessage_.isBlank()) logMessage_ = CUL_Message(EncodedString(error.text(), EncodedString::kUTF8));
    }
}

// Covers a command whose reply body was never written; writeReplyBody clears the pointer when it
// takes the command, so it is not deleted twice.
DPLX_RemoteCommandLog::~DPLX_RemoteCommandLog() { delete built_; }

RemoteExecute* DPLX_RemoteCommandLog::executeCommand() {
    return built_ != nullptr ? built_->executeCommand() : nullptr;
}

void DPLX_RemoteCommandLog::echoRequest(Command_Processor& processor) {
    if (returnCode == 0 && ran_ == 1) processor.addLogLine(line_.text, 5, 1);
}

unsigned DPLX_RemoteCommandLog::changeMask() {
    return built_ != nullptr ? built_->changeMask() : DPLX_Command::changeMask();
}

void DPLX_RemoteCommandLog::setError(int messageNumber) {
    // An error goes to the built command and to this one too, whereas the message setters below
    // address the built command and copy its reply message back.
    if (built_ != nullptr) built_->setError(messageNumber);
    DPLX_Command::setError(messageNumber);
}

void DPLX_RemoteCommandLog::setMessage(int messageNumber) {
    if (built_ == nullptr) {
        DPLX_Command::setMessage(messageNumber);
        return;
    }
    built_->setMessage(messageNumber);
    replyMessage = built_->replyMessage;
}

void DPLX_RemoteCommandLog::setMessageInserts(int messageNumber, const List<const EncodedString*>& inserts) {
    if (built_ == nullptr) {
        DPLX_Command::setMessageInserts(messageNumber, inserts);
        return;
    }
    built_->setMessageInserts(messageNumber, inserts);
    replyMessage = built_->replyMessage;
}

void DPLX_RemoteCommandLog::prepareReply() {
    Command_Processor& processor = session.commandProcessor();
    if (built_ != nullptr) {
        // Comes first, before the stop reason and reply message are read from the built command.
        built_->prepareReply();
        // Only a default: a stop reason found below replaces it.
        if (built_->code == 25 || built_->code == 47) why_ = kWhyDone;
        if (RemoteExecute* execute = built_->executeCommand()) {
            const unsigned short why = execute->stopReason();
            // Reasons 5, 6, 15 and 16 are told as a log message and the reply then carries
            // kWhyNone; for example, 15 logs message 257. Other reasons pass through unchanged.
            if (why == 5 || why == 6) {
                const EncodedString name = execute->exceptionMessage().text();
                logMessage_ = CUL_Message(259);
                logMessage_.set_inserts(&name, static_cast<const EncodedString*>(nullptr));
                why_ = kWhyNone;
            } else if (why == 15) {
                logMessage_ = CUL_Message(257);
                why_ = kWhyNone;
            } else if (why == 16) {
                logMessage_ = CUL_Message(258);
                why_ = kWhyNone;
            } else {
                why_ = why;
            }
        }
        processor.addLogLine(built_->replyMessage.text(), 1, 1);
    }
    // Runs with or without a built command; for a line that failed this is where the error text
    // reaches the log.
    processor.addLogLine(logMessage_.text(), 1, 1);
}

void DPLX_RemoteCommandLog::writeReplyBody(DPLX_Command_String& reply) {
    // Ownership moves to the local pointer, and the delete waits until the end because the
    // exception message and the hits are read from the command.
    DPLX_Command* built = built_;
    built_ = nullptr;
    DPLX_Process* process = session.process();
    DPLX_DU* unit = process != nullptr ? process->threadManager().currentDU() : nullptr;
    reply.write_integer(unit != nullptr ? static_cast<unsigned>(unit->id()) : 0u);
    RemoteExecute* execute = built != nullptr ? built->executeCommand() : nullptr;
    // Only an asynchronous command that succeeded has details to report. The other branch writes
    // zeros for the text and the hit count, so the reader finds the same fields either way.
    if (mode == kAsynchronous && returnCode == 0 && execute != nullptr) {
        reply.write_short(why_);
        reply.write_deferred_string(execute->exceptionMessage(), DPLX_Command_StringRO::kLength16);
        const List<BreakpointHit>& hits = execute->breakpointsHit();
        reply.write_integer(hits.count());
        for (const BreakpointHit& hit : hits) {
            reply.write_integer(static_cast<unsigned>(hit.id));
            reply.write_char(hit.type & 0xFF);
            // Together with the type byte the fill takes four bytes, so every hit has the same
            // size.
            reply.write_fill(0, 3);
        }
    } else {
        reply.write_short(why_);
        reply.write_integer(0);
        reply.write_integer(0);
    }
    delete built;
}

// ---- what the handlers share ----

unsigned* DPLX_RemoteCommandLog::currentThread(DPLX_Session& s, int id) {
    // Zero stands for no choice yet, so passing 0 as id makes the next read take the current unit
    // again. Without a process or current unit the number stays 0. The returned pointer leads to
    // the static itself, so writing through it changes the number for every console command.
    if (id != -1) {
        consoleThread_ = static_cast<unsigned>(id);
    } else if (consoleThread_ == 0 && s.process() != nullptr) {
        if (DPLX_DU* unit = s.process()->threadManager().currentDU()) consoleThread_ = static_cast<unsigned>(unit->id());
    }
    return &consoleThread_;
}

// Refused exactly where the command processor would refuse the request.
void DPLX_RemoteCommandLog::checkAllowed(int requestCode, Command_Processor& processor) {
    const unsigned c = static_cast<unsigned>(requestCode);
    if (!processor.isAllowed(c)) refuse();
    const DPLX_Command::DefineRequestBase& definition = processor.definition(c);
    // A pending command blocks only requests that are asynchronous and exist at this protocol
    // level; others may still run beside it.
    if (processor.pendingCommand() != nullptr && definition.mode == kAsynchronous &&
        definition.existsAtLevel(protocolLevel))
        refuse();
}

void DPLX_RemoteCommandLog::putBack() {
    // The test keeps the unsigned cursor from wrapping below zero.
    if (line_.next > 0) --line_.next;
}

void DPLX_RemoteCommandLog::requireEnd() {
    // The extra token is still unread, so the caret of the message points at it.
    if (tokensLeft()) syntaxError();
}

void DPLX_RemoteCommandLog::syntaxError() {
    line_.consumed = line_.join(0, static_cast<int>(line_.next) - 1);
    throw CommandError(line_);
}

void DPLX_RemoteCommandLog::refuse() { throw CommandError(256); }

unsigned DPLX_RemoteCommandLog::parseThread(unsigned fallback) {
    if (!tokensLeft()) return fallback;
    const EncodedString word = line_.nextToken();
    // A word with nothing after it cannot open a thread clause, even if it is the keyword.
    if (!tokensLeft() || DPLX_CommandLogKeywords::instance()->lookup(word, 13) == DPLX_CommandLogKeywords::kNotFound) {
        putBack();
        return fallback;
    }
    unsigned number = 0;
    if (!readNumber(line_.nextToken(), number)) {
        // Two steps back undo both the number and the keyword. With the keyword at index 1 the
        // cursor goes from 3 to 1, and the caller sees the words as if they had not been read.
        putBack();
        putBack();
        return fallback;
    }
    return number;
}

// The mode decides what counts as a place. Mode 0 takes any context with a flag set; 1 and 2 want
// an address or a complete module, part and file line; 3 succeeds only when no place is found,
// returning 0. Mode 2 also offers the console thread's position as a default.
int DPLX_RemoteCommandLog::resolveContext(DPLX_Std_Context& context, int contextMode) {
    DPLX_Process* process = session.process();
    if (process == nullptr) refuse();
    // Declared outside the block below because fallback may point at it until reconstruct has run.
    Std_View defaultView;
    const Std_View* fallback = nullptr;
    if (contextMode == 2) {
        if (DPLX_DU* unit = process->threadManager().duById(static_cast<int>(consoleThread_))) {
            defaultView = unit->currentContext(1);
            fallback = &defaultView;
        }
    }
    const int result = context.reconstruct(line_, process->partManager(), fallback);
    if (result == 0 && context.flags == 0) {
        if (contextMode == 3) return 0;
        syntaxError();
    }
    if (context.flags == 0) syntaxError();
    if (contextMode == 0) return result;
    if (contextMode == 1 || contextMode == 2) {
        constexpr unsigned kNamed = DPLX_Std_Context::kModuleName | DPLX_Std_Context::kPartName | DPLX_Std_Context::kFileLine;
        // All three name bits are needed, so a file and line without a module fails here.
        if ((context.flags & DPLX_Std_Context::kAddress) != 0 || (context.flags & kNamed) == kNamed) return result;
        // With a file and line the error names the place that was not found; with a module alone
        // it is the syntax error with the caret.
        throw CommandError(context, line_);
    }
    syntaxError();
}

namespace {
constexpr unsigned kRequestRoom = 1024;
}  // namespace

DPLX_RemoteCommandLog::Request::Request(int requestCode) : buffer(DPLX_Command_StringRO::REQUEST, kRequestRoom) {
    buffer.write_integer(static_cast<unsigned>(requestCode));
    buffer.write_integer(0);
}

DPLX_Command* DPLX_RemoteCommandLog::buildRequest(DPLX_Command_String& request, Command_Processor& processor) {
    // The deferred items go in first so that the length counts them. The index is then set back to
    // the start for the processor to read from, so nothing more should be written to the request
    // afterwards.
    request.write_deferred_items();
    request.write_length_word(request.length());
    request._buffer_index = 0;
    return processor.buildCommand(request);
}

bool DPLX_RemoteCommandLog::readNumber(const EncodedString& text, unsigned& number) {
    // Reading past the last token gives an empty text, so a missing number fails here as well.
    return text.length() != 0 && CharString().loadFrom(text, EncodedString::kUTF8).asValue(number);
}

DPLX_Command* DPLX_RemoteCommandLog::runRequest(DPLX_Command_String& request, Command_Processor& processor) {
    delete built_;
    // If building throws, built_ must not be left pointing at the deleted command, since the reply
    // methods and the destructor still use it.
    built_ = nullptr;
    built_ = buildRequest(request, processor);
    return built_;
}

void DPLX_RemoteCommandLog::keep(DPLX_Command* command) {
    // The old command goes first, so the one already held must not be passed in; null simply
    // leaves nothing built.
    delete built_;
    built_ = command;
}

// Needs a built command, so a caller has to rule out null from runRequest first. Copying
// returnCode lets a failure of the built command suppress the echo and the detailed reply.
void DPLX_RemoteCommandLog::takeModeAndCode() {
    mode = built_->mode;
    returnCode = built_->returnCode;
}

