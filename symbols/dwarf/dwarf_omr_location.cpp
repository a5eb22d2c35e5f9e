/*
 * Decodes DWARF location blocks of one operation by matching the opcode byte and then reading its
 * operand. The converters report success only when the operand ends exactly at the end of the
 * block, so a longer expression is refused rather than half understood. The indirect form strips
 * its trailing opcode and reuses the base offset decoder, and the register lookup builds on
 * registerNumber.
 */
#include "symbols/dwarf/dwarf_omr_location.h"

#include "foundation/critical_section.h"
#include "foundation/leb128.h"
#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "ppc/hsl_processor.h"

namespace {

const unsigned char kOpAddr = 0x03;
const unsigned char kOpDeref = 0x06;
const unsigned char kOpPlusUconst = 0x23;
const unsigned char kOpReg0 = 0x50;
const unsigned char kOpReg31 = 0x6f;
const unsigned char kOpBreg31 = 0x8f;
const unsigned char kOpRegx = 0x90;
const unsigned char kOpFbreg = 0x91;

// One LEB128 number from p, not past end; false when it does not end
// before end.
bool readLEB(const unsigned char*& p, const unsigned char* end, bool isSigned, unsigned long long& value) {
    if (isSigned) {
        const SLEB128 number(p, end);
        value = number.bits().value();
        return number.complete();
    }
    const ULEB128 number(p, end);
    value = number.value();
    return number.complete();
}

}  // namespace

int DWARF_OMRLocation::convertToAddress(Unsigned_Bits& address, bool is64) const {
    if (length_ == 0 || data_ == nullptr || data_[0] != kOpAddr) return 1;
    const unsigned int n = is64 ? 8 : 4;
    // The subtraction cannot wrap, since a zero length was refused above. With n = 4 a block of 5
    // bytes passes both this test and the last one; one of 6 bytes still sets address but answers
    // 1.
    if (length_ - 1 < n) return 1;
    address = Unsigned_Bits(target_bytes::readUnsigned(data_ + 1, n));
    return length_ == 1 + n ? 0 : 1;
}

int DWARF_OMRLocation::convertToFixedOffset(long long& offset) const {
    if (length_ == 0 || data_ == nullptr || data_[0] != kOpPlusUconst) return 1;
    const unsigned char* p = data_ + 1;
    const unsigned char* end = data_ + length_;
    unsigned long long v = 0;
    if (!readLEB(p, end, false, v)) return 1;
    offset = static_cast<long long>(v);
    return p == end ? 0 : 1;
}

int DWARF_OMRLocation::convertToBaseRegOffset(long long& offset) const {
    if (length_ == 0 || data_ == nullptr || (data_[0] != kOpBreg31 && data_[0] != kOpFbreg)) return 1;
    const unsigned char* p = data_ + 1;
    const unsigned char* end = data_ + length_;
    unsigned long long v = 0;
    if (!readLEB(p, end, true, v)) return 1;
    // The operand is signed: the bytes 0x91 0x78 give -8.
    offset = target_bytes::toSigned64(v);
    return p == end ? 0 : 1;
}

int DWARF_OMRLocation::convertToIndirectBaseRegOffset(long long& offset) const {
    if (length_ < 2 || data_ == nullptr || data_[length_ - 1] != kOpDeref) return 1;
    // An operand byte may equal kOpDeref by chance: 0x91 0x06 is a plain offset of 6. Cutting the
    // last byte then leaves no complete number, so such a block is refused.
    return DWARF_OMRLocation(length_ - 1, data_).convertToBaseRegOffset(offset);
}

bool DWARF_OMRLocation::registerNumber(unsigned long long& number) const {
    if (length_ == 0 || data_ == nullptr) return false;
    const unsigned char op = data_[0];
    if (op >= kOpReg0 && op <= kOpReg31) {
        if (length_ != 1) return false;
        number = op - kOpReg0;
        return true;
    }
    if (op != kOpRegx) return false;
    const unsigned char* p = data_ + 1;
    const unsigned char* end = data_ + length_;
    if (!readLEB(p, end, false, number)) return false;
    return p == end;
}

const HSL_Register* DWARF_OMRLocation::convertToRegister() const {
    unsigned long long number = 0;
    // Wide numbers are refused before the cast, which would otherwise fold 0x100000003 onto
    // register 3.
    if (!registerNumber(number) || number > 0xffffffffull) return nullptr;
    return HSL_Processor::instance(0).findDWARFregister(static_cast<unsigned>(number));
}

int DWARF_OMRLocation::convertToAddress(Unsigned_Bits& address, DWARF_OMR& reader) const {
    bool is64 = false;
    {
        // The mutex covers just the read of the unit's address size.
        CUL_Section_Hold lock(reader.getModuleMutex());
        is64 = reader.__is_64_bit();
    }
    return convertToAddress(address, is64);
}
