// InvalidOp: the evaluator's run-time and general failure, thrown by value
// with a code, the throwing function's trace name and line, and an optional
// text; ParseError: the front end's failure, thrown as a heap object.
#ifndef EVALUATOR_SERVICES_INVALID_OP_H
#define EVALUATOR_SERVICES_INVALID_OP_H

#include "foundation/encoded_string.h"

class InvalidOp {
public:
    enum InvalidOperation {
        RTRC_NotSupported = 1,
        RTRC_IncompatTypes = 2,
        RTRC_DivideByZero = 3,
        RTRC_InvalidSymbol = 4,
        RTRC_ReadMemoryFailed = 5,
        RTRC_WriteMemoryFailed = 6,
        RTRC_IntfRoutineFailed = 7,
        RTRC_NotAllocated = 8,
        RTRC_InvalidValue = 9,
        RTRC_Register_Empty = 10,
        RTRC_Empty_Stack = 11,
        RTRC_ParserError = 12,
        RTRC_StackPush = 13,
        RTRC_Other = 14,
        RTRC_AssertFail = 15,
        RTRC_InvalidFormat = 16,
        RTRC_InvalidString = 17,
        RTRC_IncompleteSymbol = 18,
        RTRC_FIXME = 19,
    };

    // Each writes the trace line when tracing is on.
    InvalidOp(InvalidOperation code, const char* where, unsigned line);
    InvalidOp(InvalidOperation code, const char* where, unsigned line, const char* text);  // text as UTF-8

    // "InvalidOp <name>(<code>) at <where>(<line>)  <text>", without the
    // place when where is null.
    void trace() const;
    // The RTRC_ name of a code; "Unknown" outside 1 to 19.
    static const char* codeName(int code);

    const EncodedString& text() const { return text_; }
    const char* where() const { return where_; }
    unsigned line() const { return line_; }
    InvalidOperation code() const { return code_; }

private:
    EncodedString text_;
    const char* where_;
    unsigned line_;
    InvalidOperation code_;
};

class ParseError {
public:
    enum ErrorType {
        t_errorAt = 0,
        t_noSymbol = 1,
        t_noType = 2,
        t_notPointer = 3,
        t_notClassScope = 4,
        t_badLiteral = 5,
        t_invalidOperand = 6,
        t_unexpectedType = 7,
        t_unexpectedOperator = 8,
        t_unexpectedOperation = 9,
        t_unsupportedOperator = 10,
        t_unspecified = 11,
    };

    // Copies the text; null gives the empty text.
    ParseError(ErrorType kind, const char* text);
    ~ParseError();
    ParseError(const ParseError&) = delete;
    ParseError& operator=(const ParseError&) = delete;

    ErrorType kind;
    char* text;
};

#endif
