// DwarfLocationEvaluator: computes the value of a DWARF 2 location
// expression, in a thread and frame or without a thread (static
// addresses). Every failure leaves valid() at 0.
#ifndef ENGINE_LANGUAGE_DWARF_LOCATION_EVALUATOR_H
#define ENGINE_LANGUAGE_DWARF_LOCATION_EVALUATOR_H

#include <cstddef>
#include <vector>

#include "foundation/unsigned_bits.h"

class HSL_Machine_Expression_Context;
class HSL_Register_Context;
class LCC_Eval_Context_Info;

class DwarfLocationEvaluator {
public:
    // Operations one evaluation performs at most; a loop beyond is invalid.
    static constexpr unsigned kMaxOperations = 65536;

    // In the context's thread and frame (frame 0 is fetched when the
    // context has none), with base pushed first.
    DwarfLocationEvaluator(LCC_Eval_Context_Info& context, const unsigned char* expression, unsigned length,
                           const Unsigned_Bits& base);
    // Without a thread: 8-byte addresses when is64 is non-zero, else 4.
    DwarfLocationEvaluator(const unsigned char* expression, unsigned length, int is64);
    // The general form. machine gives memory and live registers (null: no
    // thread); a register valid in frameRegisters is taken from there.
    // addressSize 8 means 8-byte addresses, anything else 4.
    DwarfLocationEvaluator(const unsigned char* expression, unsigned length, unsigned addressSize,
                           const HSL_Machine_Expression_Context* machine, const HSL_Register_Context* frameRegisters,
                           const Unsigned_Bits& frameBase, bool pushBase, const Unsigned_Bits& base);

    unsigned long long result() const { return result_; }
    int valid() const { return valid_; }
    // 1 when the whole expression is one DW_OP_fbreg.
    int frame_base_only() const { return frameBaseOnly_; }

private:
    void init(const unsigned char* expression, unsigned length, unsigned addressSize,
              const HSL_Machine_Expression_Context* machine, const HSL_Register_Context* frameRegisters,
              unsigned long long frameBase);
    void buildResult(bool pushBase, const Unsigned_Bits& base);
    // Performs the operation at pos_; false stops the evaluation.
    bool perform();
    void push(unsigned long long value) { stack_.push_back(value); }
    unsigned long long pop();
    // The entry n places below the top.
    unsigned long long pick(unsigned long long n);
    bool readFixed(unsigned size, unsigned long long& value);
    bool readUleb(unsigned long long& value);
    bool readSleb(long long& value);
    bool branch(long long offset);
    bool readRegister(unsigned long long number, unsigned long long& value);
    bool readMemory(unsigned long long address, unsigned size, unsigned long long& value);

    unsigned long long result_;
    int valid_;
    int frameBaseOnly_;

    const unsigned char* begin_;
    const unsigned char* end_;
    const unsigned char* pos_;
    unsigned addressSize_;
    const HSL_Machine_Expression_Context* machine_;
    const HSL_Register_Context* frameRegisters_;
    unsigned long long frameBase_;
    std::vector<unsigned long long> stack_;
    bool underflow_;
    // Entries at the bottom not yet popped that were pushed as the base.
    std::size_t baseEntries_;
};

#endif
