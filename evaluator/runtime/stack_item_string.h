// StackItemString: a string literal of the expression, narrow or wide, held
// in the evaluator's own memory and behaving as a pointer to its first
// character. Its address is a host address of the host's width; pointer
// arithmetic moves a position within the literal, which is checked.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_STRING_H
#define EVALUATOR_RUNTIME_STACK_ITEM_STRING_H

#include <vector>

#include "evaluator/runtime/stack_item_address.h"
#include "foundation/byte_string.h"

class StackItemString : public StackItemAddress {
public:
    // The literal's text as written (escapes undone here).
    StackItemString(HandleState& rep, const ByteString& literal, bool wide);
    // The copy's address lies in its own text at the same position.
    StackItemString(const StackItemString& other);

    StackItem* clone() const override;
    // RTRC_Other: a literal is never read from the debuggee.
    void load(const DebuggeeLocation& location) override;
    // Bytes from the current character to the end, terminator excluded.
    std::uint32_t stringLength() const override;
    // RTRC_NotSupported when the position lies outside the literal (the
    // position of the terminator is inside).
    void validateAddress() const override;
    void genPointerAdd(const StackItem& operand) override;
    void genPointerSubtract(const StackItem& operand) override;
    void genAdd(const StackItem& operand) override;
    void genSubtract(const StackItem& operand) override;
    void genIndex(const StackItem& index, int elementSize) override;
    // Adjacent literals: this one's characters, then the operand's.
    void genConcatenate(const StackItem& operand) override;

    bool wide() const { return wide_; }
    std::uint32_t length() const { return length_; }
    const unsigned char* text() const { return text_.data(); }
    // The address's offset from the start of the text.
    std::uint64_t position() const;

private:
    std::uint64_t start() const;
    // The address at the given offset in the text.
    void point(std::uint64_t position);
    void terminate();
    // RTRC_Other for a pointer into the debuggee.
    static void refuseDebuggeePointer(const StackItem& operand, const char* where, unsigned line);

    bool wide_;
    std::uint32_t length_ = 0;
    std::vector<unsigned char> text_;
};

#endif
