/*
 * Carries out the engine-level requests through the session. Each constructor does the request's
 * work at once, and the overridden hooks later produce the log line, clean up before the reply or
 * write its body from the members the constructor left. The two requests that end the debuggee
 * therefore save its process pointer first, for use when the reply is prepared.
 */
#include "engine/requests/engine_requests.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"
#include "foundation/event_dispatcher.h"

namespace {

constexpr unsigned kFirstEntryOffset = 36;
constexpr int kNotAvailable = 3;

}  // namespace

void purgeDebuggeeEvents(const void* program) {
    if (program == nullptr) return;
    // The cast yields null both for a missing dispatcher and for one of another type, so one test
    // covers both and nothing is purged.
    auto* dispatcher = dynamic_cast<CUL_EventDispatcher*>(CUL_StandardDispatcher::instance());
    if (dispatcher != nullptr) dispatcher->purge(const_cast<void*>(program));
}

RemoteTerminateDebugEngine::RemoteTerminateDebugEngine(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous), endingProgram(s.process()) {
    // The request is its header alone; any other shape is a bad buffer and
    // ends nothing.
    request.skip_header();
    const unsigned lengthWord = static_cast<unsigned>(request.read_integer(4));
    if (lengthWord != DPLX_Command_StringRO::kRequestHeaderSize || request.length() != lengthWord)
        request.throw_bad_buffer(static_cast<int>(lengthWord), 0, __PRETTY_FUNCTION__, __LINE__);
    // Comes after the shape check, because ending the debuggee cannot be undone. The initializer
    // list has already saved the process pointer.
    session.terminateForShutdown();
}

void RemoteTerminateDebugEngine::prepareReply() {
    purgeDebuggeeEvents(endingProgram);
    session.commandProcessor().resetChangePackets();
}

// The pointer is read in the initializer list, before the body ends the program; read later, it
// could no longer identify the events to purge.
RemoteTerminatePgm::RemoteTerminatePgm(DPLX_Command_String&, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous), endingProgram(s.process()) {
    session.terminateProgram();
}

void RemoteTerminatePgm::echoRequest(Command_Processor& processor) {
    constexpr unsigned kQuit = 9;
    // The null operand leaves the keyword alone on the logged line.
    processor.addLogLine(DPLX_RemoteCommandLog::commandText(kQuit, static_cast<const char*>(nullptr)), 5, 1);
}

void RemoteTerminatePgm::prepareReply() {
    session.commandProcessor().resetChangePackets();
    purgeDebuggeeEvents(endingProgram);
}

RemoteGetStatusInfo::RemoteGetStatusInfo(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous), kind(0) {
    // Skips the code and length words. The kind read here is sent back unchanged in the reply.
    request._buffer_index = 8;
    kind = request.read_short();
    // The Linux debuggee process has no status text.
}

void RemoteGetStatusInfo::writeReplyBody(DPLX_Command_String& reply) {
    unsigned lines = 0;
    // EncodedString counts characters from 1, hence the inclusive bound. The result is the number
    // of newlines, so "a\nb" would give 1; the text the constructor leaves is empty and gives 0.
    for (unsigned i = 1; i <= text.length(); ++i) {
        if (text[i] == '\n') ++lines;
    }
    reply.write_short(kind);
    reply.write_integer(lines);
    reply.write_deferred_string(text, DPLX_Command_StringRO::kLength16);
}

RemoteGlobalList::RemoteGlobalList(DPLX_Command_String&, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    if (!session.globalVariables(variables)) {
        returnCode = ExecRc_Error;
        setMessage(kNotAvailable);
        session.setState(1);
    }
}

void RemoteGlobalList::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(static_cast<unsigned>(variables.size()));
    reply.write_integer(kFirstEntryOffset);
    reply.write_integer(0);
    // The names are deferred, so their characters follow after the entries and do not break up the
    // list.
    for (const DPLX_Global_Variable& v : variables) {
        reply.write_integer(0);
        reply.write_deferred_string(v.name, DPLX_Command_StringRO::kLength16);
        reply.write_deferred_string(v.qualifiedName, DPLX_Command_StringRO::kLength16);
    }
}

RemoteHalt::RemoteHalt(DPLX_Command_String&, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    // The stop answers the pending run; the result does not matter here.
    session.stopForCommand();
}

RemoteAsynchronousChange::RemoteAsynchronousChange(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned mask = static_cast<unsigned>(request.read_integer());
    request.read_integer();
    Command_Processor& processor = session.commandProcessor();
    // Has to be fetched before the new mask is set, or the reply would list the codes allowed
    // under the new mask.
    allowed = processor.allowedCommands();
    processor.setAsyncChangeMask(mask);
}

void RemoteAsynchronousChange::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(allowed.count());
    reply.write_integer(kFirstEntryOffset);
    reply.write_integer(0);
    // Sends the list from its last element to its first: three codes go out as allowed[2],
    // allowed[1], allowed[0]. Testing i > 0 and indexing i - 1 keeps the unsigned counter from
    // wrapping, and an empty list writes nothing.
    for (unsigned i = allowed.count(); i > 0; --i) reply.write_integer(allowed[i - 1]);
}
