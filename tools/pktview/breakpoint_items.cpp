/*
 * Reads, prints and compares one breakpoint of a change packet. The constructor takes the fields
 * in packet order, because each read moves the packet's buffer index, and only then jumps to the
 * optional expression. The protocol level kept in readLevel decides whether one word is the offset
 * of the statement text or a parent id, and print and check follow the same rule. check sets a
 * recorded item against a live one, pairs their ids in the shared cross-reference tables and
 * throws a pointer to the part that differs.
 */
#include "tools/pktview/breakpoint_items.h"

#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

EncodedString deferred(DPLX_Command_StringRO& packet) {
    return packet.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
}

// Numbers without a name, such as 4 or 7, give an empty text, so print leaves the type blank and
// goes on.
const char* typeName(short type) {
    switch (type) {
        case 0: return "LineBkpType";
        case 1: return "AddressBkpType";
        case 2: return "EntryBkpType";
        case 3: return "ExitBkpType";
        case 5: return "LoadBkpType";
        case 6: return "ChangeAddrBkpType";
        case 10: return "EventBkpType";
        case 11: return "StmtBkpType";
        default: return "";
    }
}

struct Bit {
    unsigned mask;
    const char* name;
};
// Each name brings its own leading blank, so the set bits can be written one after another: 0x9000
// prints " BkpDeleted BkpEnabled". Bits that are not listed print nothing.
const Bit kFlags[] = {{0x8000, " BkpDeleted"}, {0x4000, " BkpNew"},        {0x2000, " BkpInvalid"},
                      {0x1000, " BkpEnabled"}, {0x800, " BkpChanged"},     {0x400, " BkpAllEnabled"},
                      {0x200, " BkpChild"},    {0x100, " BkpParent"}};
const Bit kAttributes[] = {{0x4000, " BkpDefer"},        {0x2000, " BkpDeferActive"},  {0x1000, " BkpDeferAmbiguous"},
                           {0x800, " BkpDeferFailed"},   {0x400, " BkpAutoSetEntry"}, {0x200, " BkpReadOnly"}};

template <size_t N>
void printBits(std::ostream& out, unsigned value, const Bit (&bits)[N]) {
    for (const Bit& b : bits)
        if ((value & b.mask) != 0) out << b.name;
}

constexpr unsigned kDeleted = 0x8000;

}  // namespace

// The protocol level goes to readLevel only; the base gets 0 for every breakpoint item.
Rdr_ERepGetnextBkp::Rdr_ERepGetnextBkp(DPLX_Command_StringRO& packet, unsigned protocolLevel)
    : RdrChangeData(kType, 0), readLevel(protocolLevel) {
    breakpointId = packet.read_integer();
    flags = static_cast<unsigned short>(packet.read_short());
    bkpType = packet.read_short();
    typeQual = deferred(packet);
    attributes = static_cast<unsigned short>(packet.read_short());
    every.every = packet.read_integer();
    every.to = packet.read_integer();
    every.from = packet.read_integer();
    varPtr = deferred(packet);
    dllName = deferred(packet);
    sourceName = deferred(packet);
    fileName = deferred(packet);
    // Only remembered for now: jumping to the expression here would lose the place of the fields
    // that follow.
    const unsigned expressionAt = static_cast<unsigned>(packet.read_integer());
    byteCount = packet.read_integer();
    engineData = deferred(packet);
    entryId = packet.read_integer();
    context = Rdr_EStdView(packet);
    du = packet.read_integer();
    address = deferred(packet);
    statementOrParent = packet.read_integer();
    viewCount = packet.read_short();
    // A count of 0 stands for the announced number of views; a negative
    // one reads as huge and ends in the reader's error.
    const int count = viewCount != 0 ? viewCount : Dplx_Rdr_String::numberOfViews();
    views = Rdr_EStdViews(packet, static_cast<unsigned>(count));
    // Moving the index is harmless at this point, since the sequential fields are done. An offset
    // of 0 means no expression, and hasExpression and expression are set together.
    if (expressionAt != 0) {
        hasExpression = true;
        packet._buffer_index = expressionAt;
        expression.reset(new Rdr_EStdExpression2(packet));
    }
    // Below level 308 the word is an offset, with 0 for no text: at level 307 a 400 reads the
    // string at 400, while at 308 the same 400 stays a parent id.
    if (readLevel < kParentLevel && statementOrParent != 0)
        statement = packet.read_std_string(static_cast<unsigned>(statementOrParent), DPLX_Command_StringRO::kLength16);
}

void Rdr_ERepGetnextBkp::print(std::ostream& out) const {
    out << "  Breakpoint ID: " << breakpointId << "  Flags: ";
    printBits(out, flags, kFlags);
    out << std::endl;
    out << "    Type: " << typeName(bkpType) << "  TypeQual: " << Shown{typeQual} << std::endl;
    out << "    Breakpoint Attr: ";
    printBits(out, attributes, kAttributes);
    out << std::endl;
    out << "    Conditions - Every: " << every.every << "  To: " << every.to << "  From: " << every.from << std::endl;
    out << "    VarPtr: " << Shown{varPtr} << std::endl;
    out << "    DLL Name: " << Shown{dllName} << std::endl;
    out << "    Source Name: " << Shown{sourceName} << std::endl;
    out << "    File Name: " << Shown{fileName} << std::endl;
    out << "    Expression: ";
    if (expression) expression->print(out);
    else out << "-none-" << std::endl;
    out << "    Byte_Count: " << byteCount << std::endl;
    out << "    EngineData: " << Shown{engineData} << std::endl;
    out << "    EntryId:    " << entryId << std::endl;
    out << "    DU Id:      " << du << std::endl;
    out << "    Address:    " << Shown{address} << std::endl;
    if (readLevel < kParentLevel) out << "    Statement:  " << Shown{statement} << std::endl;
    else out << "    Parent:     " << statementOrParent << std::endl;
    // Shows the count as it came, so it can be 0 although views were read by the announced number.
    out << "    ViewCount:  " << viewCount << std::endl;
    out << "  ViewArray:" << std::endl;
    views.print(out);
    out << std::endl;
}

void Rdr_ERepGetnextBkp::check(const Rdr_ERepGetnextBkp& live) const {
    // Ids may differ between the two sides, so they are entered as a pair and not compared for
    // equality.
    breakpointIdXref().add(breakpointId, live.breakpointId);
    entryIdXref().add(entryId, live.entryId);
    const bool addressesIgnored = (ReaderOptions::instance().ignoreFlags & ReaderOptions::kCodeAddresses) != 0;
    // typeQual, byteCount and, from level 308 on, the parent id take no part in this comparison.
    // du is translated through its table before it is compared.
    if (flags != live.flags || bkpType != live.bkpType || attributes != live.attributes || varPtr != live.varPtr ||
        !sameFileName(dllName, live.dllName) || !sameFileName(sourceName, live.sourceName) ||
        !sameFileName(fileName, live.fileName) || engineData != live.engineData || statement != live.statement ||
        (!addressesIgnored && address != live.address) || viewCount != live.viewCount ||
        (readLevel < kParentLevel && statementOrParent != live.statementOrParent) ||
        hasExpression != live.hasExpression || duIdXref().secondOf(du) != live.du)
        throw this;
    // This pointer has another static type than the one thrown above, so a handler for the item
    // does not catch it. It points into this item and is valid only as long as the item lives.
    if (every.every != live.every.every || every.to != live.every.to || every.from != live.every.from)
        throw &every;
    context.check(live.context);
    views.check(live.views);
    // hasExpression was found equal above, so the live item has an expression too.
    if (hasExpression) expression->check(*live.expression);
    // Comes last, so that only a deleted breakpoint that passed the comparison gives up its id
    // pair.
    if ((flags & kDeleted) != 0) breakpointIdXref().remove(breakpointId);
}
