// EE_InstructionStream: the byte code of one compiled expression, appended
// one instruction per emitter call into linked chunks, and its interpreter,
// which hands each instruction to the run-time call of the same name.
#ifndef EVALUATOR_COMPILER_INSTRUCTION_STREAM_H
#define EVALUATOR_COMPILER_INSTRUCTION_STREAM_H

#include <cstdint>

class TypeItem;
class SymbolItem;

class EE_InstructionStream {
public:
    // Singly linked chunks; an instruction never straddles two and a chunk
    // uses at most `usable` of its data bytes.
    class Buffer {
    public:
        static constexpr unsigned dataSize = 4096;
        static constexpr unsigned usable = 4095;
        // The largest operand an instruction can carry: a fresh chunk's
        // usable bytes less the opcode and its three padding bytes.
        static constexpr unsigned largestOperand = usable - 4;

        struct Chunk {
            alignas(8) unsigned char data[dataSize];
            std::uint16_t count;
            Chunk* next;
        };

        Buffer() = default;
        ~Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        // Places the opcode and the padding that brings a non-empty operand
        // to a multiple of 4 and returns the operand area of len bytes for
        // the caller to fill; null (nothing appended) when len exceeds
        // largestOperand.
        unsigned char* append(std::uint8_t op, unsigned len);

        const Chunk* first() const { return first_; }

    private:
        Chunk* newChunk();

        Chunk* first_ = nullptr;
        Chunk* last_ = nullptr;
    };

    enum Opcode : std::uint8_t {
        opEnd = 0,
        opPointerAdd, opAdd, opPointerSubtract, opSubtract, opMult, opDivide, opModulus,
        opConcatenate, opBitAnd, opBitOr, opBitXor, opNegate, opComplement, opNot, opRealPart,
        opImaginaryPart, opLoadNULL, opLoadThis, opLogicalShiftLeft, opLogicalShiftRight,
        opArithmeticShiftRight, opEQ, opNE, opLT, opLE, opGT, opGE, opStore, opDupValue, opPop,
        opLoadI, opIndex, opLabel, opTrueJump, opFalseJump, opJump, opConvert, opLoad,
        opLoadAddress, opLoadMemberSym, opLoadMemberOffset, opStoreMember, opCall,
        opLoadIntegralValue, opLoadRealValue, opLoadIndirect, opLoadBaseAddress, opString,
        opWideString, opLoadChar, opLoadWChar, opLoadIntegralConstant,
        opLast = opLoadIntegralConstant
    };

    // Type and symbol references are host addresses at host pointer width;
    // the fields are stored most significant byte first.
    static constexpr unsigned referenceSize = sizeof(void*);
    // Operand sizes of the layouts whose size does not depend on the value.
    static constexpr unsigned indirectSize = 8 + referenceSize < 16 ? 16 : 8 + referenceSize;
    static constexpr unsigned constantSize = 8 + referenceSize + 4;
    // Longest text (its NUL included) and byte string an instruction holds.
    static constexpr unsigned longestText = Buffer::largestOperand - 2;
    static constexpr unsigned longestBytes = Buffer::largestOperand - 4;

    void genPointerAdd();
    void genAdd();
    void genPointerSubtract();
    void genSubtract();
    void genMult();
    void genDivide();
    void genModulus();
    void genConcatenate();
    void genBitAnd();
    void genBitOr();
    void genBitXor();
    void genNegate();
    void genComplement();
    void genNot();
    void genRealPart();
    void genImaginaryPart();
    void genLoadNULL();
    void genLoadThis();
    void genLogicalShiftLeft();
    void genLogicalShiftRight();
    void genArithmeticShiftRight();
    void genEQ();
    void genNE();
    void genLT();
    void genLE();
    void genGT();
    void genGE();
    void genStore();
    void genDupValue();
    void genPop();
    void genLoadI(short size);
    void genIndex(long long elementSize);
    void genLabel(unsigned label);
    void genTrueJump(unsigned label);
    void genFalseJump(unsigned label);
    void genJump(unsigned label);
    void genCall(unsigned count);
    void genConvert(const TypeItem* type);
    void genLoad(const SymbolItem* symbol);
    void genLoadAddress(const SymbolItem* symbol);
    void genLoadMemberSym(const SymbolItem* symbol);
    void genLoadMemberOffset(const SymbolItem* symbol);
    void genStoreMember(const SymbolItem* symbol);
    void genLoadIndirect(long long offset, const TypeItem* type);
    void genLoadBaseAddress(const TypeItem* target, const TypeItem* current);
    void genLoadIntegralConstant(unsigned long long value, const TypeItem* type, unsigned char isSigned,
                                 short size);
    // A NUL-terminated text; false (nothing appended) for a text longer than
    // longestText with its NUL.
    bool genLoadIntegralValue(const char* text);
    bool genLoadRealValue(const char* text);
    // n bytes, no terminator added; false (nothing appended) above longestBytes.
    bool genString(const char* bytes, unsigned n);
    bool genWideString(const char* bytes, unsigned n);
    bool genLoadChar(const char* bytes, unsigned n);
    bool genLoadWChar(const char* bytes, unsigned n);
    // The end marker, appended once after emission.
    void genEnd();

    // Runs the stream once from its first byte to the end marker (or an
    // opcode above opLast, or the end of the last chunk). Failures of the
    // run-time calls pass through; the stream is not changed.
    void execute() const;

    // Bytes in use over all chunks.
    std::uint64_t size() const;
    const Buffer& buffer() const { return buffer_; }

private:
    void plain(Opcode op);
    void label(Opcode op, unsigned value);
    void symbol(Opcode op, const SymbolItem* s);
    bool text(Opcode op, const char* text);
    bool bytes(Opcode op, const char* bytes, unsigned n);

    Buffer buffer_;
};

#endif
