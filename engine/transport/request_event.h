// DPLX_RequestEvent: one received request packet on its way to the
// dispatcher thread, where the session's command processor handles it.
#ifndef ENGINE_TRANSPORT_REQUEST_EVENT_H
#define ENGINE_TRANSPORT_REQUEST_EVENT_H

#include "engine/protocol/dplx_command_string.h"
#include "foundation/encoded_string.h"
#include "foundation/event.h"

// What handles a request on the dispatcher thread: the session's command
// processor (Command_Processor::processCommand).
class DPLX_RequestHandler {
public:
    virtual void processRequest(DPLX_Command_String& request) = 0;

protected:
    ~DPLX_RequestHandler() = default;
};

class DPLX_RequestEvent : public CUL_Event {
public:
    // Copies the packet into a new REQUEST buffer, read position 0; with a
    // packet-log name (the engine's option 0x4000) the buffer is logged.
    DPLX_RequestEvent(DPLX_RequestHandler* handler, const void* bytes, unsigned length,
                      const EncodedString& packetLogName = EncodedString());
    ~DPLX_RequestEvent() override;

    void handle_it() override;

    DPLX_Command_String& request() { return *request_; }

private:
    DPLX_Command_String* request_;
    DPLX_RequestHandler* handler_;
};

#endif
