// RemoteChangeNotification: the engine-initiated reply (code 76) that
// carries the changes the asynchronous change mask lets through.
#ifndef ENGINE_PROTOCOL_REQUEST_CHANGE_NOTIFICATION_H
#define ENGINE_PROTOCOL_REQUEST_CHANGE_NOTIFICATION_H

#include "engine/protocol/request.h"

class RemoteChangeNotification : public DPLX_Command {
public:
    static constexpr int kCode = 76;

    explicit RemoteChangeNotification(DPLX_Session& session);
    unsigned changeMask() override;
};

#endif
