/*
 * Fetches the engine's log name for each packet and forwards both.
 */
#include "engine/protocol/packet_log.h"
#include "engine/session/dplx_engine.h"

void writePacketLog(const DPLX_Command_StringRO& packet) {
    writePacketLog(DPLX_Engine::instance()->packetLogName(), packet);
}
