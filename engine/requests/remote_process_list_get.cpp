/*
 * Answers two requests: one describes the columns of the process table, the other sends the
 * processes with their column texts. Both walk the engine's column table, so titles and row
 * strings come in the same order. The list itself belongs to the session; RemoteProcessListGet
 * keeps a pointer to it from construction until the reply is written.
 */
#include "engine/requests/remote_process_list_get.h"

#include <string>

#include "engine/debuggee/dsl_process_id.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/char_string.h"
#include "foundation/message.h"

namespace {

constexpr int kCommunicationError = 198;

// The copy is cut at length() and gives loadFrom a terminated string; "255" comes back as the
// digits of 0xFF.
EncodedString hexadecimal(const EncodedString& decimal) {
    const std::string text(static_cast<const char*>(decimal), decimal.length());
    CharString digits;
    digits.loadFrom(text.c_str(), EncodedString::kUTF8);
    return EncodedString(digits.d2x());
}

}  // namespace

RemoteProcessDetailsGet::RemoteProcessDetailsGet(DPLX_Command_String&, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {}

void RemoteProcessDetailsGet::writeReplyBody(DPLX_Command_String& reply) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    const int count = engine->processDetailColumnCount();
    const DPLX_Engine::ProcessDetailColumn* columns = engine->processDetailColumns();
    reply.write_integer(static_cast<unsigned>(count));
    // The offset slot starts as 0 and is patched only when column records follow, so 0 tells the
    // reader there is no table.
    const unsigned tableAt = reply._buffer_index;
    reply.write_integer(0);
    if (count == 0 || columns == nullptr) return;
    reply.write_integer_at(tableAt, reply._buffer_index);
    for (int i = 0; i < count; ++i) {
        reply.write_integer(static_cast<unsigned>(i + 1));
        reply.write_deferred_string(CUL_Message(columns[i].message), DPLX_Command_StringRO::kLength16);
        reply.write_integer(static_cast<unsigned>(columns[i].attribute1));
        reply.write_integer(static_cast<unsigned>(columns[i].attribute2));
    }
}

RemoteProcessListGet::RemoteProcessListGet(DPLX_Command_String&, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous), processes(&s.processList(true)) {
    if (processes->count() == 0) setMessage(kCommunicationError);
}

// Returns false for an unknown kind and leaves text alone, so writeReplyBody writes no string for
// that column. Kinds 5 and 6 give the same values as 0 and 1.
bool RemoteProcessListGet::columnText(int kind, const DSL_Process_ID& process, const EncodedString* debugged,
                                      EncodedString& text) {
    switch (kind) {
    case 0:
    case 5: text = process.pid(); return true;
    case 1:
    case 6: text = hexadecimal(process.pid()); return true;
    case 2: text = process.program().text(); return true;
    case 3: text = process.parent_pid(); return true;
    case 4: text = hexadecimal(process.parent_pid()); return true;
    case 7: text = process.fifth(); return true;
    case 8:
        // Marks the process under debug; a null debugged id gives a blank.
        text = EncodedString(debugged != nullptr && *debugged == process.pid() ? ">" : " ", EncodedString::kUTF8);
        return true;
    default: return false;
    }
}

void RemoteProcessListGet::writeReplyBody(DPLX_Command_String& reply) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    const int count = engine->processDetailColumnCount();
    const DPLX_Engine::ProcessDetailColumn* columns = engine->processDetailColumns();
    const unsigned n = processes->count();
    FileName program;
    EncodedString debuggedPid;
    const bool debugging = session.processIdentity(program, debuggedPid);
    reply.write_integer(n);
    reply.write_integer(static_cast<unsigned>(count));
    unsigned rowOffsetAt = 0;
    // Two or more rows get an offset table, reserved as zeros and filled row by row; a single row
    // follows the counts directly. rowOffsetAt can use 0 for no table because the counts already
    // written keep the index above 0.
    if (n >= 2) {
        rowOffsetAt = reply._buffer_index;
        reply.write_repeated_integer(0, n);
    }
    for (const DSL_Process_ID* process : *processes) {
        // The result becomes the slot for the next row's offset.
        if (rowOffsetAt != 0) rowOffsetAt = reply.write_integer_at(rowOffsetAt, reply._buffer_index);
        for (int c = 0; c < count && columns != nullptr; ++c) {
            EncodedString text;
            if (columnText(columns[c].column, *process, debugging ? &debuggedPid : nullptr, text))
                reply.write_std_string(text, DPLX_Command_StringRO::kLength16);
        }
    }
}
