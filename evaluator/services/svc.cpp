/*
 * Wraps the numbered callbacks of the debug engine in typed functions for the evaluator.
 * InitializeServiceFunctions must run first, as it copies the callback table and asks whether
 * tracing is on. A typical wrapper fetches its slot, calls it, returns the result on rc 0, and
 * otherwise traces the details and throws InvalidOp; a few give certain codes or empty slots a
 * meaning of their own. Type lookups go through the current handle's cache and the created types
 * before they reach the engine. Trace lines are built in one shared buffer and sent out through a
 * callback too.
 */
#include "evaluator/services/svc.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/types/created_type_item.h"

DBG2_SERVICE_FUNCTIONS SVC::_serviceFunctions = {};
int SVC::_traceEnabled = 0;
unsigned SVC::_traceIndent = 0;

namespace {

constexpr const char* kComponent = "DARAZUR2";
constexpr unsigned kTraceBufferSize = 8192;
// Shared by fTrace and vTrace; each starts again at offset 0, so a line lasts only until the next
// one is built.
char traceBuffer[kTraceBufferSize];

// The callback of a slot, as the type it is called by.
template <class Call>
Call slot(unsigned n) {
    // The cast is unchecked: the slot number and the Call type must belong together, or the
    // callback is called with the wrong arguments.
    return reinterpret_cast<Call>(SVC::_serviceFunctions.entry[n]);
}

// The slot's callback, or InvalidOp for an empty slot (no trace line).
template <class Call>
Call required(unsigned n, const char* where) {
    Call f = slot<Call>(n);
    // __LINE__ is the line of this helper, so only where tells which wrapper failed.
    if (f == nullptr) throw InvalidOp(InvalidOp::RTRC_IntfRoutineFailed, where, __LINE__);
    return f;
}

// Being noreturn, it lets the wrappers end without a return value. The InvalidOp constructor
// traces the code and place; the wrappers' own fTrace line before it adds the rc and the
// arguments.
[[noreturn]] void failed(const char* where) {
    throw InvalidOp(InvalidOp::RTRC_IntfRoutineFailed, where, __LINE__);
}

// Appends to the buffer at *used, never past its end.
void append(unsigned& used, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(unsigned& used, const char* format, ...) {
    if (used >= kTraceBufferSize - 1) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(traceBuffer + used, kTraceBufferSize - used, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what fitted, so the sum must
    // be capped: used 8000 plus 500 becomes 8191, the index of the terminator. A negative result,
    // a format error, leaves used unchanged.
    if (n > 0) used = std::min<unsigned>(kTraceBufferSize - 1, used + static_cast<unsigned>(n));
}

// The 0 tells the compiler that the arguments come as a va_list, so it checks only the format
// string itself.
void appendV(unsigned& used, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void appendV(unsigned& used, const char* format, va_list args) {
    if (used >= kTraceBufferSize - 1) return;
    const int n = std::vsnprintf(traceBuffer + used, kTraceBufferSize - used, format, args);
    if (n > 0) used = std::min<unsigned>(kTraceBufferSize - 1, used + static_cast<unsigned>(n));
}

// The cap of 8000 leaves 191 characters of the 8192-byte buffer for the text, however deep the
// indent grows.
int indentWidth() { return static_cast<int>(SVC::_traceIndent > 8000 ? 8000 : SVC::_traceIndent); }

const char* addressText(const EE_ADDR& address) {
    // One static buffer, so a trace call can show only one address; a second call in the same
    // argument list would overwrite the first.
    static char buffer[24];
    return SVC::formatAddress(address, buffer);
}

}  // namespace

int SVC::InitializeServiceFunctions(DBG2_SERVICE_FUNCTIONS* services) {
    // The table is copied, so the caller's need not stay alive. Null empties all slots, after
    // which the wrappers built on required throw.
    if (services != nullptr) _serviceFunctions = *services;
    else _serviceFunctions = DBG2_SERVICE_FUNCTIONS{};
    // Must follow the table copy, because the answer comes through slot 32 of the new table. The
    // flag is stored here, so a later change on the engine's side is not seen until the next
    // initialization.
    _traceEnabled = Expr2TraceEnabled();
    _traceIndent = 0;
    return 1;
}

int SVC::Expr2TraceEnabled() {
    const auto f = slot<ServiceCall::TraceEnabled>(32);
    return f != nullptr ? f() : 0;
}

void SVC::Expr2Trace(const char* component, const char* text) {
    const auto f = slot<ServiceCall::Trace>(33);
    // Without a trace callback the line is dropped silently; fTrace and vTrace still return its
    // length.
    if (f != nullptr) f(component, text);
}

// Returns the number of characters built, indent included, or 0 when tracing is off.
int SVC::fTrace(const char* function, unsigned line, const char* format, ...) {
    if (_traceEnabled == 0) return 0;
    const char* name = function != nullptr ? function : "";
    const char* open = std::strchr(name, '(');
    const int nameLength = static_cast<int>(open != nullptr ? open - name : std::strlen(name));
    unsigned used = 0;
    append(used, "%*s%.*s(%d): ", indentWidth(), " ", nameLength, name, static_cast<int>(line));
    va_list args;
    va_start(args, format);
    appendV(used, format, args);
    va_end(args);
    Expr2Trace(kComponent, traceBuffer);
    return static_cast<int>(used);
}

int SVC::pTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vTrace(nullptr, nullptr, format, args);
    va_end(args);
    return n;
}

// Two prefixes print as "a b: ", a single one as "a: ", whichever position it was given in, and
// none, as from pTrace, prints nothing before the text.
int SVC::vTrace(const char* prefix1, const char* prefix2, const char* format, va_list args) {
    if (_traceEnabled == 0) return 0;
    unsigned used = 0;
    // The width is a minimum for the one-space string, so indent 0 and indent 1 both give one
    // space.
    append(used, "%*s", indentWidth(), " ");
    if (prefix1 != nullptr && prefix2 != nullptr) append(used, "%s %s: ", prefix1, prefix2);
    else if (prefix1 != nullptr || prefix2 != nullptr) append(used, "%s: ", prefix1 != nullptr ? prefix1 : prefix2);
    appendV(used, format, args);
    Expr2Trace(kComponent, traceBuffer);
    return static_cast<int>(used);
}

// The buffer must hold 24 bytes; the longest text takes 19 with its terminator. Leading zeros are
// kept, so a 32-bit 0x1234 gives "0x00001234". A width other than 32 or 64 gives an empty text.
const char* SVC::formatAddress(const EE_ADDR& address, char* buffer) {
    if (address.bits == 32)
        std::snprintf(buffer, 24, "0x%8.8" PRIx32, address.value32);
    else if (address.bits == 64)
        std::snprintf(buffer, 24, "0x%16.16" PRIx64, address.value64);
    else
        buffer[0] = '\0';
    return buffer;
}

// Stands in for a type the engine cannot deliver, so that callers get an entry rather than null.
// It is made once and never deleted, which keeps pointers to it valid in the type caches of the
// handles.
const TYPE_ENTRY* SVC::substituteTypeEntry() {
    static TYPE_ENTRY* const entry = [] {
        TYPE_ENTRY* e = new TYPE_ENTRY;
        // Clears the whole entry first, so fields not set below read as zero.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        e->NodeType = TE_USERDEF;
        e->userdef.type = _TYPE_INDEX(nullptr, 151);
        e->userdef.name = "";
        return e;
    }();
    return entry;
}

// Tries the cheapest source first: the handle's cache, then the created types, then the engine.
// Null comes back for an index without a table; an engine failure gives the substitute entry
// instead of an exception. Only an empty slot 1 throws, and only when the earlier steps found
// nothing.
const TYPE_ENTRY* SVC::ExprGetTypeEntry(CONTEXT_INFO* context, const _TYPE_INDEX& index) {
    static const char* const where = "SVC::ExprGetTypeEntry";
    if (index.table == nullptr) return nullptr;
    HandleState* handle = HandleState::current();
    if (handle != nullptr) {
        if (const TYPE_ENTRY* cached = handle->_typeCache.find(index)) return cached;
    }
    if (const CreatedTypeItem* created = CreatedTypeItem::findType(TypeItem(index), nullptr)) {
        if (tracing())
            pTrace("SVC::ExprGetTypeEntry found typenode for type %lx(%d) in created types",
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(index.table)),
                   static_cast<int>(index.code));
        // Returns before the cache is filled, so created types are looked up anew each time.
        return created->typeEntry();
    }
    // The engine would take the created marker for a table.
    if (index.table == EvaluatorTypeIndex::createdTable()) return substituteTypeEntry();
    const auto f = required<ServiceCall::GetTypeEntry>(1, where);
    const TYPE_ENTRY* entry = nullptr;
    const UBYTE2 rc = f(context, &index, &entry);
    // A call that reports success but sets no entry counts as a failure too.
    if (rc != 0 || entry == nullptr) entry = substituteTypeEntry();
    // The substitute is cached as well, so a failed index need not go to the engine again while
    // the cache holds it.
    if (handle != nullptr) handle->_typeCache.add(index, entry);
    return entry;
}

UBYTEP SVC::ExprQueryRegisterId(CONTEXT_INFO* context, const UBYTE1* name) {
    static const char* const where = "SVC::ExprQueryRegisterId";
    const auto f = required<ServiceCall::QueryRegisterId>(2, where);
    UBYTEP id = 0;
    const UBYTE2 rc = f(context, name, &id);
    if (rc == 0) return id;
    if (tracing())
        fTrace(where, __LINE__, "Failed, rc = %d.  Register = %s", rc,
               name != nullptr ? reinterpret_cast<const char*>(name) : "");
    failed(where);
}

void SVC::ExprQueryRegisterInfo(CONTEXT_INFO* context, UBYTEP id, UBYTE2* kind, UBYTE2* size) {
    static const char* const where = "SVC::ExprQueryRegisterInfo";
    const auto f = required<ServiceCall::QueryRegisterInfo>(3, where);
    const UBYTE2 rc = f(context, id, kind, size);
    if (rc == 0) return;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.  Register id = %ld", rc, static_cast<long>(id));
    failed(where);
}

// Codes 10 and 12 are returned rather than thrown, so a normal return is not yet a success: the
// caller must check for 0 before it uses the buffer.
UBYTE2 SVC::ExprGetRegisterValue(CONTEXT_INFO* context, UBYTEP id, UBYTE1* buffer) {
    static const char* const where = "SVC::ExprGetRegisterValue";
    const auto f = required<ServiceCall::GetRegisterValue>(4, where);
    const UBYTE2 rc = f(context, id, buffer);
    if (rc == 0 || rc == 10 || rc == 12) return rc;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.  Register id = %ld", rc, static_cast<long>(id));
    failed(where);
}

void SVC::ExprSetRegisterValue(CONTEXT_INFO* context, UBYTEP id, const UBYTE1* buffer) {
    static const char* const where = "SVC::ExprSetRegisterValue";
    const auto f = required<ServiceCall::SetRegisterValue>(5, where);
    const UBYTE2 rc = f(context, id, buffer);
    if (rc == 0) return;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.  Register id = %ld", rc, static_cast<long>(id));
    failed(where);
}

EE_ADDR SVC::Expr2MapSection(CONTEXT_INFO* context, unsigned section) {
    static const char* const where = "SVC::Expr2MapSection";
    const auto f = required<ServiceCall::MapSection>(6, where);
    EE_ADDR address{};
    const UBYTE2 rc = f(context, section, &address);
    if (rc == 0) return address;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.  Section ID = %d", rc, static_cast<int>(section));
    failed(where);
}

// Returns the number of bytes read, which can be less than count, so the caller must compare the
// two.
UBYTE4 SVC::Expr2ReadMemory(CONTEXT_INFO* context, const EE_ADDR& address, unsigned count, void* buffer) {
    static const char* const where = "SVC::Expr2ReadMemory2";
    static const char* const signature =
        "UBYTE4 SVC::Expr2ReadMemory(CONTEXT_INFO*, const DebuggeeAddress&, unsigned int, void*)";
    const auto f = required<ServiceCall::ReadMemory>(9, where);
    // The callback takes a non-const pointer; the copy keeps the caller's address unchanged, also
    // for the trace lines below.
    EE_ADDR copy = address;
    UBYTE4 read = 0;
    const UBYTE2 rc = f(context, &copy, count, buffer, &read);
    if (tracing())
        fTrace(signature, __LINE__, "Read %d bytes from location %s; rc = %d", static_cast<int>(count),
               addressText(address), rc);
    if (rc == 0) return read;
    // Code 6 is accepted when something was read: for a count of 16 with 4 bytes read, 4 is
    // returned. With nothing read it fails like the other codes.
    if (rc == 6) {
        if (read != 0) return read;
        if (tracing())
            fTrace(where, __LINE__, "Failed ERROR_InvalidNumBytes.  Address = %s, Bytecount = %d", addressText(address),
                   static_cast<int>(count));
        failed(where);
    }
    if (tracing())
        fTrace(where, __LINE__, "Failed - rc = %d.  Address = %s, Bytecount = %d", rc, addressText(address),
               static_cast<int>(count));
    failed(where);
}

// Unlike the read, it has no partial success: each non-zero rc throws, and the count written then
// appears only in the trace.
UBYTE4 SVC::Expr2WriteMemory(CONTEXT_INFO* context, const EE_ADDR& address, unsigned count, const void* buffer) {
    static const char* const where = "SVC::Expr2WriteMemory";
    static const char* const signature =
        "UBYTE4 SVC::Expr2WriteMemory(CONTEXT_INFO*, const DebuggeeAddress&, unsigned int, const void*)";
    const auto f = required<ServiceCall::WriteMemory>(10, where);
    EE_ADDR copy = address;
    UBYTE4 written = 0;
    const UBYTE2 rc = f(context, &copy, count, buffer, &written);
    if (tracing())
        fTrace(signature, __LINE__, "Write %d bytes to location %s; rc = %d", static_cast<int>(count),
               addressText(address), rc);
    if (rc == 0) return written;
    if (tracing())
        fTrace(where, __LINE__, "Failed - rc = %d.  Address = %s, Bytecount = %d.  Written = %d", rc,
               addressText(address), static_cast<int>(count), static_cast<int>(written));
    failed(where);
}

namespace {

// Common body for the callbacks that take a context and fill one 16-bit word, in slots 11, 12 and
// 15. The caller passes its own name as where, so a failure is reported under that name.
UBYTE2 contextWord(unsigned n, const char* where, CONTEXT_INFO* context) {
    const auto f = required<ServiceCall::GetContextWord>(n, where);
    UBYTE2 word = 0;
    const UBYTE2 rc = f(context, &word);
    if (rc == 0) return word;
    if (SVC::tracing()) SVC::fTrace(where, __LINE__, "Failed - rc = %d.", rc);
    failed(where);
}

}  // namespace

UBYTE2 SVC::ExprGetContextLocationType(CONTEXT_INFO* context) {
    return contextWord(11, "SVC::ExprGetContextLocationType", context);
}

UBYTE2 SVC::ExprGetContextType(CONTEXT_INFO* context) { return contextWord(12, "SVC::ExprGetContextType", context); }

// Gives two results: the callback sets container through the reference, and its word is the return
// value.
UBYTE4 SVC::ExprGetContainingContextInfo(CONTEXT_INFO* context, CONTEXT_INFO*& container) {
    static const char* const where = "SVC::ExprGetContainingContextInfo";
    const auto f = required<ServiceCall::GetContainingContext>(13, where);
    UBYTE4 word = 0;
    const UBYTE2 rc = f(context, &container, &word);
    if (rc == 0) return word;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.", rc);
    failed(where);
}

UBYTE2 SVC::ExprGetNumCallStackItems(CONTEXT_INFO* context) {
    return contextWord(15, "SVC::ExprGetNumCallStackItems", context);
}

void SVC::Expr2GetCallStackEntry(CONTEXT_INFO* context, unsigned short index, CALLSTACK_ITEM2* item) {
    static const char* const where = "SVC::Expr2GetCallStackEntry";
    const auto f = required<ServiceCall::GetCallStackEntry>(16, where);
    const UBYTE2 rc = f(context, index, item);
    if (rc == 0) return;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d., Item = %d", rc, static_cast<int>(index));
    failed(where);
}

// Entry 0 is the top of the stack. Failing to get it throws, whereas the question whether it is
// the real top never does.
int SVC::Expr2GetTopStackEntry(CONTEXT_INFO* context, CALLSTACK_ITEM2* item) {
    static const char* const where = "SVC::Expr2GetTopStackEntry";
    Expr2GetCallStackEntry(context, 0, item);
    const auto f = slot<ServiceCall::IsRealTopOfStack>(37);
    // Slot 37 is optional: without it the entry is taken for the real top, but a callback that
    // fails gives 0.
    if (f == nullptr) {
        if (tracing()) fTrace(where, __LINE__, "No test function - assuming isTOS = 1");
        return 1;
    }
    UBYTE1 flag = 0;
    const UBYTE2 rc = f(context, &flag);
    if (rc == 0) {
        if (tracing()) fTrace(where, __LINE__, "rc = 0; isTOS = %d", static_cast<int>(flag));
        return flag;
    }
    if (tracing()) fTrace(where, __LINE__, "rc = %d; isTOS = 0", rc);
    return 0;
}

// Code 8 is an ordinary outcome and returns null, so callers must test the result; the other
// non-zero codes throw.
const SYMBOL_ENTRY* SVC::ExprSearchForSymbolEntry(CONTEXT_INFO* context, const UBYTE1* name, unsigned flag,
                                                  unsigned kinds) {
    static const char* const where = "SVC::ExprSearchForSymbolEntry";
    static const char* const signature =
        "const SYMBOL_ENTRY* SVC::ExprSearchForSymbolEntry(CONTEXT_INFO*, UBYTE1*, unsigned int, unsigned int)";
    const auto f = required<ServiceCall::SearchForSymbolEntry>(17, where);
    const SYMBOL_ENTRY* entry = nullptr;
    const UBYTE2 rc = f(context, name, flag, kinds, &entry);
    if (tracing()) fTrace(signature, __LINE__, "rc = %d", rc);
    if (rc == 0) return entry;
    if (rc == 8) return nullptr;
    if (tracing())
        fTrace(where, __LINE__, "Failed - rc = %d., Symbol = \"%s\".  Symbols to Search = 0x%x", rc,
               name != nullptr ? reinterpret_cast<const char*>(name) : "", kinds);
    failed(where);
}

// Any non-zero rc gives null, with no exception; only an empty slot throws.
CONTEXT_INFO* SVC::ExprSearchForClass(CONTEXT_INFO* context, const _TYPE_INDEX& index) {
    static const char* const where = "SVC::ExprSearchForClass";
    const auto f = required<ServiceCall::SearchForClass>(18, where);
    CONTEXT_INFO* found = nullptr;
    const UBYTE2 rc = f(context, &index, &found);
    if (tracing()) fTrace(where, __LINE__, "rc = %d", rc);
    return rc == 0 ? found : nullptr;
}

const SYMBOL_ENTRY* SVC::ExprGetBlockSymbol(CONTEXT_INFO* context) {
    static const char* const where = "SVC::ExprGetBlockSymbol";
    const auto f = required<ServiceCall::GetBlockSymbol>(19, where);
    const SYMBOL_ENTRY* entry = nullptr;
    const UBYTE2 rc = f(context, &entry);
    if (rc == 0) return entry;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d", rc);
    failed(where);
}

// The callback's codes are turned round into a truth value: rc 0 becomes 1 and rc 8 becomes 0,
// while anything else throws.
int SVC::ExprSymbolEntryWithinContext(const SYMBOL_ENTRY& entry, CONTEXT_INFO* context) {
    static const char* const where = "SVC::ExprSymbolEntryWithinContext";
    const auto f = required<ServiceCall::SymbolEntryWithinContext>(20, where);
    const UBYTE2 rc = f(&entry, context);
    if (rc == 0) return 1;
    if (rc == 8) return 0;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d", rc);
    failed(where);
}

EE_ADDR SVC::Expr2ComputeThreadStaticBase(CONTEXT_INFO* context) {
    static const char* const where = "SVC::Expr2ComputeThreadStaticBase";
    const auto f = required<ServiceCall::ComputeThreadStaticBase>(30, where);
    EE_ADDR base{};
    const UBYTE2 rc = f(context, &base);
    if (rc == 0) return base;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.", rc);
    failed(where);
}

// Optional, like slot 37: an empty slot 38 answers 0 instead of throwing.
UBYTE2 SVC::Expr2HasShowSelfAction() {
    const auto f = slot<ServiceCall::HasShowSelfAction>(38);
    return f != nullptr ? f() : 0;
}

// Evaluates the length bytes at block through the engine, starting from base.
EE_ADDR SVC::Expr2ComputeDWARFaddress(CONTEXT_INFO* context, const UBYTE1* block, unsigned length,
                                      const EE_ADDR& base) {
    static const char* const where = "SVC::Expr2ComputeDWARFaddress";
    const auto f = required<ServiceCall::ComputeDWARFaddress>(35, where);
    EE_ADDR result{};
    // Again a copy for a non-const pointer. The callback takes the result before the block and the
    // base last, unlike this function's own parameters.
    EE_ADDR copy = base;
    const UBYTE2 rc = f(context, &result, block, length, &copy);
    if (rc == 0) return result;
    if (tracing()) fTrace(where, __LINE__, "Failed - rc = %d.", rc);
    failed(where);
}
