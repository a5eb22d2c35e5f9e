/*
 * Reports the session's function options as ten bare integers. Adding an item stores no data, only
 * a pending count of 1; the values are read from the engine in append_reply, so an option that
 * changes between the two calls goes out with its later value.
 */
#include "engine/changes/dplx_fct_packet.h"

#include "engine/session/dplx_engine.h"
#include "foundation/trace.h"

DPLX_FCT_Packet::DPLX_FCT_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_FCT_Packet::~DPLX_FCT_Packet() = default;

void DPLX_FCT_Packet::add_packet_item() {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Add packet item");
    pendingCount_ = 1;
}

void DPLX_FCT_Packet::append_reply(DPLX_Command_String& buffer, unsigned) {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Start append reply");
    DPLX_Engine* engine = DPLX_Engine::instance();
    DPLX_Session& s = session();
    // The words carry no tag or length, so a reader can tell them apart only by position: the
    // order of these ten calls is the layout.
    buffer.write_integer(engine->startupOptions(s));
    buffer.write_integer(engine->generalFunctionOptions(s));
    buffer.write_integer(engine->fileOptions(s));
    buffer.write_integer(engine->storageOptions(s));
    buffer.write_integer(engine->breakpointOptions(s));
    buffer.write_integer(engine->monitorOptions(s));
    buffer.write_integer(engine->windowOptions(s));
    buffer.write_integer(engine->runOptions(s));
    buffer.write_integer(engine->exceptionOptions(s));
    buffer.write_integer(engine->stackOptions(s));
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Done append reply");
}
