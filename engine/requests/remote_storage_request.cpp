#include "engine/requests/remote_storage_request.h"

#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_storage_manager.h"

namespace {
constexpr int kStyleNotSupported = 145;
constexpr int kInvalidAddress = 174;
constexpr int kInvalidContents = 175;
constexpr int kUnableToUpdate = 176;
constexpr int kInvalidHexAddress = 177;
constexpr int kTooLarge = 178;
constexpr int kAddressStyleNotSupported = 181;
}  // namespace

RemoteStorage2::RemoteStorage2(DPLX_Command_String& request, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    DPLX_Process* process = session.process();
    if (process == nullptr) {
        returnCode = ExecRc_Error;
        replyMessage = CUL_Message(kInvalidHexAddress);
        return;
    }
    request.skip_header();
    DPLX_Storage_Manager* storage = process->createStorageManager();
    returnCode = storage->set(request, replyMessage);
    if (returnCode == 0) return;
    if (replyMessage.isBlank()) {
        const int m = returnCode == ExecRc_ExpTooLarge ? kTooLarge
                      : returnCode == ExecRc_BadParm   ? kStyleNotSupported
                      : returnCode == ExecRc_BadData   ? kAddressStyleNotSupported
                                                       : kInvalidHexAddress;
        replyMessage = CUL_Message(m);
    }
    process->removeStorageManager(storage);
}

RemoteStorage2::~RemoteStorage2() = default;

RemoteStorageRequest::RemoteStorageRequest(int code, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(code, s, kSynchronous) {
    request.skip_header();
    const unsigned id = static_cast<unsigned short>(request.read_short());
    DPLX_Process* process = session.process();
    if (process != nullptr) storage = process->storageManagerById(id);
    if (storage == nullptr) returnCode = ExecRc_Error;
}

RemoteStorageRequest::~RemoteStorageRequest() = default;

void RemoteStorageRequest::finish() {
    if (returnCode == 0) {
        replyMessage = CUL_Message();
        return;
    }
    if (!replyMessage.isBlank()) return;
    const int m = returnCode == ExecRc_BadExpr       ? kInvalidHexAddress
                  : returnCode == ExecRc_ExpTooLarge ? kTooLarge
                  : returnCode == ExecRc_BadAddress  ? kInvalidAddress
                  : returnCode == ExecRc_BadStorParm ? kInvalidContents
                                                     : kUnableToUpdate;
    replyMessage = CUL_Message(m);
}

RemoteStorageEnablementSet::RemoteStorageEnablementSet(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    if (storage != nullptr) storage->setEnablement(request);
    finish();
}

RemoteStorageFree::RemoteStorageFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    if (storage != nullptr) storage->markDeleted();
    finish();
}

RemoteStorageRangeSet2::RemoteStorageRangeSet2(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    if (storage != nullptr) returnCode = storage->setRange(request, replyMessage);
    finish();
}

RemoteStorageStyleSet::RemoteStorageStyleSet(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    if (storage != nullptr) returnCode = storage->setStyle(request);
    finish();
}

RemoteStorageUpdate::RemoteStorageUpdate(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    if (storage != nullptr) returnCode = storage->update(request);
    finish();
}
