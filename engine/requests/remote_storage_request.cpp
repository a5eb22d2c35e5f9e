/*
 * Makes storage monitors and changes existing ones through the session, then gives a failed
 * request a message if the session left none. RemoteStorage2 does this in its constructor. For the
 * others the base constructor reads the monitor id, and the derived constructor then calls run
 * with its operation; the order matters because run passes on both the id and the request,
 * positioned just after it.
 */
#include "engine/requests/remote_storage_request.h"

#include "engine/session/dplx_session.h"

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
    request.skip_header();
    returnCode = session.createStorageMonitor(request, replyMessage);
    // A message from the session wins; the table below is used just for a failure without one.
    if (returnCode == 0 || !replyMessage.isBlank()) return;
    const int m = returnCode == ExecRc_ExpTooLarge ? kTooLarge
                  : returnCode == ExecRc_BadParm   ? kStyleNotSupported
                  : returnCode == ExecRc_BadData   ? kAddressStyleNotSupported
                                                   : kInvalidHexAddress;
    replyMessage = CUL_Message(m);
}

RemoteStorage2::~RemoteStorage2() = default;

RemoteStorageRequest::RemoteStorageRequest(int code, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(code, s, kSynchronous) {
    request.skip_header();
    // The cast keeps ids in the range 0 to 65535: a short read as -1 becomes 65535 instead of a
    // huge unsigned value.
    id_ = static_cast<unsigned short>(request.read_short());
}

RemoteStorageRequest::~RemoteStorageRequest() = default;

void RemoteStorageRequest::run(DPLX_Command_String& request, int operation) {
    returnCode = session.changeStorageMonitor(id_, static_cast<DPLX_Session::StorageOperation>(operation), request,
                                              replyMessage);
    if (returnCode == 0) {
        // Clears any text the session may have set, so a successful change carries no message.
        replyMessage = CUL_Message();
        return;
    }
    if (!replyMessage.isBlank()) return;
    // This table differs from the one in RemoteStorage2: an unlisted code gives 176 here and 177
    // there, and 177 is used here for ExecRc_BadExpr. A new return code may therefore need an
    // entry in both.
    const int m = returnCode == ExecRc_BadExpr       ? kInvalidHexAddress
                  : returnCode == ExecRc_ExpTooLarge ? kTooLarge
                  : returnCode == ExecRc_BadAddress  ? kInvalidAddress
                  : returnCode == ExecRc_BadStorParm ? kInvalidContents
                                                     : kUnableToUpdate;
    replyMessage = CUL_Message(m);
}

RemoteStorageEnablementSet::RemoteStorageEnablementSet(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    run(request, DPLX_Session::kStorageEnablement);
}

RemoteStorageFree::RemoteStorageFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    run(request, DPLX_Session::kStorageFree);
}

RemoteStorageRangeSet2::RemoteStorageRangeSet2(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    run(request, DPLX_Session::kStorageRange);
}

RemoteStorageStyleSet::RemoteStorageStyleSet(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    run(request, DPLX_Session::kStorageStyle);
}

RemoteStorageUpdate::RemoteStorageUpdate(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteStorageRequest(kCode, request, s) {
    run(request, DPLX_Session::kStorageUpdate);
}
