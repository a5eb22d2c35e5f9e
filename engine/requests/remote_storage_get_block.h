// RemoteStorageGetBlock: raw debuggee memory in blocks, readable or not;
// RemoteStoragePutBlock: raw bytes written; RemoteStorageConvertToAddress:
// the address of an expression; RemoteStorageUsageCheckSet: the heap-usage
// check on or off.
#ifndef ENGINE_REQUESTS_REMOTE_STORAGE_GET_BLOCK_H
#define ENGINE_REQUESTS_REMOTE_STORAGE_GET_BLOCK_H

#include "engine/protocol/request.h"
#include "engine/session/dplx_session.h"
#include "foundation/list.h"

// Do not copy an object of this class: the destructor deletes the bytes its blocks point to, and
// two objects holding the same pointers would delete them twice.
class RemoteStorageGetBlock : public DPLX_Command {
public:
    static constexpr int kCode = 71;
    RemoteStorageGetBlock(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStorageGetBlock() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    List<DPLX_Storage_Block> blocks_;
};

// Has no reply body of its own; the outcome shows in the return code and message.
class RemoteStoragePutBlock : public DPLX_Command {
public:
    static constexpr int kCode = 72;
    RemoteStoragePutBlock(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStoragePutBlock() override;
};

class RemoteStorageConvertToAddress : public DPLX_Command {
public:
    static constexpr int kCode = 73;
    RemoteStorageConvertToAddress(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStorageConvertToAddress() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    // Starts as the text "0", so there is an address to write even when the constructor returns
    // early.
    EncodedString address_;
    unsigned addressSize_ = 0;
};

// Passes its one integer to the session unchanged and sets no return code or message itself.
class RemoteStorageUsageCheckSet : public DPLX_Command {
public:
    static constexpr int kCode = 214;
    RemoteStorageUsageCheckSet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStorageUsageCheckSet() override;
};

#endif
