/*
 * Reads and writes raw debuggee memory, turns an expression into an address and passes on the
 * storage usage setting. Each constructor reads its request and, once its own checks pass, calls
 * the session at once. Results that need a reply body, the blocks and the address, wait in members
 * until writeReplyBody.
 */
#include "engine/requests/remote_storage_get_block.h"

#include "foundation/target_byte_string.h"

namespace {
constexpr int kInvalidExpression = 39;
constexpr int kInvalidContents = 175;
// Bit of a block's flag that lets the block's bytes follow its header in the reply.
constexpr unsigned char kDataFollows = 0x1;
}  // namespace

RemoteStorageGetBlock::RemoteStorageGetBlock(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const EncodedString address = request.read_deferred_std_string(DPLX_Command_String::kLength16);
    const unsigned count = static_cast<unsigned>(request.read_integer());
    returnCode = session.storageGetBlock(address, count, blocks_, replyMessage);
}

RemoteStorageGetBlock::~RemoteStorageGetBlock() {
    // The blocks' bytes belong to this request, and deleting a null pointer has no effect, so
    // blocks without bytes need no test.
    for (const DPLX_Storage_Block& b : blocks_) delete b.bytes;
}

void RemoteStorageGetBlock::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(blocks_.count());
    // Place of the offset of the first block; it is filled in below and stays 0 for an empty list.
    const unsigned first = reply._buffer_index;
    reply.write_integer(0);
    reply.write_fill(0, 16);
    if (blocks_.count() == 0) return;
    reply.write_integer_at(first, reply._buffer_index);
    for (const DPLX_Storage_Block& b : blocks_) {
        reply.write_integer(b.length);
        reply.write_char(b.flag);
        reply.write_fill(0, 11);
        // The header carries the length even when no bytes follow, so the flag, not the length,
        // tells whether there is data.
        if ((b.flag & kDataFollows) != 0 && b.bytes != nullptr)
            for (unsigned i = 0; i < b.length; ++i) reply.write_char(static_cast<unsigned char>(b.bytes->data()[i]));
    }
}

RemoteStoragePutBlock::RemoteStoragePutBlock(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const EncodedString address = request.read_deferred_std_string(DPLX_Command_String::kLength16);
    const unsigned count = static_cast<unsigned>(request.read_integer());
    // Kept signed so that the test below can refuse a negative offset. The sum there is formed in
    // 64 bits: offset 16 with count 0xFFFFFFF8 gives 0x100000008 and is refused, where 32 bits
    // would wrap to 8 and pass.
    const int dataOffset = request.read_integer();
    // The data must lie inside the request.
    if (dataOffset <= 0 || count == 0 ||
        static_cast<unsigned long long>(static_cast<unsigned>(dataOffset)) + count > request.length()) {
        returnCode = ExecRc_BadParm;
        replyMessage = CUL_Message(kInvalidContents);
        return;
    }
    const Byte_String data(reinterpret_cast<const char*>(request.data()) + dataOffset, count);
    returnCode = session.storagePutBlock(address, data, replyMessage);
}

RemoteStoragePutBlock::~RemoteStoragePutBlock() = default;

RemoteStorageConvertToAddress::RemoteStorageConvertToAddress(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous), address_("0", EncodedString::kUTF8) {
    request.skip_header();
    const unsigned block = static_cast<unsigned>(request.read_integer());
    // Offset 0 stands for no parameter block. The result members then keep their starting values,
    // the text "0" and size 0.
    if (block == 0 || session.process() == nullptr) {
        returnCode = ExecRc_BadExpr;
        replyMessage = CUL_Message(kInvalidExpression);
        return;
    }
    // The first word is the offset of the parameter block; moving the index there makes the
    // context, text and unit come from the block instead of from the words after the header.
    request._buffer_index = block;
    Std_Context context;
    const unsigned contextOffset = request.read_deferred_context(context);
    const EncodedString text = request.read_deferred_std_string(DPLX_Command_String::kLength16);
    const int unit = request.read_integer();
    // A context offset of 0 means the request has no context, so the session gets null instead of
    // the unfilled local.
    returnCode = session.storageConvertToAddress(contextOffset != 0 ? &context : nullptr, text, unit, address_,
                                                 addressSize_, replyMessage);
}

RemoteStorageConvertToAddress::~RemoteStorageConvertToAddress() = default;

void RemoteStorageConvertToAddress::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_deferred_string(address_, DPLX_Command_String::kLength16);
    reply.write_char(static_cast<int>(addressSize_));
    reply.write_char(0);
    reply.write_fill(0, 10);
}

RemoteStorageUsageCheckSet::RemoteStorageUsageCheckSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    session.setStorageUsageCheck(request.read_integer());
}

RemoteStorageUsageCheckSet::~RemoteStorageUsageCheckSet() = default;
