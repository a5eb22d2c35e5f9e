/*
 * Switches a unit's stack monitor, finds the view position of a stack frame, lists the columns of
 * the stack view and sets a unit's stack enablement. The requests that change or look up something
 * call the session from their constructors. The frame position is kept in views_ until
 * writeReplyBody turns it into a context, while the column list is taken from the engine when the
 * reply is written.
 */
#include "engine/requests/remote_stack_request.h"

#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/message.h"

RemoteStackRequest::RemoteStackRequest(int c, DPLX_Command_String& request, DPLX_Session& s, bool on)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    const int id = request.read_integer();
    returnCode = session.setStackMonitor(id, on, replyMessage);
}

RemoteStackRequest::~RemoteStackRequest() = default;

RemoteStack::RemoteStack(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStackRequest(kCode, request, s, true) {}

RemoteStack::~RemoteStack() = default;

RemoteStackFree::RemoteStackFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStackRequest(kCode, request, s, false) {}

RemoteStackFree::~RemoteStackFree() = default;

RemoteStackBuildView::RemoteStackBuildView(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    // Without a process the request ends here, before the unit id and entry are read and without
    // filling views_.
    if (session.process() == nullptr) {
        returnCode = ExecRc_BadThdId;
        return;
    }
    const int id = request.read_integer();
    const unsigned entry = static_cast<unsigned>(request.read_integer());
    returnCode = session.stackFrameView(id, entry, views_);
}

RemoteStackBuildView::~RemoteStackBuildView() = default;

void RemoteStackBuildView::writeReplyBody(DPLX_Command_String& reply) {
    Std_Context context;
    if (views_.partId != 0 && views_.moduleId != 0 && views_.disassemblyLine > 0) {
        context.partId = views_.partId;
        context.view = 2;
        context.fileNumber = 1;
        context.line = views_.disassemblyLine;
    } else if (views_.partId != 0 && views_.moduleId != 0 && views_.fileNumber != 0 && views_.sourceLine != 0) {
        context.partId = views_.partId;
        context.view = 1;
        context.fileNumber = views_.fileNumber;
        context.line = views_.sourceLine;
    }
    reply.write_context(context);
}

RemoteStackDetailsGet::RemoteStackDetailsGet(DPLX_Command_String&, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {}

void RemoteStackDetailsGet::writeReplyBody(DPLX_Command_String& reply) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    const DPLX_Engine::StackDetailColumn* columns = engine->stackDetailColumns();
    // A null table or a count of zero or less becomes 0 before the loops; a negative count cast to
    // unsigned would run them far past the array.
    const unsigned count = columns != nullptr && engine->stackDetailColumnCount() > 0
                               ? static_cast<unsigned>(engine->stackDetailColumnCount())
                               : 0;
    // Counted in a pass of its own because the number of default columns precedes their numbers in
    // the reply.
    unsigned shown = 0;
    for (unsigned i = 0; i < count; ++i)
        if (columns[i].shownByDefault != 0) ++shown;
    reply.write_integer(count);
    const unsigned tableWord = reply._buffer_index;
    reply.write_integer(0);
    reply.write_integer(shown);
    // Column numbers start at 1 and match the number that opens each table row. If the first and
    // third of three columns are shown, the words are 3, the table offset, 2, 1, 3.
    for (unsigned i = 0; i < count; ++i)
        if (columns[i].shownByDefault != 0) reply.write_integer(i + 1);
    if (count == 0) return;
    reply.write_integer_at(tableWord, reply._buffer_index);
    for (unsigned i = 0; i < count; ++i) {
        reply.write_integer(i + 1);
        reply.write_deferred_string(CUL_Message(columns[i].message), DPLX_Command_String::kLength16);
        reply.write_integer(static_cast<unsigned>(columns[i].attribute1));
        reply.write_integer(static_cast<unsigned>(columns[i].attribute2));
    }
}

RemoteStackEnablementSet::RemoteStackEnablementSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const int id = request.read_integer();
    const unsigned attributes = static_cast<unsigned>(request.read_integer());
    // Only the top bit decides: 0x80000001 turns monitoring on, 0x7FFFFFFF turns it off.
    returnCode = session.setStackEnablement(id, (attributes & kStackEnabled) != 0);
}
