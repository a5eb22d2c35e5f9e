// CUL_ApiFailure: the exception thrown by value for a failed system call;
// UNIX_ApiFailure fills in the system's error text for errno failures.
#ifndef FOUNDATION_API_FAILURE_H
#define FOUNDATION_API_FAILURE_H

#include "foundation/encoded_string.h"

class CUL_ApiFailure {
public:
    enum FailType : int {
        kUndefined = 0,
        kApiRc = 1,
        kErrno = 2,
        kCommunications = 3,
    };

    // A null reason gives an empty one. Writes a WARNING trace line.
    CUL_ApiFailure(FailType type, unsigned int rc, const char* reason);
    CUL_ApiFailure(const CUL_ApiFailure&) = default;
    CUL_ApiFailure& operator=(const CUL_ApiFailure&) = default;
    virtual ~CUL_ApiFailure();

    static const char* type_to_name(FailType type);
    // Appends text to the reason; nothing for null.
    void addReason(const char* text);
    [[noreturn]] static void throwException(FailType type, unsigned int rc, const char* reason);

    FailType failType() const { return type_; }
    unsigned int returnCode() const { return rc_; }
    const EncodedString& reason() const { return reason_; }

protected:
    FailType type_;
    unsigned int rc_;
    EncodedString reason_;
};

class UNIX_ApiFailure : public CUL_ApiFailure {
public:
    // A kErrno failure without a reason takes the strerror text of rc.
    UNIX_ApiFailure(FailType type, unsigned int rc, const char* reason = nullptr);

    // The strerror text of rc; "" when there is none.
    static EncodedString failureText(unsigned int rc);
    [[noreturn]] static void throwException(FailType type, unsigned int rc, const char* reason);
};

#endif
