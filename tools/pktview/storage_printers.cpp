/*
 * Prints the request and reply bodies of the storage, register and stack commands as labelled
 * text. createStoragePrinter picks a printer class by the packet's command code; its body methods
 * then read packet_ from the current cursor on, mostly printing a field as soon as it is read. The
 * sequence of reads therefore is the packet layout, and a field that is not shown must still be
 * consumed. Replies with arrays stored elsewhere move the cursor to an offset, and go back where
 * more fields follow in place.
 */
#include "tools/pktview/storage_printers.h"

#include <string>

#include "tools/pktview/listed_items.h"
#include "tools/pktview/vocabulary.h"

namespace {

// Without the cast a field with its top bit set could print as negative; 0xFFFF comes out as
// 65535.
unsigned short u16(DPLX_Command_StringRO& p) { return static_cast<unsigned short>(p.read_short()); }
// The unsigned form serves ids, counts, offsets and attribute words; fields that may be negative,
// such as line offsets, are read with read_integer directly.
unsigned u32(DPLX_Command_StringRO& p) { return static_cast<unsigned>(p.read_integer()); }

// The two bits are tested separately, so both names, one or none can follow the label. Other bits
// are not shown.
void printStorageAttributes(unsigned attributes, std::ostream& out) {
    out << "  Storage Attributes:";
    if (attributes & 0x80000000u) out << "  StorageEnabled";
    if (attributes & 0x40000000u) out << "  StorageExprEnabled";
    out << std::endl;
}

// Compares the whole word, unlike the bit tests for storage: 0x80000000 is named, but 0xC0000000
// counts as unknown although the top bit is set.
const char* registerAttributesName(unsigned attributes) {
    return attributes == 0x80000000u ? "RegistersEnabled" : "Unknown!!!";
}

// The three valid names are padded to 14 characters, so that the columns of the stack details line
// up. Note that 0 means centred and 1 left.
const char* alignmentName(unsigned a) {
    return a == 1 ? "LeftJustified " : a == 0 ? "Centered      " : a == 2 ? "RightJustified" : "Unknown Alignment!!!";
}

// "  Address: 0x" and the text, or ">not provided<" for an empty one.
void printAddress(const EncodedString& address, std::ostream& out) {
    if (address.length() != 0) out << "  Address: 0x" << Shown{address} << std::endl;
    else out << "  Address: >not provided<" << std::endl;
}

// Shared by the get and put block requests, which have the same two fields, address first.
void printBlockRequest(DPLX_Command_StringRO& p, std::ostream& out) {
    printAddress(readTextRef(p), out);
    out << "  BlockSize: " << p.read_integer() << " bytes" << std::endl;
}

// One line: the four fields of an inline context, unsigned.
void printStandardView(DPLX_Command_StringRO& p, std::ostream& out) {
    // The declarators are evaluated from left to right, which fixes the order of the four reads:
    // two 16-bit fields, then two 32-bit ones.
    const unsigned part = u16(p), view = u16(p), file = u32(p), line = u32(p);
    out << "  Standard View-" << "  PartId: " << part << "  ViewId: " << view << "  SrcFile: " << file
        << "  Line: " << line << std::endl;
}

}  // namespace

void Rdr_ECmdStorage2::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Storage Start Line Offset: " << p.read_integer() << std::endl;
    out << "  Storage End Line Offset: " << p.read_integer() << std::endl;
    out << "  Storage Address Style: " << addressStyleName(u16(p)) << std::endl;
    out << "  Storage Unit Style: " << unitStyleName(u16(p)) << std::endl;
    out << "  Unit Count: " << u32(p) << std::endl;
    printStorageAttributes(u32(p), out);
    // The expression word comes last here, as in the other requests that have one, so this method
    // does not depend on where printExpressionInfo leaves the cursor.
    printExpressionInfo(u32(p), out);
}

void Rdr_ECmdStorageEnablementSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Storage ID: " << u16(p) << std::endl;
    printStorageAttributes(u32(p), out);
}

void Rdr_ECmdStorageRangeSet2::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Storage ID: " << u16(p) << std::endl;
    out << "  Storage Start Line Offset: " << p.read_integer() << std::endl;
    out << "  Storage End Line Offset: " << p.read_integer() << std::endl;
    // The attribute word is read at every protocol level but shown only below 306. Moving the read
    // into the condition would make printExpressionInfo receive the attributes as its expression
    // word from level 306 on.
    const unsigned attributes = u32(p);
    if (protocolLevel() < 306) printStorageAttributes(attributes, out);
    printExpressionInfo(u32(p), out);
}

void Rdr_ECmdStorageStyleSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Storage ID: " << u16(p) << std::endl;
    out << "  Storage Address Style: " << addressStyleName(u16(p)) << std::endl;
    out << "  Storage Unit Style: " << unitStyleName(u16(p)) << std::endl;
    out << "  Unit Count: " << u32(p) << std::endl;
    out << "  Base Address: " << Shown{readTextRef(p)} << std::endl;
    out << "  Line Offset: " << p.read_integer() << std::endl;
    out << "  Unit Offset: " << u32(p) << std::endl;
}

// Two text references lie between the numeric fields. They must be read in place even if their
// text is not wanted, or the fields behind them shift.
void Rdr_ECmdStorageUpdate::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Storage ID: " << u16(p) << std::endl;
    out << "  Base Address: " << Shown{readTextRef(p)} << std::endl;
    out << "  Line Offset: " << p.read_integer() << std::endl;
    out << "  Unit Offset: " << u32(p) << std::endl;
    out << "  Unit Field Index: " << u32(p) << std::endl;
    out << "  Num Units: " << u32(p) << std::endl;
    out << "  New Units: " << Shown{readTextRef(p)} << std::endl;
}

void Rdr_ECmdStorageGetBlock::printRequestBody(std::ostream& out) { printBlockRequest(*packet_, out); }
void Rdr_ECmdStoragePutBlock::printRequestBody(std::ostream& out) { printBlockRequest(*packet_, out); }

void Rdr_ECmdStorageGetBlock::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const int segments = p.read_integer();
    // The offset is read before the count is tested, so that both header words are consumed in any
    // case. No segments, or an offset of 0, ends the body after the count line.
    const unsigned at = u32(p);
    out << "  NumberOfSegments: " << segments << std::endl;
    if (segments == 0 || at == 0) return;
    // The old position is not saved, because this reply reads nothing behind the header.
    p._buffer_index = at;
    // The count is taken unsigned: a negative one runs into the packet's end.
    for (unsigned i = 0; i < static_cast<unsigned>(segments); ++i) {
        out << "  Segment " << i << std::endl;
        const int bytes = p.read_integer();
        out << "    NumberOfBytes: " << bytes << std::endl;
        const unsigned attributes = p.read_char();
        // Skips the rest of the segment header. With the 4-byte count and the attribute byte that
        // makes 16 bytes, after which the data of a readable segment begins.
        for (int r = 0; r < 11; ++r) p.read_char();
        out << "    Attributes:";
        // 0 is a state of its own, not the absence of names; otherwise the bits combine, so 3
        // prints both readable and writeable.
        if (attributes == 0) out << " STORAGE_INVALID";
        if (attributes & 1) out << " STORAGE_READABLE";
        if (attributes & 2) out << " STORAGE_WRITEABLE";
        if (attributes & 4) out << " STORAGE_EXECUTABLE";
        out << std::endl;
        // The engine sends the data of a block whose readable bit is set.
        if ((attributes & 1) == 0) continue;
        // The sum is formed in 64 bits so that it cannot wrap. At index 100 a count of -1 is taken
        // as 4294967295 and gives 4294967395, which fails the length test; in 32 bits it would
        // become 99 and send the cursor backwards. Data that ends exactly at the packet's end is
        // accepted.
        const unsigned long long end = static_cast<unsigned long long>(p._buffer_index) + static_cast<unsigned>(bytes);
        if (end > p.length())
            p.throw_bad_buffer(bytes, p._buffer_index, "Rdr_ECmdStorageGetBlock::printReplyBody", __LINE__);
        // The data is stepped over, not printed, which brings the cursor to the next segment
        // header.
        p._buffer_index = static_cast<unsigned>(end);
    }
}

void Rdr_ECmdStorageConvertToAddress::printRequestBody(std::ostream& out) { printExpressionInfo(u32(*packet_), out); }

void Rdr_ECmdStorageConvertToAddress::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    printAddress(readTextRef(p), out);
    // The cast makes the stream print the byte as a number instead of a character.
    out << "  Address size: " << static_cast<int>(p.read_char()) << " bytes" << std::endl;
    const unsigned format = p.read_char();
    // An unexpected format byte is printed with its value, so that the listing still shows what
    // the engine sent.
    if (format == 0) out << "  Format: STORAGE_BIG_ENDIAN";
    else if (format == 1) out << "  Format: STORAGE_LITTLE_ENDIAN";
    else out << "  Format: Invalid! = " << static_cast<int>(format);
    out << std::endl;
}

void Rdr_ECmdRegisters::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Disp. Unit for Registers:     " << p.read_integer() << std::endl;
    // The engine reads a group word and a whole attribute word here; the
    // enable flag is the top bit of the attribute word.
    out << " Register Group ID:            " << u32(p) << std::endl;
    const unsigned attributes = u32(p);
    // A clear top bit leaves the text after the label empty; the other bits are not reported.
    out << " Monitor Register Attributes:  " << ((attributes & 0x80000000u) ? "Enable" : "") << std::endl;
}

void Rdr_ECmdRegistersFree::printRequestBody(std::ostream& out) {
    out << " Register Dispatchable Units:  " << u32(*packet_) << std::endl;
}

void Rdr_ECmdRegisters2::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Registers DU: " << u32(p) << std::endl;
    out << "  Registers Group ID: " << u32(p) << std::endl;
    out << "  Registers Attributes: " << registerAttributesName(u32(p)) << std::endl;
}

void Rdr_ECmdRegistersEnablementSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Registers DU: " << u32(p) << std::endl;
    out << "  Registers Attributes: " << registerAttributesName(u32(p)) << std::endl;
}

void Rdr_ECmdRegistersFree2::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Registers DU: " << u32(p) << std::endl;
    out << "  Registers Group ID: " << u32(p) << std::endl;
}

void Rdr_ECmdRegistersValueSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Registers DU: " << u32(p) << std::endl;
    out << "  Registers Group ID: " << u32(p) << std::endl;
    out << "  Registers ID: " << u32(p) << std::endl;
    out << "  Registers New Value: " << Shown{readTextRef(p)} << std::endl;
}

// The header holds the group count, the offset of the group array and the number of defaults. The
// group array lies at the offset, while the default ids follow the header directly, so both
// positions are needed.
void Rdr_ECmdRegistersDetailsGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned groups = u32(p), at = u32(p), defaults = u32(p);
    out << "  Number of Groups: " << groups << std::endl;
    out << "  Number Default Groups: " << defaults << std::endl;
    out << "  Group Info Array-" << std::endl;
    if (at != 0) {
        // Saved so that the default ids can be read from behind the header afterwards. With an
        // offset of 0 the groups are left out, whatever their count, and the cursor is already in
        // the right place.
        const unsigned next = p._buffer_index;
        p._buffer_index = at;
        for (unsigned i = 0; i < groups; ++i) {
            // The id gets a statement of its own because it precedes the text reference in the
            // packet; this keeps the order of the two reads explicit.
            const unsigned id = u32(p);
            out << "    " << id << "  " << Shown{readTextRef(p)} << std::endl;
        }
        p._buffer_index = next;
    }
    out << "  Group ID Array-" << std::endl;
    for (unsigned i = 0; i < defaults; ++i) out << "  " << u32(p);
    out << std::endl;
}

void Rdr_ECmdStackBuildView::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  DU: " << u32(p) << std::endl;
    out << "  StackEntryNum:     " << u32(p) << std::endl;
}

void Rdr_ECmdStackBuildView::printReplyBody(std::ostream& out) { printStandardView(*packet_, out); }

void Rdr_ECmdStackEnablementSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Stack ID: " << u32(p) << std::endl;
    // The attributes are a whole word, of which the top bit alone is shown.
    out << "  Stack Attributes:" << ((u32(p) & 0x80000000u) ? "  StackEnabled" : "") << std::endl;
}

void Rdr_ECmdStackOpenStorage::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Stack DU: " << u32(p) << std::endl;
    out << "  Stack Entry ID: " << u32(p) << std::endl;
}

// Laid out like the register details: count, offset and number of defaults, with the default ids
// in place behind them. The column entries are longer, though, as two alignment words follow the
// name.
void Rdr_ECmdStackDetailsGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned columns = u32(p), at = u32(p), defaults = u32(p);
    out << "  Number of Columns: " << columns << std::endl;
    out << "  Number Default Columns: " << defaults << std::endl;
    out << "  Column Info Array-" << std::endl;
    if (at != 0) {
        const unsigned next = p._buffer_index;
        p._buffer_index = at;
        for (unsigned i = 0; i < columns; ++i) {
            const unsigned id = u32(p);
            // The name is printed last but stored second, so it is kept in a variable until the
            // two alignment words behind it have been read.
            const EncodedString name = readTextRef(p);
            const unsigned first = u32(p), second = u32(p);
            out << "    " << id << "  " << alignmentName(first) << "  " << alignmentName(second) << "  "
                << Shown{name} << std::endl;
        }
        // Back to the word behind the header, where the default column ids start.
        p._buffer_index = next;
    }
    out << "  Column ID Array-" << std::endl;
    for (unsigned i = 0; i < defaults; ++i) out << "    " << u32(p);
    out << std::endl;
}

// Creates the printer for the packet's command code, or returns null for a code that is not
// listed, which lets the caller look elsewhere. The object is newly allocated and nothing here
// keeps it, so releasing it falls to the caller. A new printer class needs its own case here, with
// a code that no other label uses.
Dplx_Rdr_String* createStoragePrinter(Dplx_Rdr_Packet& packet) {
    switch (packet.command_type()) {
        case Rdr_ECmdStorage2::kCode: return new Rdr_ECmdStorage2(packet);
        case Rdr_ECmdStorageEnablementSet::kCode: return new Rdr_ECmdStorageEnablementSet(packet);
        case Rdr_ECmdStorageRangeSet2::kCode: return new Rdr_ECmdStorageRangeSet2(packet);
        case Rdr_ECmdStorageStyleSet::kCode: return new Rdr_ECmdStorageStyleSet(packet);
        case Rdr_ECmdStorageUpdate::kCode: return new Rdr_ECmdStorageUpdate(packet);
        case Rdr_ECmdStorageGetBlock::kCode: return new Rdr_ECmdStorageGetBlock(packet);
        case Rdr_ECmdStoragePutBlock::kCode: return new Rdr_ECmdStoragePutBlock(packet);
        case Rdr_ECmdStorageConvertToAddress::kCode: return new Rdr_ECmdStorageConvertToAddress(packet);
        case Rdr_ECmdRegisters::kCode: return new Rdr_ECmdRegisters(packet);
        case Rdr_ECmdRegistersFree::kCode: return new Rdr_ECmdRegistersFree(packet);
        case Rdr_ECmdRegisters2::kCode: return new Rdr_ECmdRegisters2(packet);
        case Rdr_ECmdRegistersEnablementSet::kCode: return new Rdr_ECmdRegistersEnablementSet(packet);
        case Rdr_ECmdRegistersFree2::kCode: return new Rdr_ECmdRegistersFree2(packet);
        case Rdr_ECmdRegistersValueSet::kCode: return new Rdr_ECmdRegistersValueSet(packet);
        case Rdr_ECmdRegistersDetailsGet::kCode: return new Rdr_ECmdRegistersDetailsGet(packet);
        case Rdr_ECmdStackBuildView::kCode: return new Rdr_ECmdStackBuildView(packet);
        case Rdr_ECmdStackEnablementSet::kCode: return new Rdr_ECmdStackEnablementSet(packet);
        // Two command codes share this class, since their requests have the same two fields, the
        // DU and the stack entry.
        case Rdr_ECmdStackOpenStorage::kCode:
        case Rdr_ECmdStackOpenStorage::kSetBreakpointCode: return new Rdr_ECmdStackOpenStorage(packet);
        case Rdr_ECmdStackDetailsGet::kCode: return new Rdr_ECmdStackDetailsGet(packet);
        default: return nullptr;
    }
}
