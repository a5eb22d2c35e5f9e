/*
 * Records code generation calls as a byte stream and later replays them against the global
 * functions of the same names. Each gen method has Buffer's append reserve room for an opcode and
 * its operand in a list of chunks, then writes the operand's fields. execute() walks the chunks in
 * order, finds each operand through layoutOf and operandSize, and leaves decoding and the real
 * call to run(). Writer and reader each spell out the field offsets and the alignment, so a change
 * to one needs the same change in the other.
 */
#include "evaluator/compiler/instruction_stream.h"

#include <cstring>

#include "evaluator/runtime/runtime_calls.h"
#include "foundation/target_bytes.h"

namespace {

using Chunk = EE_InstructionStream::Buffer::Chunk;
using tb = EE_InstructionStream;

// Stores the address, not the object: a recorded type or symbol has to stay alive until the stream
// is replayed, and the bytes mean nothing in another process. referenceSize has to be large enough
// for a pointer.
void writeReference(unsigned char* p, const void* object) {
    target_bytes::writeUnsigned(p, EE_InstructionStream::referenceSize,
                                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)));
}

// The stream doesn't record what an address points to; the opcode alone decides T, so the type
// asked for in run() has to match what the gen method wrote.
template <class T>
const T* readReference(const unsigned char* p) {
    return reinterpret_cast<const T*>(
        static_cast<std::uintptr_t>(target_bytes::readUnsigned(p, EE_InstructionStream::referenceSize)));
}

// The two variable layouts differ: text has a 2-byte length that counts the terminating null,
// bytes has a 4-byte length and no terminator.
enum class Layout { none, shortValue, label, count, type, symbol, offset, twoTypes, indirect, constant, text, bytes };

// An opcode that isn't listed counts as having no operand, and run() then gets a null pointer for
// it. A new opcode with an operand therefore needs a case here as well as in run().
Layout layoutOf(unsigned op) {
    switch (op) {
        case tb::opLoadI: return Layout::shortValue;
        case tb::opIndex: return Layout::offset;
        case tb::opLabel:
        case tb::opTrueJump:
        case tb::opFalseJump:
        case tb::opJump: return Layout::label;
        case tb::opConvert: return Layout::type;
        case tb::opLoad:
        case tb::opLoadAddress:
        case tb::opLoadMemberSym:
        case tb::opLoadMemberOffset:
        case tb::opStoreMember: return Layout::symbol;
        case tb::opCall: return Layout::count;
        case tb::opLoadIntegralValue:
        case tb::opLoadRealValue: return Layout::text;
        case tb::opLoadIndirect: return Layout::indirect;
        case tb::opLoadBaseAddress: return Layout::twoTypes;
        case tb::opString:
        case tb::opWideString:
        case tb::opLoadChar:
        case tb::opLoadWChar: return Layout::bytes;
        case tb::opLoadIntegralConstant: return Layout::constant;
        default: return Layout::none;
    }
}

// The operand's size, or 0 when the operand (its length field included)
// does not lie within the `room` bytes left in the chunk.
unsigned operandSize(Layout layout, const unsigned char* p, unsigned room) {
    unsigned size = 0;
    switch (layout) {
        case Layout::none: return 0;
        case Layout::shortValue: size = 2; break;
        case Layout::label:
        case Layout::count: size = 4; break;
        case Layout::type:
        case Layout::symbol: size = tb::referenceSize; break;
        case Layout::offset: size = 8; break;
        case Layout::twoTypes: size = 2 * tb::referenceSize; break;
        case Layout::indirect: size = tb::indirectSize; break;
        case Layout::constant: size = tb::constantSize; break;
        case Layout::text:
            // The length field itself has to be inside the chunk before it can be read.
            if (room < 2) return 0;
            size = 2u + target_bytes::readU16(p);
            break;
        case Layout::bytes:
            if (room < 4) return 0;
            // Checked before the 4 is added, because the sum could wrap: a length of 0xFFFFFFFF
            // plus 4 would come out as 3 and pass the last test.
            if (target_bytes::readU32(p) > room) return 0;
            size = 4u + target_bytes::readU32(p);
            break;
    }
    // Each layout with an operand takes at least 2 bytes, so 0 is free to mean failure; even an
    // empty byte string has size 4.
    return size <= room ? size : 0;
}

// Decodes one operand and makes the matching global call. p points at the aligned operand, already
// checked by operandSize, and is null for opcodes without one.
void run(unsigned op, const unsigned char* p) {
    switch (op) {
        case tb::opPointerAdd: ::genPointerAdd(); break;
        case tb::opAdd: ::genAdd(); break;
        case tb::opPointerSubtract: ::genPointerSubtract(); break;
        case tb::opSubtract: ::genSubtract(); break;
        case tb::opMult: ::genMult(); break;
        case tb::opDivide: ::genDivide(); break;
        case tb::opModulus: ::genModulus(); break;
        case tb::opConcatenate: ::genConcatenate(); break;
        case tb::opBitAnd: ::genBitAnd(); break;
        case tb::opBitOr: ::genBitOr(); break;
        case tb::opBitXor: ::genBitXor(); break;
        case tb::opNegate: ::genNegate(); break;
        case tb::opComplement: ::genComplement(); break;
        case tb::opNot: ::genNot(); break;
        case tb::opRealPart: ::genRealPart(); break;
        case tb::opImaginaryPart: ::genImaginaryPart(); break;
        case tb::opLoadNULL: ::genLoadNULL(); break;
        case tb::opLoadThis: ::genLoadThis(); break;
        case tb::opLogicalShiftLeft: ::genLogicalShiftLeft(); break;
        case tb::opLogicalShiftRight: ::genLogicalShiftRight(); break;
        case tb::opArithmeticShiftRight: ::genArithmeticShiftRight(); break;
        case tb::opEQ: ::genEQ(); break;
        case tb::opNE: ::genNE(); break;
        case tb::opLT: ::genLT(); break;
        case tb::opLE: ::genLE(); break;
        case tb::opGT: ::genGT(); break;
        case tb::opGE: ::genGE(); break;
        case tb::opStore: ::genStore(); break;
        case tb::opDupValue: ::genDupValue(); break;
        case tb::opPop: ::genPop(); break;
        case tb::opLoadI: ::genLoadI(target_bytes::readS16(p)); break;
        case tb::opIndex: ::genIndex(target_bytes::readS64(p)); break;
        case tb::opLabel: ::genLabel(target_bytes::readU32(p)); break;
        case tb::opTrueJump: ::genTrueJump(target_bytes::readU32(p)); break;
        case tb::opFalseJump: ::genFalseJump(target_bytes::readU32(p)); break;
        case tb::opJump: ::genJump(target_bytes::readU32(p)); break;
        case tb::opConvert: ::genConvert(readReference<TypeItem>(p)); break;
        case tb::opLoad: ::genLoad(readReference<SymbolItem>(p)); break;
        case tb::opLoadAddress: ::genLoadAddress(readReference<SymbolItem>(p)); break;
        case tb::opLoadMemberSym: ::genLoadMemberSym(readReference<SymbolItem>(p)); break;
        case tb::opLoadMemberOffset: ::genLoadMemberOffset(readReference<SymbolItem>(p)); break;
        case tb::opStoreMember: ::genStoreMember(readReference<SymbolItem>(p)); break;
        case tb::opCall: ::genCall(target_bytes::readU32(p)); break;
        // Skips the 2-byte length; the callee gets no count and depends on the terminating null
        // that text() stored.
        case tb::opLoadIntegralValue: ::genLoadIntegralValue(reinterpret_cast<const Char*>(p + 2)); break;
        case tb::opLoadRealValue: ::genLoadRealValue(reinterpret_cast<const Char*>(p + 2)); break;
        // The offset takes the first 8 bytes, the type's address follows.
        case tb::opLoadIndirect:
            ::genLoadIndirect(target_bytes::readS64(p), readReference<TypeItem>(p + 8));
            break;
        case tb::opLoadBaseAddress:
            ::genLoadBaseAddress(readReference<TypeItem>(p), readReference<TypeItem>(p + tb::referenceSize));
            break;
        // The count goes along with the pointer, as these bytes may contain nulls and have no
        // terminator. The pointer leads into the chunk itself, which lives until the Buffer is
        // destroyed.
        case tb::opString: ::genString(reinterpret_cast<const Char*>(p + 4), target_bytes::readU32(p)); break;
        case tb::opWideString:
            ::genWideString(reinterpret_cast<const Char*>(p + 4), target_bytes::readU32(p));
            break;
        case tb::opLoadChar: ::genLoadChar(reinterpret_cast<const Char*>(p + 4), target_bytes::readU32(p)); break;
        case tb::opLoadWChar:
            ::genLoadWChar(reinterpret_cast<const Char*>(p + 4), target_bytes::readU32(p));
            break;
        // Fields in order: value, type, sign byte, one filler byte, size. With a referenceSize of
        // 8 they would start at 0, 8, 16, 17 and 18.
        case tb::opLoadIntegralConstant:
            ::genLoadIntegralConstant(target_bytes::readU64(p), readReference<TypeItem>(p + 8),
                                      target_bytes::readU8(p + 8 + tb::referenceSize),
                                      target_bytes::readS16(p + 8 + tb::referenceSize + 2));
            break;
        default: break;
    }
}

}  // namespace

// Frees the chunks one by one, reading next before the delete. The types and symbols whose
// addresses they hold are not touched.
EE_InstructionStream::Buffer::~Buffer() {
    while (first_ != nullptr) {
        Chunk* next = first_->next;
        delete first_;
        first_ = next;
    }
}

// Links an empty chunk at the tail, so that list order is recording order. first_ and last_ are
// null together only before the first chunk.
EE_InstructionStream::Buffer::Chunk* EE_InstructionStream::Buffer::newChunk() {
    Chunk* c = new Chunk;
    c->count = 0;
    c->next = nullptr;
    if (last_ == nullptr) {
        first_ = c;
    } else {
        last_->next = c;
    }
    last_ = c;
    return c;
}

// Reserves one instruction and returns where its operand goes; the caller fills in the bytes. An
// instruction is never split over two chunks, and existing chunks don't move when more are added.
// The result is null, with nothing recorded, when len exceeds largestOperand.
unsigned char* EE_InstructionStream::Buffer::append(std::uint8_t op, unsigned len) {
    if (len > largestOperand) return nullptr;
    Chunk* c = last_ != nullptr ? last_ : newChunk();
    // Aligns the operand to 4 bytes from the start of data. With count 5 the opcode goes to 5,
    // padding is 2 and the operand starts at 8; with count 3 no padding is needed and it starts at
    // 4. Without an operand the next opcode follows directly.
    unsigned padding = len == 0 ? 0 : (4 - (c->count + 1u) % 4) % 4;
    // The rest of the old chunk stays unused and outside its count, so execute() moves on from
    // there. The new chunk isn't tested again: usable has to hold an opcode, 3 bytes of padding
    // and largestOperand.
    if (c->count + padding + len + 1u > usable) {
        c = newChunk();
        // In an empty chunk the opcode is at 0 and the operand at 4, hence always 3.
        padding = len == 0 ? 0 : 3;
    }
    c->data[c->count] = op;
    const unsigned operand = c->count + 1u + padding;
    // count is 16 bits wide, so usable must not exceed 65535. The padding bytes are left
    // unwritten, as the reader skips them.
    c->count = static_cast<std::uint16_t>(operand + len);
    return c->data + operand;
}

void EE_InstructionStream::plain(Opcode op) { buffer_.append(op, 0); }

// Also serves genCall, whose argument count has the same 4-byte form as a label number.
void EE_InstructionStream::label(Opcode op, unsigned value) {
    target_bytes::writeU32(buffer_.append(op, 4), value);
}

void EE_InstructionStream::symbol(Opcode op, const SymbolItem* s) {
    writeReference(buffer_.append(op, referenceSize), s);
}

// Returns false and records nothing when the text is too long. The pointer from append is written
// to directly, so longestText plus the 2 length bytes has to fit in largestOperand.
bool EE_InstructionStream::text(Opcode op, const char* text) {
    // The terminating null is counted and copied: "12" has length 3 and an operand of 5 bytes.
    const std::size_t length = std::strlen(text) + 1;
    if (length > longestText) return false;
    unsigned char* p = buffer_.append(op, static_cast<unsigned>(2 + length));
    target_bytes::writeU16(p, static_cast<std::uint16_t>(length));
    std::memcpy(p + 2, text, length);
    return true;
}

// Like text(), but n is given by the caller and nulls are ordinary data; longestBytes plus 4 has
// to fit in largestOperand.
bool EE_InstructionStream::bytes(Opcode op, const char* bytes, unsigned n) {
    if (n > longestBytes) return false;
    unsigned char* p = buffer_.append(op, 4 + n);
    target_bytes::writeU32(p, n);
    // With n at 0 the source isn't used and may be null, which memcpy wouldn't allow.
    if (n != 0) std::memcpy(p + 4, bytes, n);
    return true;
}

// The methods from here to genEnd record a bare opcode, one byte without padding.
void EE_InstructionStream::genPointerAdd() { plain(opPointerAdd); }
void EE_InstructionStream::genAdd() { plain(opAdd); }
void EE_InstructionStream::genPointerSubtract() { plain(opPointerSubtract); }
void EE_InstructionStream::genSubtract() { plain(opSubtract); }
void EE_InstructionStream::genMult() { plain(opMult); }
void EE_InstructionStream::genDivide() { plain(opDivide); }
void EE_InstructionStream::genModulus() { plain(opModulus); }
void EE_InstructionStream::genConcatenate() { plain(opConcatenate); }
void EE_InstructionStream::genBitAnd() { plain(opBitAnd); }
void EE_InstructionStream::genBitOr() { plain(opBitOr); }
void EE_InstructionStream::genBitXor() { plain(opBitXor); }
void EE_InstructionStream::genNegate() { plain(opNegate); }
void EE_InstructionStream::genComplement() { plain(opComplement); }
void EE_InstructionStream::genNot() { plain(opNot); }
void EE_InstructionStream::genRealPart() { plain(opRealPart); }
void EE_InstructionStream::genImaginaryPart() { plain(opImaginaryPart); }
void EE_InstructionStream::genLoadNULL() { plain(opLoadNULL); }
void EE_InstructionStream::genLoadThis() { plain(opLoadThis); }
void EE_InstructionStream::genLogicalShiftLeft() { plain(opLogicalShiftLeft); }
void EE_InstructionStream::genLogicalShiftRight() { plain(opLogicalShiftRight); }
void EE_InstructionStream::genArithmeticShiftRight() { plain(opArithmeticShiftRight); }
void EE_InstructionStream::genEQ() { plain(opEQ); }
void EE_InstructionStream::genNE() { plain(opNE); }
void EE_InstructionStream::genLT() { plain(opLT); }
void EE_InstructionStream::genLE() { plain(opLE); }
void EE_InstructionStream::genGT() { plain(opGT); }
void EE_InstructionStream::genGE() { plain(opGE); }
void EE_InstructionStream::genStore() { plain(opStore); }
void EE_InstructionStream::genDupValue() { plain(opDupValue); }
void EE_InstructionStream::genPop() { plain(opPop); }
// Replay ends at this opcode; whatever is recorded after it is kept and counted by size(), but not
// run.
void EE_InstructionStream::genEnd() { plain(opEnd); }

void EE_InstructionStream::genLoadI(short size) { target_bytes::writeS16(buffer_.append(opLoadI, 2), size); }

void EE_InstructionStream::genIndex(long long elementSize) {
    target_bytes::writeS64(buffer_.append(opIndex, 8), elementSize);
}

void EE_InstructionStream::genLabel(unsigned l) { label(opLabel, l); }
void EE_InstructionStream::genTrueJump(unsigned l) { label(opTrueJump, l); }
void EE_InstructionStream::genFalseJump(unsigned l) { label(opFalseJump, l); }
void EE_InstructionStream::genJump(unsigned l) { label(opJump, l); }
void EE_InstructionStream::genCall(unsigned count) { label(opCall, count); }

void EE_InstructionStream::genConvert(const TypeItem* type) {
    writeReference(buffer_.append(opConvert, referenceSize), type);
}

void EE_InstructionStream::genLoad(const SymbolItem* s) { symbol(opLoad, s); }
void EE_InstructionStream::genLoadAddress(const SymbolItem* s) { symbol(opLoadAddress, s); }
void EE_InstructionStream::genLoadMemberSym(const SymbolItem* s) { symbol(opLoadMemberSym, s); }
void EE_InstructionStream::genLoadMemberOffset(const SymbolItem* s) { symbol(opLoadMemberOffset, s); }
void EE_InstructionStream::genStoreMember(const SymbolItem* s) { symbol(opStoreMember, s); }

void EE_InstructionStream::genLoadIndirect(long long offset, const TypeItem* type) {
    unsigned char* p = buffer_.append(opLoadIndirect, indirectSize);
    // Has to come before the two writes; it gives a defined value to any part of the operand they
    // don't cover.
    std::memset(p, 0, indirectSize);
    target_bytes::writeS64(p, offset);
    writeReference(p + 8, type);
}

void EE_InstructionStream::genLoadBaseAddress(const TypeItem* target, const TypeItem* current) {
    unsigned char* p = buffer_.append(opLoadBaseAddress, 2 * referenceSize);
    // Target first, then current: run() reads them back by position, and both have the same type,
    // so a swap would go unnoticed.
    writeReference(p, target);
    writeReference(p + referenceSize, current);
}

void EE_InstructionStream::genLoadIntegralConstant(unsigned long long value, const TypeItem* type,
                                                   unsigned char isSigned, short size) {
    unsigned char* p = buffer_.append(opLoadIntegralConstant, constantSize);
    target_bytes::writeU64(p, value);
    writeReference(p + 8, type);
    target_bytes::writeU8(p + 8 + referenceSize, isSigned);
    // Fills the byte between the sign and the 2-byte size, which run() skips, so that no part of
    // the operand is left unset.
    target_bytes::writeU8(p + 8 + referenceSize + 1, 0);
    target_bytes::writeS16(p + 8 + referenceSize + 2, size);
}

// These six pass on the false of text() or bytes(); the caller has to check it, since the
// instruction is then missing from the stream.
bool EE_InstructionStream::genLoadIntegralValue(const char* t) { return text(opLoadIntegralValue, t); }
bool EE_InstructionStream::genLoadRealValue(const char* t) { return text(opLoadRealValue, t); }
bool EE_InstructionStream::genString(const char* b, unsigned n) { return bytes(opString, b, n); }
bool EE_InstructionStream::genWideString(const char* b, unsigned n) { return bytes(opWideString, b, n); }
bool EE_InstructionStream::genLoadChar(const char* b, unsigned n) { return bytes(opLoadChar, b, n); }
bool EE_InstructionStream::genLoadWChar(const char* b, unsigned n) { return bytes(opLoadWChar, b, n); }

// Replays the stream from the start and leaves it unchanged, so it can be run more than once. When
// it stops early, the calls already made stay made and the caller isn't told.
void EE_InstructionStream::execute() const {
    const Chunk* c = buffer_.first();
    unsigned offset = 0;
    while (c != nullptr) {
        // offset counts from the start of the current chunk, so it restarts at 0 in the next one.
        // The loop ends with the last chunk even if genEnd was never recorded.
        if (offset >= c->count) {
            c = c->next;
            offset = 0;
            continue;
        }
        const unsigned op = c->data[offset];
        // An opcode beyond opLast ends the whole replay, not just this chunk.
        if (op == opEnd || op > opLast) return;
        ++offset;
        const Layout layout = layoutOf(op);
        // No rounding up here, because append adds no padding when there is no operand.
        if (layout == Layout::none) {
            run(op, nullptr);
            continue;
        }
        // Repeats append's alignment: after an opcode at 5 the offset is 6 and becomes 8, after
        // one at 3 it is 4 and stays.
        offset = (offset + 3u) & ~3u;
        // Rounding up can carry offset past count when the chunk ends right after an opcode; the
        // unsigned subtraction would then wrap to a huge room.
        const unsigned room = offset <= c->count ? c->count - offset : 0;
        const unsigned size = operandSize(layout, c->data + offset, room);
        // An operand that does not lie within its chunk is no instruction
        // this stream wrote: stop rather than read past it.
        if (size == 0) return;
        run(op, c->data + offset);
        offset += size;
    }
}

// Counts opcodes, padding, length fields and operands, but not the unused ends of chunks that were
// left for a new one.
std::uint64_t EE_InstructionStream::size() const {
    std::uint64_t total = 0;
    for (const Chunk* c = buffer_.first(); c != nullptr; c = c->next) total += c->count;
    return total;
}
