/*
 * Keeps one packet in a request buffer the event owns, logs it if a log name is given, and passes
 * it to the handler when dispatched.
 */
#include "engine/transport/request_event.h"

#include "engine/protocol/packet_log.h"

DPLX_RequestEvent::DPLX_RequestEvent(DPLX_RequestHandler* handler, const void* bytes, unsigned length,
                                     const EncodedString& packetLogName)
    : request_(new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, length,
                                       static_cast<const unsigned char*>(bytes))),
      handler_(handler) {
    if (packetLogName.length() != 0) writePacketLog(packetLogName, *request_);
}

DPLX_RequestEvent::~DPLX_RequestEvent() { delete request_; }

void DPLX_RequestEvent::handle_it() {
    // Without a handler the event does nothing.
    if (handler_ != nullptr) handler_->processRequest(*request_);
}
