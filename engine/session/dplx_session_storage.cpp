// The session's part of the storage requests: storage monitors made and
// changed, blocks read and written, addresses of expressions, the heap-usage
// check.
#include <cstring>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_expression.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_storage_manager.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

namespace {
// Serves the storage requests: reading and writing blocks, turning expressions into addresses,
// switching the heap-usage check, and creating or changing storage monitors. Block requests parse
// a hexadecimal address first and then use the debuggee's address space directly. A write that
// changes something is followed by a refresh of expressions and locals. Monitors belong to the
// current process and are found again by id.
constexpr int kInvalidExpression = 39;
constexpr int kInvalidAddress = 174;
constexpr int kInvalidContents = 175;
constexpr unsigned char kReadFlag = 7;
constexpr unsigned char kUnreadFlag = 0;
// One read never asks for more: a request cannot make the engine hold
// gigabytes at once; a longer readable run comes back as several blocks.
constexpr unsigned kMostBytesPerRead = 1u << 20;
// Used when the address space reports a page size of 0, which would otherwise be a divisor in the
// walk over unreadable storage.
constexpr unsigned long long kDefaultPageSize = 4096;

// The whole text one hexadecimal number: leading blanks and a 0x prefix
// allowed, at most 64 bits, nothing after it.
bool readHexAddress(const EncodedString& text, Unsigned_Bits& out) {
    const char* p = text.length() != 0 ? static_cast<const char*>(text) : "";
    const char* end = p + text.length();
    while (p < end && *p == ' ') ++p;
    // The prefix alone is not a number: 0x leaves nothing to read and is refused by the next test.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (p == end) return false;
    unsigned long long v = 0;
    for (; p < end; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') digit = unsigned(*p - '0');
        else if (*p >= 'a' && *p <= 'f') digit = unsigned(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F') digit = unsigned(*p - 'A' + 10);
        else return false;
        // Tested before the shift, because a value already using its top four bits would lose
        // them. Sixteen f digits are accepted and a seventeenth digit is refused, while leading
        // zeros do not count.
        if ((v >> 60) != 0) return false;
        v = v << 4 | digit;
    }
    out = Unsigned_Bits(v);
    return true;
}
}  // namespace

// Covers exactly count bytes with consecutive blocks appended to out. A readable block carries its
// bytes, an unreadable one a null pointer and only a length. Unreadable storage is therefore not
// an error; the request fails only for a bad address, a zero count or a missing process.
int DPLX_Session::storageGetBlock(const EncodedString& address, unsigned count, List<DPLX_Storage_Block>& out,
                                  CUL_Message& message) {
    Unsigned_Bits at;
    if (!readHexAddress(address, at) || count == 0 || process_ == nullptr) {
        message = CUL_Message(kInvalidAddress);
        return ExecRc_BadParm;
    }
    DSL_Address_Space& space = process_->dslProcess().address_space();
    unsigned long long page = space.page_size().value();
    if (page == 0) page = kDefaultPageSize;
    unsigned long long here = at.value();
    unsigned remaining = count;
    while (remaining != 0) {
        const unsigned ask = remaining < kMostBytesPerRead ? remaining : kMostBytesPerRead;
        Byte_String* bytes = new Byte_String();
        unsigned got = space.read(*bytes, Unsigned_Bits(here), ask);
        // Keeps the length within what was asked, so the subtraction from remaining cannot wrap
        // around.
        if (got > ask) got = ask;
        unsigned length;
        // A read that gives nothing counts as failed, so the walk moves on.
        if (got != 0) {
            out.append({bytes, kReadFlag, got});
            length = got;
        } else {
            delete bytes;
            // Skips to the next page, where reading may work again. With 4096-byte pages and here
            // at 0x1ff0 this is 16, and the walk goes on at 0x2000. On a boundary it is a whole
            // page, so the step is never zero and the loop ends.
            const unsigned long long toBoundary = page - here % page;
            // Compared in 64 bits before narrowing; the cast only happens for a value below
            // remaining.
            length = toBoundary < remaining ? static_cast<unsigned>(toBoundary) : remaining;
            out.append({nullptr, kUnreadFlag, length});
        }
        here += length;
        remaining -= length;
    }
    return 0;
}

int DPLX_Session::storagePutBlock(const EncodedString& address, const Byte_String& data, CUL_Message& message) {
    Unsigned_Bits at;
    if (!readHexAddress(address, at) || data.length() == 0 || process_ == nullptr) {
        message = CUL_Message(kInvalidContents);
        return ExecRc_BadParm;
    }
    DSL_Address_Space& space = process_->dslProcess().address_space();
    const unsigned n = data.length();
    Byte_String current;
    // The whole range must be readable before anything is written; a partial read refuses the
    // request.
    if (space.read(current, at, n) < n || current.length() < n) {
        message = CUL_Message(kInvalidContents);
        return ExecRc_BadStorParm;
    }
    // Equal contents count as success without a write, which also saves the refresh below.
    if (std::memcmp(current.data(), data.data(), n) == 0) return 0;
    if (space.write(data, at, n, 0) != n) {
        message = CUL_Message(kInvalidContents);
        return ExecRc_BadStorParm;
    }
    // Expressions and locals may depend on the bytes just written, so both are refreshed after a
    // complete write.
    process_->expressionManager().updateAll();
    process_->threadManager().updateLocals();
    return 0;
}

int DPLX_Session::storageConvertToAddress(const Std_Context* context, const EncodedString& text, int unitId,
                                          EncodedString& out, unsigned& addressSize, CUL_Message& message) {
    if (process_ == nullptr) {
        message = CUL_Message(kInvalidExpression);
        return ExecRc_BadExpr;
    }
    // Set before the remaining checks, so the caller has the address size even when the expression
    // is refused.
    addressSize = process_->dslProcess().addr_size();
    if (context == nullptr || text.length() == 0) {
        message = CUL_Message(kInvalidExpression);
        return ExecRc_BadExpr;
    }
    DPLX_Thread_Manager& threads = process_->threadManager();
    // Unit 0 selects the current unit.
    DPLX_DU* du = unitId != 0 ? threads.duById(unitId) : threads.currentDU();
    // The evaluation works on a copy, as the caller's context is const.
    Std_Context where = *context;
    LCC_Expression* lcc = nullptr;
    EncodedString value;
    const int rc = process_->expressionManager().evaluateAddress(value, text, where, lcc, du, message, 0);
    // Released before the result is looked at, so no return below can leak it.
    delete lcc;
    if (rc != 0) return rc;
    // An evaluation that succeeds but yields no text has its own code, and out stays unchanged.
    if (value.length() == 0) return ExecRc_BadAddress;
    out = value;
    return 0;
}

void DPLX_Session::setStorageUsageCheck(int flag) {
    if (process_ != nullptr) {
        if (flag != 0)
            process_->threadManager().enableStorageUsageCheck();
        else
            process_->threadManager().disableStorageUsageCheck();
    }
    // Stored even without a process, so that processCreated can apply the setting to the next one.
    storageUsageCheck = flag;
}

int DPLX_Session::createStorageMonitor(DPLX_Command_String& request, CUL_Message& message) {
    DPLX_Process* current = process();
    if (current == nullptr) {
        message = CUL_Message(177);
        return ExecRc_Error;
    }
    DPLX_Storage_Manager* storage = current->createStorageManager();
    const int rc = storage->set(request, message);
    // The manager already belongs to the process when set() reads the request, so a failed request
    // has to remove it again.
    if (rc != 0) current->removeStorageManager(storage);
    return rc;
}

int DPLX_Session::changeStorageMonitor(unsigned id, StorageOperation operation, DPLX_Command_String& request,
                                       CUL_Message& message) {
    DPLX_Process* current = process();
    DPLX_Storage_Manager* storage = current != nullptr ? current->storageManagerById(id) : nullptr;
    // A missing process and an unknown id give the same code, and no message is set.
    if (storage == nullptr) return ExecRc_Error;
    switch (operation) {
    case kStorageEnablement: storage->setEnablement(request); return 0;
    // Freeing only marks the monitor as deleted; the object is not removed here.
    case kStorageFree: storage->markDeleted(); return 0;
    case kStorageRange: return storage->setRange(request, message);
    case kStorageStyle: return storage->setStyle(request);
    case kStorageUpdate: return storage->update(request);
    }
    // Reached only by an operation value outside the cases above.
    return ExecRc_Error;
}
