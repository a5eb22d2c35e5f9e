/*
 * Parses three kinds of change item out of an engine packet, prints them and compares a recorded
 * item with its live counterpart. The constructors read through the packet's shared cursor,
 * _buffer_index, so the order of their statements is the packet format; where a word holds the
 * offset of a block, the cursor is saved, moved there and put back. The check methods run on the
 * recorded item, return normally on a match and throw a pointer on a difference. Registers and
 * stacks compare ids through shared cross-reference tables, which makes their result depend on
 * pairs entered earlier.
 */
#include "tools/pktview/storage_items.h"

#include <cstdint>

#include "foundation/std_exception.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

// Reads a text field. The text members filled in this file all come through here, so they share
// one length format.
EncodedString deferred(DPLX_Command_StringRO& packet) {
    return packet.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
}

// True when the comparison flags forgive the given kind of difference. The options are consulted
// on each call, not cached.
bool ignored(unsigned bit) { return (ReaderOptions::instance().ignoreFlags & bit) != 0; }

// Entry i belongs to the bit 0x8000 >> i of the 16-bit flags word: entry 0 to 0x8000, entry 11 to
// 0x0010. The order is therefore part of the format, and the loop bound in print must match the
// number of entries.
const char* const kStorageFlags[] = {
    " MonStorDeleted",         " MonStorNew",          " MonStorEnabled",        " MonStorEnablementChanged",
    " MonStorContentsChanged", " MonStorAddressChanged", " MonStorStartBoundry", " MonStorEndBoundry",
    " MonStorNewLinesReturned", " MonStorExprEnabled", " MonStorExprNotAllocated", " MonStorStyleChanged"};

}  // namespace

// Fixed fields are read in sequence, with two detours through offset words: one to the optional
// expression, one to the line array.
Rdr_ERepGetNextMonitorStorageId::Rdr_ERepGetNextMonitorStorageId(DPLX_Command_StringRO& packet)
    : RdrChangeData(kType, 0) {
    storageId = static_cast<unsigned short>(packet.read_short());
    range.start = packet.read_integer();
    range.end = packet.read_integer();
    location.address = deferred(packet);
    location.lineOffset = packet.read_integer();
    location.unitOffset = packet.read_integer();
    const unsigned expressionAt = static_cast<unsigned>(packet.read_integer());
    if (expressionAt != 0) {
        // The fields from unitStyle on lie behind the offset word, not behind the expression
        // block, so the position must be saved before the jump and restored after it.
        const unsigned behind = packet._buffer_index;
        packet._buffer_index = expressionAt;
        expression.reset(new Rdr_EStdExpression2(packet));
        packet._buffer_index = behind;
    }
    unitStyle = packet.read_short();
    unitCount = packet.read_integer();
    addressStyle = packet.read_short();
    addressField1Index = packet.read_integer();
    addressField2Index = packet.read_integer();
    unitField1Index = packet.read_integer();
    unitField2Index = packet.read_integer();
    attributeIndex = packet.read_integer();
    lineCount = packet.read_integer();
    flags = static_cast<unsigned short>(packet.read_short());
    const unsigned linesAt = static_cast<unsigned>(packet.read_integer());
    // No field of this item follows, but restoring the position still matters to a caller that
    // reads on: it finds the cursor behind the fixed part, wherever the lines are stored.
    const unsigned behind = packet._buffer_index;
    packet._buffer_index = linesAt;
    // One line at a time: a count beyond the packet ends in the reader's
    // error before memory grows with it. A negative count reads as huge.
    for (unsigned i = 0; i < static_cast<unsigned>(lineCount); ++i) {
        Rdr_ERepGetNextMonitorStorageLine line;
        line.word = packet.read_integer();
        line.text = deferred(packet);
        lines.push_back(line);
    }
    packet._buffer_index = behind;
}

void Rdr_ERepGetNextMonitorStorageId::print(std::ostream& out) const {
    out << "Storage Packet for Storage id: " << storageId << std::endl;
    out << "  Flags:";
    // Names are printed from the top bit down: flags of 0xA000 give MonStorDeleted and
    // MonStorEnabled. The four lowest bits have no name and are not shown.
    for (unsigned i = 0; i < 12; ++i)
        if ((flags & (0x8000u >> i)) != 0) out << kStorageFlags[i];
    out << std::endl;
    if (expression) expression->print(out);
    else out << "  Expr Info - NULL expression" << std::endl;
    out << "  Start offset : " << range.start << "  End offset   : " << range.end << std::endl;
    out << "  Address: " << Shown{location.address} << std::endl;
    out << "   Line offset : " << location.lineOffset << std::endl;
    out << "   Unit offset : " << location.unitOffset << std::endl;
    out << "  Number of lines    : " << lineCount << std::endl;
    out << "  Storage unit count : " << unitCount << std::endl;
    out << "  Storage unit style : ";
    out << unitStyleName(unitStyle);
    out << std::endl << "  Storage address style : ";
    out << addressStyleName(addressStyle);
    out << std::endl;
    out << "  AddressField1Index : " << addressField1Index << "  AddressField2Index : " << addressField2Index
        << std::endl;
    out << "  UnitField1Index    : " << unitField1Index << "  UnitField2Index    : " << unitField2Index << std::endl;
    out << "  AttributeIndex     : " << attributeIndex << std::endl;
    // The lines have been parsed and take part in check, but this listing puts a notice in place
    // of their contents.
    out << "STORAGE INFORMATION NOT PRINTED (use -h option to print)" << std::endl << std::endl;
}

void Rdr_ERepGetNextMonitorStorageId::check(const Rdr_ERepGetNextMonitorStorageId& live) const {
    // These scalar fields come first because the later steps rely on them. Equal lineCount values
    // mean equally long line arrays, and the comparison of the two negated pointers ensures that
    // the expressions are both null or both present.
    if (unitCount != live.unitCount || addressStyle != live.addressStyle || unitStyle != live.unitStyle ||
        storageId != live.storageId || addressField1Index != live.addressField1Index ||
        addressField2Index != live.addressField2Index || unitField1Index != live.unitField1Index ||
        unitField2Index != live.unitField2Index || attributeIndex != live.attributeIndex ||
        lineCount != live.lineCount || flags != live.flags || !expression != !live.expression)
        throw this;
    // The type of the thrown pointer tells the catcher which part differs. It points into the
    // recorded item, so that item must outlive the handling.
    if (range.start != live.range.start || range.end != live.range.end) throw &range;
    if (location.address != live.location.address || location.lineOffset != live.location.lineOffset ||
        location.unitOffset != live.location.unitOffset)
        throw &location;
    if (expression) expression->check(*live.expression);
    // Walks from the last line to the first, so with several differences the one with the highest
    // index is reported. Testing before the decrement lets the unsigned index stop at 0, and an
    // empty array skips the loop.
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].word != live.lines[i].word || lines[i].text != live.lines[i].text) throw &lines[i];
}

Rdr_ERepGetNextRegister::Rdr_ERepGetNextRegister(DPLX_Command_StringRO& packet) : RdrChangeData(kType, 0) {
    du = packet.read_integer();
    groupId = packet.read_integer();
    registerId = packet.read_integer();
    name = deferred(packet);
    value = deferred(packet);
    flags = static_cast<unsigned>(packet.read_integer());
    regType = static_cast<unsigned>(packet.read_integer());
}

void Rdr_ERepGetNextRegister::print(std::ostream& out) const {
    out << "  Register ID: " << registerId << "  RegGroup ID: " << groupId << "  Register DU: " << du << std::endl;
    out << "  Name: " << Shown{name} << "  Flags:";
    if ((flags & 0x80000000u) != 0) out << " RegisterDeleted";
    if ((flags & 0x40000000u) != 0) out << " RegisterNew";
    if ((flags & 0x20000000u) != 0) out << " RegisterNameChanged";
    if ((flags & 0x10000000u) != 0) out << " RegisterValueChanged";
    out << "  Type:";
    if ((regType & 0x80000000u) != 0) out << " SingleBitRegister";
    if ((regType & 0x40000000u) != 0) out << " ConstantRegister";
    out << std::endl << "  Value: " << Shown{value} << std::endl << std::endl;
}

// Ids and names are not compared directly but entered as recorded/live pairs in the
// cross-reference tables. The tables are updated as a side effect, in the order of the calls; a
// throw from one of them skips the pairs after it, even when the difference is then forgiven.
void Rdr_ERepGetNextRegister::check(const Rdr_ERepGetNextRegister& live) const {
    try {
        duIdXref().add(du, live.du);
        registerGroupXref().add(groupId, live.groupId);
        registerIdXref().add(registerId, live.registerId);
        registerNameXref().add(name, live.name);
        // A differing value can be forgiven on its own, while flags and type must still match.
        if (flags != live.flags || regType != live.regType ||
            (!ignored(ReaderOptions::kRegisterValues) && value != live.value))
            throw this;
    } catch (...) {
        // The handler takes in both the tables' exceptions and the throw above. The bare rethrow
        // keeps the original pointer type for the outer catcher.
        if (ignored(ReaderOptions::kRegisterChanges)) return;
        throw;
    }
}

Rdr_ERepGetChangedStack::Rdr_ERepGetNextStackEntry::Rdr_ERepGetNextStackEntry(DPLX_Command_StringRO& packet) {
    stackId = static_cast<unsigned short>(packet.read_short());
    for (EncodedString& c : columns) c = deferred(packet);
    remainingStack = deferred(packet);
    parmCount = packet.read_integer();
    unnamed = packet.read_integer();
    const unsigned viewsAt = static_cast<unsigned>(packet.read_integer());
    // Offset 0 (the engine's filler entries) holds no views.
    if (viewsAt != 0) {
        const unsigned behind = packet._buffer_index;
        packet._buffer_index = viewsAt;
        // The entry carries no view count; it comes from a static of Dplx_Rdr_String, which must
        // be right before a stack item is parsed.
        views = Rdr_EStdViews(packet, static_cast<unsigned>(Dplx_Rdr_String::numberOfViews()));
        packet._buffer_index = behind;
    }
}

void Rdr_ERepGetChangedStack::Rdr_ERepGetNextStackEntry::print(std::ostream& out) const {
    out << "  Stack ID: " << stackId << std::endl << "    Stack Columns:";
    for (const EncodedString& c : columns) out << " \"" << Shown{c} << '"';
    out << std::endl;
    out << "    Remaining Stack: " << Shown{remainingStack} << " Parm Count: " << parmCount << std::endl;
    views.print(out);
}

void Rdr_ERepGetChangedStack::Rdr_ERepGetNextStackEntry::check(const Rdr_ERepGetNextStackEntry& live) const {
    bool same = stackId == live.stackId && parmCount == live.parmCount && unnamed == live.unnamed;
    // Column i is forgiven by the flag kStackColumn1 << i, so the column flags must occupy nine
    // consecutive bits. The loop ends at the first column that neither matches nor is forgiven.
    for (unsigned i = 0; i < kColumns && same; ++i)
        same = ignored(ReaderOptions::kStackColumn1 << i) || columns[i] == live.columns[i];
    if (!same) throw this;
    views.check(live.views);
}

Rdr_ERepGetChangedStack::Rdr_ERepGetChangedStack(DPLX_Command_StringRO& packet) : RdrChangeData(kType, 0) {
    du = packet.read_integer();
    entryCount = packet.read_integer();
    oldestChanged = packet.read_integer();
    stackStatus = packet.read_integer();
    // In 64 bits: the difference of two packet words overflows an int.
    const int64_t n = int64_t(entryCount) - int64_t(oldestChanged) + 1;
    // Both ends of the range count: 5 entries with 3 as the oldest changed give 3 entries to read.
    // 2 and 3 give 0, an empty list; 2 and 5 give -2 and end here.
    if (n < 0)
        throw StdException("Rdr_ERepGetChangedStack::Rdr_ERepGetChangedStack(DPLX_Command_StringRO&)", 49,
                           "Negative number of stack entries");
    // The engine writes an offset table whenever the stack has more than
    // one entry, however few of them changed; otherwise the entries follow
    // in place. Entries are read one by one, so a count beyond the packet
    // ends in the reader's error.
    if (entryCount <= 1) {
        // Works without offsets because an entry's constructor puts the cursor back after its
        // views, directly behind the entry's own fields.
        for (int64_t i = 0; i < n; ++i) entries.emplace_back(new Rdr_ERepGetNextStackEntry(packet));
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        // The saved position is taken after the table word has been read, so restoring it leads to
        // the next offset in the table.
        const unsigned at = static_cast<unsigned>(packet.read_integer());
        const unsigned behind = packet._buffer_index;
        packet._buffer_index = at;
        entries.emplace_back(new Rdr_ERepGetNextStackEntry(packet));
        packet._buffer_index = behind;
    }
}

void Rdr_ERepGetChangedStack::print(std::ostream& out) const {
    out << "Stack Information for DU id: " << du << std::endl;
    out << "  Number of entries:   " << entryCount << "  Oldest change entry: " << oldestChanged
        << "  Expected number of stack changes: " << entries.size() << std::endl;
    out << "  StackStatus:";
    if ((stackStatus & 4) != 0) out << " STACK_ENTRY_CHANGED";
    if ((stackStatus & 2) != 0) out << " STACK_ENTRY_NEW";
    if ((stackStatus & 1) != 0) out << " STACK_ENTRY_DELETE";
    out << std::endl;
    for (const auto& e : entries) e->print(out);
    out << std::endl;
}

void Rdr_ERepGetChangedStack::check(const Rdr_ERepGetChangedStack& live) const {
    try {
        // The recorded DU id is translated to its live partner before comparing. No pair is added
        // here, so it must already be in the table. The size comparison keeps the index into
        // live.entries within range below.
        if (duIdXref().secondOf(du) != live.du || entryCount != live.entryCount ||
            oldestChanged != live.oldestChanged || stackStatus != live.stackStatus ||
            entries.size() != live.entries.size())
            throw this;
        for (size_t i = entries.size(); i-- > 0;) entries[i]->check(*live.entries[i]);
    } catch (...) {
        if (ignored(ReaderOptions::kStackChanges)) return;
        throw;
    }
}
