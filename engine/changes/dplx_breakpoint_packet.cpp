/*
 * Gathers breakpoints that were changed or deleted and writes each as one item of a reply.
 * add_packet_item sorts a breakpoint by its state flags: a live one is kept as a pointer and read
 * only when its item is written, a deleted one is copied at once into a small record.
 * pendingCount_ goes up and down with both lists. append_reply numbers the changed items first and
 * the deleted ones after them, and ends an item by writing out its deferred strings.
 */
#include "engine/changes/dplx_breakpoint_packet.h"

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_entry.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Breakpoint_Packet";
constexpr unsigned kTypeCode = 2;
constexpr auto kString = DPLX_Command_String::kLength16;

// A name as sent: "*" for an empty one when asked to.
EncodedString nameText(const FileName& name, bool star) {
    if (name.text().length() == 0 && star) return EncodedString(L"*");
    return name.text();
}

// The three contexts of one location record.
void addContexts(List<Std_Context>& out, const Std_View& record) {
    // One location gives three contexts, for views 1, 2 and 3. Views 1 and 3 share the file number
    // and differ in the line, while view 2 uses file number 1 with the disassembly line.
    Std_Context contexts[3];
    contexts[0].view = 1;
    contexts[0].fileNumber = record.fileNumber;
    contexts[0].line = record.sourceLine;
    contexts[1].view = 2;
    contexts[1].fileNumber = 1;
    contexts[1].line = record.disassemblyLine;
    contexts[2].view = 3;
    contexts[2].fileNumber = record.fileNumber;
    contexts[2].line = record.mixedLine;
    for (Std_Context& c : contexts) {
        c.partId = record.partId;
        bool seen = false;
        // The search covers all of the output list, including contexts of earlier records, so a
        // context that several locations share is sent once.
        for (const Std_Context& kept : out) seen = seen || kept == c;
        if (!seen) out.append(c);
    }
}
}  // namespace

DPLX_Breakpoint_Packet::DPLX_Breakpoint_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

// Inside a destructor the call resolves to this class's own clear, even if a further class derives
// from it.
DPLX_Breakpoint_Packet::~DPLX_Breakpoint_Packet() { clear(); }

void DPLX_Breakpoint_Packet::clear() {
    changed_.removeAll();
    deleted_.removeAll();
}

void DPLX_Breakpoint_Packet::forget(DPLX_Breakpoint* breakpoint) {
    // findItem counts from 1 and gives 0 for an absent item, hence the position - 1 below. An
    // unlisted breakpoint must leave pendingCount_ alone.
    const unsigned position = changed_.findItem(breakpoint);
    if (position == 0) return;
    changed_.remove(position - 1);
    --pendingCount_;
}

void DPLX_Breakpoint_Packet::add_packet_item(DPLX_Breakpoint* breakpoint) {
    if (breakpoint == nullptr) return;
    if ((breakpoint->state() & DPLX_Breakpoint::kDeleted) != 0) {
        traceDPLX(kSource, __LINE__, "Add packet item - deleted bkpt");
        forget(breakpoint);
        // Still new means that its creation was not reported, so its deletion is not reported
        // either; taking it off the changed list was enough.
        if ((breakpoint->state() & DPLX_Breakpoint::kNew) != 0) return;
        const DPLX_Breakpoint_Specification& wanted = breakpoint->request();
        // The values are copied so that the item does not depend on the breakpoint living until
        // the reply. They must follow the field order of Deleted: the first six are all unsigned,
        // so a swap would compile unnoticed.
        deleted_.append(Deleted{wanted.from, wanted.to, wanted.every, breakpoint->firstWatchLength(), breakpoint->id(),
                                wanted.threadId, breakpoint->reportedAttributes(), breakpoint->state(),
                                breakpoint->type()});
        ++pendingCount_;
        return;
    }
    traceDPLX(kSource, __LINE__, "Add packet item - new/changed bkpt");
    if (changed_.findItem(breakpoint) != 0) return;
    changed_.append(breakpoint);
    ++pendingCount_;
}

void DPLX_Breakpoint_Packet::writeChanged(DPLX_Command_String& buffer, DPLX_Breakpoint& breakpoint) {
    const DPLX_Breakpoint_Specification& wanted = breakpoint.request();
    const unsigned type = breakpoint.type();
    const bool located = type != DPLX_Breakpoint_Specification::kLoadBreakpoint &&
                         type != DPLX_Breakpoint_Specification::kChangeAddressBreakpoint;
    const unsigned count = breakpoint.installations().count();
    buffer.write_integer(breakpoint.id());
    buffer.write_short(breakpoint.state());
    buffer.write_short(static_cast<int>(type));
    buffer.write_integer(0);  // TypeQual
    buffer.write_short(breakpoint.reportedAttributes());
    buffer.write_integer(wanted.every);
    buffer.write_integer(wanted.to);
    buffer.write_integer(wanted.from);
    buffer.write_deferred_string(wanted.variableText, kString);
    EncodedString address;
    unsigned byteCount = 0;
    if (located) {
        const bool star = wanted.fileName.text().length() != 0;
        buffer.write_deferred_string(nameText(wanted.moduleName, star), kString);
        buffer.write_deferred_string(nameText(wanted.partName, star), kString);
        buffer.write_deferred_string(wanted.fileName.text(), kString);
        // For a located breakpoint this word carries the number of installations, and their texts
        // are joined with ", " into one address string. A change address breakpoint sends its
        // watch length and the first installation's text instead.
        byteCount = count;
        for (unsigned i = 0; i < count; ++i) {
            if (i != 0) address = address + EncodedString(L", ");
            address = address + breakpoint.installationText(i);
        }
    } else {
        // Three zero words keep the places of the module, part and file names.
        for (int i = 0; i < 3; ++i) buffer.write_integer(0);
        if (type == DPLX_Breakpoint_Specification::kChangeAddressBreakpoint) {
            byteCount = breakpoint.firstWatchLength();
            if (count != 0) address = breakpoint.installationText(0);
        }
    }
    // The condition block's offset is not known yet, so the place of this word is remembered. It
    // stays 0 when there is no condition.
    const unsigned expressionAt = buffer._buffer_index;
    buffer.write_integer(0);  // Expression, patched below
    buffer.write_integer(byteCount);
    buffer.write_integer(0);  // EngineData
    buffer.write_integer(breakpoint.chosenEntry() != nullptr ? breakpoint.chosenEntry()->id() : 0);
    const List<Std_View> records = breakpoint.viewPositions();
    Std_View first;
    if (records.count() != 0) first = records[0];
    Std_Context context;
    context.view = 1;
    context.partId = first.partId;
    context.fileNumber = first.fileNumber;
    context.line = first.sourceLine;
    buffer.write_context(context);
    buffer.write_integer(wanted.threadId);
    buffer.write_deferred_string(address, kString);
    buffer.write_integer(0);  // Parent
    List<Std_Context> contexts;
    // Above level 307 each record is used, at lower levels just the first. Four records give up to
    // twelve contexts at level 308, but at most three at 307.
    const unsigned used = signedProtocolLevel() > 307 ? records.count() : (records.count() != 0 ? 1u : 0u);
    for (unsigned i = 0; i < used; ++i) addContexts(contexts, records[i]);
    // Without a record a default one is expanded, so the context count is not zero.
    if (used == 0) addContexts(contexts, Std_View());
    buffer.write_short(static_cast<int>(contexts.count()));
    for (const Std_Context& c : contexts) buffer.write_context(c);
    if (wanted.conditionText.length() != 0) {
        // The offset has to be taken before the block's first write, as it names where the block
        // starts.
        buffer.write_integer_at(expressionAt, buffer._buffer_index);
        buffer.write_deferred_context(wanted.conditionContext);
        buffer.write_deferred_string(wanted.conditionText, kString);
        buffer.write_integer(wanted.conditionThread);
        buffer.write_integer(wanted.conditionStackEntry);
    }
}

void DPLX_Breakpoint_Packet::writeDeleted(DPLX_Command_String& buffer, const Deleted& record) {
    buffer.write_integer(record.id);
    buffer.write_short(record.state);
    buffer.write_short(record.type);
    buffer.write_integer(0);
    buffer.write_short(record.attributes);
    buffer.write_integer(record.every);
    buffer.write_integer(record.to);
    buffer.write_integer(record.from);
    // These zeros match the variable text, the three names and the expression offset in
    // writeChanged.
    buffer.write_repeated_integer(0, 5);
    buffer.write_integer(record.byteCount);
    buffer.write_repeated_integer(0, 5);
    buffer.write_integer(record.threadId);
    buffer.write_repeated_integer(0, 2);
    buffer.write_short(3);
    buffer.write_fill(0, 3 * Std_Context::kWireSize);
}

void DPLX_Breakpoint_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index < changed_.count()) {
        traceDPLX(kSource, __LINE__, "Add reply item %d - new/changed bkpt", index);
        DPLX_Breakpoint* breakpoint = changed_[index];
        writeChanged(buffer, *breakpoint);
        // Comes after writeChanged, which still needs the state and attributes being reported.
        breakpoint->clearPending();
    } else if (index - changed_.count() < deleted_.count()) {
        traceDPLX(kSource, __LINE__, "Add reply item %d - deleted bkpt", index);
        writeDeleted(buffer, deleted_[index - changed_.count()]);
    }
    buffer.write_deferred_items();
    traceDPLX(kSource, __LINE__, "Done add reply item");
}
