/*
 * Builds the engine's own reply, whose flags are limited to the asynchronous mask even when no
 * command is pending.
 */
#include "engine/protocol/request_change_notification.h"

#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"

RemoteChangeNotification::RemoteChangeNotification(DPLX_Session& session)
    : DPLX_Command(kCode, session, kEngineInitiated) {}

unsigned RemoteChangeNotification::changeMask() { return session.commandProcessor().asyncMask(); }
