/*
 * Supplies what the command definitions share: the stored fields, the traces and the fallback that
 * answers a request with Invalid. DefineRequest::construct() comes here when the protocol level
 * lies outside the command's range.
 */
#include "engine/protocol/command_definition.h"

#include "engine/protocol/request_invalid.h"
#include "foundation/trace.h"

// Needed before C++17, because the delegating constructor passes the array as a pointer and so
// needs it to have storage.
constexpr unsigned DPLX_Command::DefineRequestBase::kAnyLevel[2];

// The code is cut to one byte, so 256 would become 0; codes must lie in 0 to 255.
DPLX_Command::DefineRequestBase::DefineRequestBase(const char* name, int code, const unsigned levels[2],
                                                   unsigned flags, int mode)
    : name(name),
      minimumLevel(levels[0]),
      maximumLevel(levels[1]),
      flags(flags),
      code(static_cast<unsigned char>(code)),
      mode(mode) {}

DPLX_Command::DefineRequestBase::DefineRequestBase(const char* name, int code, unsigned flags, int mode)
    : DefineRequestBase(name, code, kAnyLevel, flags, mode) {}

DPLX_Command::DefineRequestBase::~DefineRequestBase() = default;

DPLX_Command* DPLX_Command::DefineRequestBase::construct(DPLX_Command_String& request,
                                                         DPLX_Session& session) const {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Command %s(%d) is invalid at protocol level %u", name,
              static_cast<int>(code), protocolLevel);
    return new Invalid(request, session);
}

void DPLX_Command::DefineRequestBase::traceConstructing(const char* name) {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Constructing command %s", name);
}

void DPLX_Command::DefineRequestBase::traceNoReply(const char* name) {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "%s does not reply at DPLX 308", name);
}
