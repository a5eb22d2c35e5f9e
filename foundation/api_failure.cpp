/*
 * Turns a failure type, a return code and an optional reason into an exception that traces itself
 * while it is built. Each throwException builds its own class from the same arguments, so throwing
 * through the base one never looks up system text. In the derived class the base part comes first,
 * then failureText supplies a missing errno reason.
 */
#include "foundation/api_failure.h"

#include <cstring>

#include "foundation/trace.h"

CUL_ApiFailure::CUL_ApiFailure(FailType type, unsigned int rc, const char* reason)
    : type_(type), rc_(rc),
      reason_(reason != nullptr ? EncodedString(reason, EncodedString::kUnknown) : EncodedString()) {
    traceWarning(__PRETTY_FUNCTION__, __LINE__, "failtype=%d (`%s') rc=%d reason=`%s'",
                 static_cast<int>(type_), type_to_name(type_), static_cast<int>(rc_),
                 static_cast<const char*>(reason_));
}

CUL_ApiFailure::~CUL_ApiFailure() = default;

const char* CUL_ApiFailure::type_to_name(FailType type) {
    switch (type) {
    case kUndefined:
        return "kUndefined";
    case kApiRc:
        return "kApiRc";
    case kErrno:
        return "kErrno";
    case kCommunications:
        return "kCommunications";
    }
    // A value outside 0 to 3, cast from an int, ends up here, so the trace line still gets a
    // printable name.
    return "other failure (update CUL_Api_Failure::type_to_name?)";
}

void CUL_ApiFailure::addReason(const char* text) {
    if (text == nullptr) return;
    reason_ += EncodedString(text, EncodedString::kUnknown);
}

void CUL_ApiFailure::throwException(FailType type, unsigned int rc, const char* reason) {
    throw CUL_ApiFailure(type, rc, reason);
}

UNIX_ApiFailure::UNIX_ApiFailure(FailType type, unsigned int rc, const char* reason)
    : CUL_ApiFailure(type, rc, reason) {
    // The base constructor has already written its trace line, so the system text reaches the
    // exception but not that line. A reason of "" counts as given and stays.
    if (type == kErrno && reason == nullptr) reason_ = failureText(rc);
}

EncodedString UNIX_ApiFailure::failureText(unsigned int rc) {
    char buffer[256];
    buffer[0] = '\0';
    // The GNU form returns either its own static text or the buffer.
    const char* text = strerror_r(static_cast<int>(rc), buffer, sizeof buffer);
    if (text == nullptr) return EncodedString();
    return EncodedString(text, EncodedString::kNative);
}

void UNIX_ApiFailure::throwException(FailType type, unsigned int rc, const char* reason) {
    throw UNIX_ApiFailure(type, rc, reason);
}
