/*
 * Carries failures as exceptions: InvalidOp holds a code, a place and an optional text, while
 * ParseError owns a copy of its text. Constructing an InvalidOp writes its trace line through SVC
 * when tracing is on, so a throw needs no trace call of its own.
 */
#include "evaluator/services/invalid_op.h"

#include <cstring>

#include "evaluator/services/svc.h"

namespace {

// Indexed by code, so the order must follow the enum: entry 3 is RTRC_DivideByZero. A new code
// also needs the bound in codeName raised.
const char* const kNames[] = {
    "Unknown",
    "RTRC_NotSupported",
    "RTRC_IncompatTypes",
    "RTRC_DivideByZero",
    "RTRC_InvalidSymbol",
    "RTRC_ReadMemoryFailed",
    "RTRC_WriteMemoryFailed",
    "RTRC_IntfRoutineFailed",
    "RTRC_NotAllocated",
    "RTRC_InvalidValue",
    "RTRC_Register_Empty",
    "RTRC_Empty_Stack",
    "RTRC_ParserError",
    "RTRC_StackPush",
    "RTRC_Other",
    "RTRC_AssertFail",
    "RTRC_InvalidFormat",
    "RTRC_InvalidString",
    "RTRC_IncompleteSymbol",
    "RTRC_FIXME",
};

}  // namespace

// where is kept as a pointer, not copied, so it must outlive the exception; the callers in SVC
// pass string literals.
InvalidOp::InvalidOp(InvalidOperation code, const char* where, unsigned line)
    : text_(), where_(where), line_(line), code_(code) {
    trace();
}

InvalidOp::InvalidOp(InvalidOperation code, const char* where, unsigned line, const char* text)
    : text_(text, EncodedString::kUTF8), where_(where), line_(line), code_(code) {
    trace();
}

const char* InvalidOp::codeName(int code) {
    return code >= 1 && code <= 19 ? kNames[code] : kNames[0];
}

void InvalidOp::trace() const {
    if (!SVC::tracing()) return;
    const char* text = static_cast<const char*>(text_);
    if (text == nullptr) text = "";
    if (where_ != nullptr)
        SVC::pTrace("InvalidOp %s(%d) at %s(%d)  %s", codeName(code_), static_cast<int>(code_), where_,
                    static_cast<int>(line_), text);
    else
        SVC::pTrace("InvalidOp %s(%d)  %s", codeName(code_), static_cast<int>(code_), text);
}

ParseError::ParseError(ErrorType k, const char* t) : kind(k), text(nullptr) {
    const std::size_t n = t != nullptr ? std::strlen(t) : 0;
    // One byte more than the length, so a null text still gets a one-byte array holding the
    // terminator.
    text = new char[n + 1];
    if (n != 0) std::memcpy(text, t, n);
    text[n] = '\0';
}

ParseError::~ParseError() { delete[] text; }
