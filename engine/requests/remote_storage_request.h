// RemoteStorage2 makes a storage monitor; the RemoteStorageRequest family
// (enablement, free, range, style, update) works on one by its id.
#ifndef ENGINE_REQUESTS_REMOTE_STORAGE_REQUEST_H
#define ENGINE_REQUESTS_REMOTE_STORAGE_REQUEST_H

#include "engine/protocol/request.h"


class RemoteStorage2 : public DPLX_Command {
public:
    static constexpr int kCode = 18;
    RemoteStorage2(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStorage2() override;
};

class RemoteStorageRequest : public DPLX_Command {
public:
    RemoteStorageRequest(int code, DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStorageRequest() override;

protected:
    // The operation on the monitor the request names, then the reply
    // message of a failed code, when none was set; none on success.
    void run(DPLX_Command_String& request, int operation);

private:
    unsigned id_ = 0;
};

class RemoteStorageEnablementSet : public RemoteStorageRequest {
public:
    static constexpr int kCode = 19;
    RemoteStorageEnablementSet(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteStorageFree : public RemoteStorageRequest {
public:
    static constexpr int kCode = 20;
    RemoteStorageFree(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteStorageRangeSet2 : public RemoteStorageRequest {
public:
    static constexpr int kCode = 21;
    RemoteStorageRangeSet2(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteStorageStyleSet : public RemoteStorageRequest {
public:
    static constexpr int kCode = 22;
    RemoteStorageStyleSet(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteStorageUpdate : public RemoteStorageRequest {
public:
    static constexpr int kCode = 23;
    RemoteStorageUpdate(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
