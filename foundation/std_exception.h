// StdException: the internal-fault exception, made from a source position
// and a status or a text; it writes an EXCPTN trace line when it is made.
#ifndef FOUNDATION_STD_EXCEPTION_H
#define FOUNDATION_STD_EXCEPTION_H

#include "foundation/encoded_string.h"

class StdException {
public:
    // Status form: the text is empty.
    StdException(const char* file, unsigned line, int status);
    // Text form: the status is -1.
    StdException(const char* file, unsigned line, const char* text);
    StdException(const StdException&) = default;
    StdException& operator=(const StdException&) = default;
    ~StdException();

    [[noreturn]] static void throwException(const char* file, unsigned line, int status);
    [[noreturn]] static void throwException(const char* file, unsigned line, const char* text);

    const char* text() const { return text_; }
    const char* file() const { return file_; }
    unsigned line() const { return line_; }
    int status() const { return status_; }

private:
    EncodedString text_;
    EncodedString file_;
    unsigned line_;
    int status_;
};

#endif
