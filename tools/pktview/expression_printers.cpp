/*
 * Turns the request and reply bodies of the expression, variable and type commands into text, and
 * for two of them also serves the replay. Each printer pulls its fields from packet_ through one
 * shared read index, so the order of the reads is the layout of the packet, and offset words are
 * followed by jumping there and putting the index back. Two methods meet in the expression-text
 * cross-reference: compareReply of the global list feeds it pairs of recorded and live texts, and
 * requestBytes of the Expression command later swaps a recorded text for its live partner. A
 * global list therefore has to be compared before the requests that use its texts are rebuilt.
 * createExpressionPrinter picks the class by command code.
 */
#include "tools/pktview/expression_printers.h"

#include "engine/protocol/dplx_command_string.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/expression_items.h"
#include "tools/pktview/listed_items.h"
#include "tools/pktview/vocabulary.h"

namespace {

// Offsets, counts and ids are handled as unsigned words; the reader itself returns a signed int.
unsigned u32(DPLX_Command_StringRO& p) { return static_cast<unsigned>(p.read_integer()); }

// An int from level 309 on; below, a short widened with its sign.
unsigned expressionId(DPLX_Command_StringRO& p) {
    // The width decides where the next field starts, so a wrong level would shift all reads that
    // follow in the same body.
    if (Dplx_Rdr_String::protocolLevel() >= 309) return u32(p);
    // The widening goes through int to keep the sign: a short of 0xFFFF becomes -1 and is printed
    // as 4294967295, the same as an int of -1 from level 309 on.
    return static_cast<unsigned>(static_cast<int>(p.read_short()));
}

// The expression information as one deferred payload of the rebuilt request.
class DeferredExpression : public DPLX_Command_String::DeferredItem {
public:
    // Keeps a copy of the item, because the caller's object is a local that ends before the
    // payload needs to be written.
    explicit DeferredExpression(const Rdr_EStdExpression2& item) : item_(item) {}
    void write(DPLX_Command_String& packet) override { item_.write(packet); }

private:
    Rdr_EStdExpression2 item_;
};

// The Expression request names the first six monitor types.
std::string requestMonitorTypeName(unsigned type) {
    // monitorTypeName returns null outside 0 to 6, and a std::string must not be built from null;
    // the bound keeps such values away from it. Type 6 has a name there but prints here as
    // "Unknown (6)!!!".
    if (type < 6) return monitorTypeName(static_cast<int>(type));
    return "Unknown (" + std::to_string(type) + ")!!!";
}

}  // namespace

// Fixed fields are read in packet order; the expression information and the texts lie elsewhere
// and are reached through offset words.
EReqExpression::EReqExpression(DPLX_Command_StringRO& packet) {
    attributes = packet.read_char();
    second = packet.read_char();
    monitorType = static_cast<unsigned short>(packet.read_short());
    const unsigned infoAt = u32(packet);
    if (infoAt != 0) {
        // The index is saved after the offset word has been consumed, so that restoring it leads
        // to the module reference and not back to the same offset.
        const unsigned next = packet._buffer_index;
        packet._buffer_index = infoAt;
        info = std::make_shared<Rdr_EStdExpression2>(packet);
        packet._buffer_index = next;
    }
    module = readTextRef(packet);
    part = readTextRef(packet);
    file = readTextRef(packet);
    // Below level 306 the request has no such word; reading it would take whatever follows as an
    // offset. The text then stays empty.
    if (Dplx_Rdr_String::protocolLevel() >= 306) statement = readTextRef(packet);
}

// Parses the whole request before printing anything, so a read error leaves no half-printed body.
void Rdr_ECmdExpression::printRequestBody(std::ostream& out) {
    const EReqExpression r(*packet_);
    // Bits 7 and 6 are independent: 0xC0 gives "Enable Defer", 0x80 "Enable Active" and 0x00
    // "Disable Active".
    out << " Monitor Expression Attributes:  " << ((r.attributes & 0x80) ? "Enable " : "Disable ")
        << ((r.attributes & 0x40) ? "Defer" : "Active") << std::endl;
    out << " Monitor Type:  " << requestMonitorTypeName(r.monitorType) << std::endl;
    // The engine refuses a request without expression information; the
    // reader shows it as storage commands show theirs.
    if (r.info) r.info->print(out);
    else out << "  Expr Info - NULL expression" << std::endl;
    out << " Module: " << Shown{r.module} << std::endl;
    out << " Part: " << Shown{r.part} << std::endl;
    out << " File: " << Shown{r.file} << std::endl;
    // An empty statement gets no line, which also covers the levels that do not carry one.
    if (r.statement.length() != 0) out << " Statement: " << Shown{r.statement} << std::endl;
}

// Decodes the recorded request and encodes it again instead of patching bytes, since a replacement
// text may differ in length and move the payloads behind it.
DPLX_Command_StringRO Rdr_ECmdExpression::requestBytes() {
    Dplx_Rdr_String::requestBytes();  // refuses a packet that is not a request
    DPLX_Command_String buffer(DPLX_Command_StringRO::REQUEST, 1024);
    beginRequest(buffer);
    // The request is read from just behind its header wherever the index stands, and the index is
    // put back so that a printer used before or after is not disturbed.
    const unsigned saved = packet_->_buffer_index;
    packet_->_buffer_index = DPLX_Command_StringRO::kRequestHeaderSize;
    const EReqExpression r(*packet_);
    packet_->_buffer_index = saved;
    buffer.write_char(r.attributes);
    buffer.write_char(r.second);
    buffer.write_short(static_cast<short>(r.monitorType));
    if (r.info) {
        // Translation works on a copy; the decoded request keeps its recorded text.
        Rdr_EStdExpression2 info(*r.info);
        expressionTextXref().translate(info.text);
        buffer.add_deferred(new DeferredExpression(info));
    } else {
        // A zero offset is what the reader takes for a missing expression, so the null survives
        // the round trip.
        buffer.write_integer(0);
    }
    // The order of the references must match the order in which EReqExpression reads them.
    for (const EncodedString* text : {&r.module, &r.part, &r.file, &r.statement})
        buffer.write_deferred_string(*text, DPLX_Command_StringRO::kLength16);
    endRequest(buffer);
    return DPLX_Command_StringRO(buffer);
}

void Rdr_ECmdExpressionValueModify::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // All three words are taken before printing; the value text is then fetched by its offset. An
    // offset of 0 means no new value, and the line is left out.
    const unsigned id = expressionId(p);
    const unsigned node = u32(p);
    const unsigned valueAt = u32(p);
    out << " Monitor Expression ID:            " << id << std::endl;
    out << " Monitor Expression ID:           " << id << std::endl;
    out << " ID of Tree node to be modified:  " << node << std::endl;
    if (valueAt != 0)
        out << " New Value:  " << Shown{p.read_std_string(valueAt, DPLX_Command_StringRO::kLength16)} << std::endl;
}

void Rdr_ECmdPointerDeref::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // Each statement holds a single read. Two reads in one output chain would have no fixed order
    // before C++17 and could swap the fields.
    out << " Monitor Expression ID:  " << expressionId(p) << std::endl;
    out << " Deference Node ID:      " << p.read_integer() << std::endl;
}

void Rdr_ECmdExpressionSubTree::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Monitor Expression ID:            " << expressionId(p) << std::endl;
    // Node ids are printed signed here, so -1 shows as -1, while the expression id above is
    // printed unsigned.
    out << " Root node ID of expression tree:  " << p.read_integer() << std::endl;
    out << " Start of subtree to retrieve:     " << p.read_integer() << std::endl;
    out << " End of subtree to retrieve:       " << p.read_integer() << std::endl;
}

void Rdr_ECmdExpressionSubTreeDelete::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Monitor Expression ID:            " << expressionId(p) << std::endl;
    out << " Root node ID of expression tree:  " << p.read_integer() << std::endl;
    out << " Start node of subtree to delete:  " << p.read_integer() << std::endl;
    out << " End node of subtree to delete:    " << p.read_integer() << std::endl;
}

void Rdr_ECmdExpressionRepTypeSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Expression ID: " << expressionId(p) << std::endl;
    out << "  Tree Node ID: " << u32(p) << std::endl;
    // Goes through unsigned short so that values from 0x8000 up print as positive numbers.
    out << "  New Node Type: " << static_cast<unsigned short>(p.read_short()) << std::endl;
}

void Rdr_ECmdLocalVariable::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Dispatchable unit: " << p.read_integer() << std::endl;
    out << "  StackEntryNum:     " << p.read_short() << std::endl;
}

// One global takes three words: the flags and two text offsets. The index ends behind them, which
// lets a list be read item after item.
Rdr_EStdGlobalVariable::Rdr_EStdGlobalVariable(DPLX_Command_StringRO& packet) {
    flags = packet.read_integer();
    name = readTextRef(packet);
    expression = readTextRef(packet);
}

// The index is not restored after the items, so nothing can be read behind the three leading words
// once the list is built.
Rdr_ERepGlobalList::Rdr_ERepGlobalList(DPLX_Command_StringRO& packet) {
    count = u32(packet);
    const unsigned at = u32(packet);
    third = u32(packet);
    // Items are kept as they are read: a count past the packet ends in the
    // reader's error before anything is sized by it.
    if (at == 0) return;
    // The items lie end to end from this offset, without the offset table that forEachListed
    // expects.
    packet._buffer_index = at;
    for (unsigned i = 0; i < count; ++i) items.emplace_back(packet);
}

void Rdr_ECmdGlobalList::printReplyBody(std::ostream& out) {
    const Rdr_ERepGlobalList list(*packet_);
    out << " Number of Globals: " << list.count << std::endl;
    for (const Rdr_EStdGlobalVariable& v : list.items)
        out << "     Name: " << Shown{v.name} << "  Expression: " << Shown{v.expression} << std::endl;
}

// Throws the recorded list when the lists differ as a whole, or the recorded variable when one
// item differs. Different expression texts are no mismatch, since they may vary between runs; they
// only have to be present on both sides.
void Rdr_ECmdGlobalList::compareReply(DPLX_Command_StringRO& actual) {
    const Rdr_ERepGlobalList recorded(*packet_);
    const Rdr_ERepGlobalList live(actual);
    // Both the counts and the item numbers are compared, because a list with offset 0 can announce
    // a count and still hold no items; the loop below indexes both vectors by the same i. A
    // non-zero third word fails even when both sides agree.
    if (recorded.third != 0 || live.third != 0 || recorded.count != live.count ||
        recorded.items.size() != live.items.size())
        throw recorded;
    // Counting down with the test before the decrement ends cleanly at index 0 and skips an empty
    // list, although size_t cannot go below zero.
    for (size_t i = recorded.items.size(); i-- > 0;) {
        const Rdr_EStdGlobalVariable& r = recorded.items[i];
        const Rdr_EStdGlobalVariable& l = live.items[i];
        // The pair is recorded before the checks, so it is known to later requests even when this
        // item is then reported as different.
        expressionTextXref().add(r.expression, l.expression);
        if (r.expression.length() == 0 || l.expression.length() == 0 || r.flags != 0 || l.flags != 0 ||
            r.name != l.name)
            throw r;
    }
}

void Rdr_ECmdTypesNumGet::printRequestBody(std::ostream& out) {
    out << "  Language ID: " << u32(*packet_) << std::endl;
}

void Rdr_ECmdTypesNumGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p);
    out << "  Number of Types: " << count << std::endl;
    if (count == 0) return;
    // A single type stands in place, while three types begin with three offset words, each leading
    // to one entry.
    forEachListed(p, count, [&] {
        const unsigned index = u32(p);
        const EncodedString name = readTextRef(p);
        const unsigned representations = u32(p);
        const unsigned defaultIndex = u32(p);
        const unsigned arrayAt = u32(p);
        out << "  Type Index: " << index << std::endl;
        out << "  Type Name: " << Shown{name} << std::endl;
        out << "  Number of Reps: " << representations << std::endl;
        out << "  Defaults Rep Index: " << defaultIndex << std::endl;
        out << "  Rep Array-" << std::endl;
        // Leaves the visit of this type only; forEachListed goes on with the next one.
        if (arrayAt == 0) return;
        // The representation numbers lie apart from the entry; the index returns behind the
        // entry's five words once they are printed.
        const unsigned next = p._buffer_index;
        p._buffer_index = arrayAt;
        for (unsigned i = 0; i < representations; ++i) out << "    Rep: " << u32(p) << std::endl;
        p._buffer_index = next;
    });
}

void Rdr_ECmdRepForTypeSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Language ID: " << u32(p) << std::endl;
    out << "  Type Index: " << u32(p) << std::endl;
    out << "  Default Rep Index: " << u32(p) << std::endl;
}

// The printer is allocated with new and not kept here, so it is the caller's to delete. The packet
// is passed by reference and has to outlive the printer.
Dplx_Rdr_String* createExpressionPrinter(Dplx_Rdr_Packet& packet) {
    switch (packet.command_type()) {
        case Rdr_ECmdExpression::kCode: return new Rdr_ECmdExpression(packet);
        case Rdr_ECmdExpressionValueModify::kCode: return new Rdr_ECmdExpressionValueModify(packet);
        case Rdr_ECmdPointerDeref::kCode: return new Rdr_ECmdPointerDeref(packet);
        case Rdr_ECmdExpressionSubTree::kCode: return new Rdr_ECmdExpressionSubTree(packet);
        case Rdr_ECmdExpressionSubTreeDelete::kCode: return new Rdr_ECmdExpressionSubTreeDelete(packet);
        case Rdr_ECmdExpressionRepTypeSet::kCode: return new Rdr_ECmdExpressionRepTypeSet(packet);
        // Both codes carry the same two request fields, so one class prints them.
        case Rdr_ECmdLocalVariable::kCode:
        case Rdr_ECmdLocalVariable::kFreeCode: return new Rdr_ECmdLocalVariable(packet);
        case Rdr_ECmdGlobalList::kCode: return new Rdr_ECmdGlobalList(packet);
        case Rdr_ECmdTypesNumGet::kCode: return new Rdr_ECmdTypesNumGet(packet);
        case Rdr_ECmdRepForTypeSet::kCode: return new Rdr_ECmdRepForTypeSet(packet);
        default: return nullptr;
    }
}
