/*
 * Decodes thread items from a packet, prints them and compares a recorded item with its live
 * counterpart. The constructors consume the packet strictly front to back, so the order of their
 * reads is the packet layout. A check throws a copy of the recorded item or attribute at its own
 * first mismatch. Ids that may differ between runs are not compared but entered as recorded and
 * live pairs in shared cross-reference tables, and are removed again when the recorded thread is
 * terminated.
 */
#include "tools/pktview/thread_items.h"

#include "tools/pktview/vocabulary.h"

namespace {

// Null marks an unknown code, and the callers then print their own invalid-value text.
const char* debugStateName(unsigned state) {
    switch (state) {
        case 0: return "StdThdThawed";
        case 1: return "StdThdFrozen";
        case 2: return "StdThdTerminated";
        default: return nullptr;
    }
}

const char* repStateName(int state) {
    switch (state) {
        case 0: return "StdThdRunnable";
        case 1: return "StdThdSuspended";
        case 2: return "StdThdBlocked";
        case 3: return "StdThdCritSec";
        case 4: return "StdThdUnknown";
        default: return nullptr;
    }
}

// The number is shown only when there is no name, so state 7 prints as "**Invalid value** (7)".
void printState(std::ostream& out, const char* name, int value) {
    if (name != nullptr) out << name;
    else out << "**Invalid value** (" << value << ")";
}

// The code that debugStateName calls StdThdTerminated; both check methods use it to decide when
// table entries are dropped.
constexpr unsigned kTerminated = 2;

}  // namespace

Rdr_ERepGetNextThread::Rdr_EStdThreadAttribute::Rdr_EStdThreadAttribute(DPLX_Command_StringRO& packet) {
    kind = packet.read_char();
    // The reserved bytes must be read to reach the name, but they are neither printed nor
    // compared.
    for (unsigned char& r : reserved) r = packet.read_char();
    name = packet.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    value = packet.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
}

void Rdr_ERepGetNextThread::Rdr_EStdThreadAttribute::print(std::ostream& out) const {
    switch (kind) {
        case 0: out << "    ThreadMiscAttr: "; break;
        case 1: out << "    ThreadNameOrTID: "; break;
        case 2: out << "    ThreadState: "; break;
        case 3: out << "    ThreadPriority: "; break;
        case 4: out << "    Threadgroup: "; break;
        case 5: out << "    ThreadBlockingThread: "; break;
        // The cast makes the stream write a number; an unsigned char would come out as a
        // character.
        default: out << "    Thread(" << static_cast<unsigned>(kind) << "): "; break;
    }
    out << '"' << Shown{name} << "\" = \"" << Shown{value} << '"' << std::endl;
}

void Rdr_ERepGetNextThread::Rdr_EStdThreadAttributes::check(const Rdr_EStdThreadAttributes& live,
                                                            bool terminated) const {
    // Equal sizes are required before the loop, which indexes both lists with one counter.
    // Attributes pair up by position, so the same attributes in another order are a mismatch.
    if (list.size() != live.list.size()) throw *this;
    for (size_t i = 0; i < list.size(); ++i) {
        const Rdr_EStdThreadAttribute& e = list[i];
        const Rdr_EStdThreadAttribute& a = live.list[i];
        if (e.kind != a.kind || e.name != a.name) throw e;
        // Kinds 1 and 4 hold values that may differ between runs and go through a table. Values of
        // kinds 3 and 5 are ignored. Kinds 0 and 2, and unknown kinds, must match exactly.
        switch (e.kind) {
            case 1:
            case 4: {
                IDxref<EncodedString>& table = e.kind == 1 ? threadNameXref() : threadGroupXref();
                table.add(e.value, a.value);
                if (terminated) table.remove(e.value);
                break;
            }
            case 3:
            case 5: break;
            default:
                if (e.value != a.value) throw e;
                break;
        }
    }
}

Rdr_ERepGetNextThread::Rdr_ERepGetNextThread(DPLX_Command_StringRO& packet) : RdrChangeData(kType, kLevel) {
    // The cast keeps the count from being negative: 0xFFFF is taken as 65535 attributes.
    attributeCount = static_cast<unsigned short>(packet.read_short());
    debugState = static_cast<unsigned short>(packet.read_short());
    unnamed[0] = packet.read_integer();
    unnamed[1] = packet.read_integer();
    du = packet.read_integer();
    // One attribute at a time: a count that runs past the packet ends in
    // the reader's error before memory grows with it.
    for (unsigned i = 0; i < attributeCount; ++i) attributes.list.emplace_back(packet);
    // The view count is not part of this form. It comes from shared state in Dplx_Rdr_String,
    // which has to be right before the item is decoded.
    views = Rdr_EStdViews(packet, static_cast<unsigned>(Dplx_Rdr_String::numberOfViews()));
}

void Rdr_ERepGetNextThread::print(std::ostream& out) const {
    out << "Thread  DU ID:    " << du << std::endl;
    const char* state = debugStateName(debugState);
    out << "  DebugState: " << (state != nullptr ? state : "**Invalid value**") << std::endl;
    out << "  Attributes: " << std::endl;
    if (attributes.list.empty()) out << "       -- none -- " << std::endl;
    for (const Rdr_EStdThreadAttribute& a : attributes.list) a.print(out);
    views.print(out);
}

void Rdr_ERepGetNextThread::check(const Rdr_ERepGetNextThread& live) const {
    if (attributeCount != live.attributeCount || debugState != live.debugState) throw *this;
    // The pair is entered before the attributes and views are compared and removed only after both
    // have passed, so it is present during those checks.
    duIdXref().add(du, live.du);
    const bool terminated = debugState == kTerminated;
    attributes.check(live.attributes, terminated);
    views.check(live.views);
    if (terminated) duIdXref().remove(du);
}

Rdr_ERepGetNextThread306::Rdr_ERepGetNextThread306(DPLX_Command_StringRO& packet) : RdrChangeData(kType, kLevel) {
    repThrdState = packet.read_short();
    debugState = packet.read_short();
    priority = packet.read_integer();
    systemThreadId = packet.read_integer();
    du = packet.read_integer();
    viewCount = packet.read_integer();
    // A negative count reads as a huge one and ends in the reader's error.
    views = Rdr_EStdViews(packet, static_cast<unsigned>(viewCount));
}

void Rdr_ERepGetNextThread306::print(std::ostream& out) const {
    out << "Thread  DU ID:    " << du << "  DebugState: ";
    printState(out, debugStateName(static_cast<unsigned short>(debugState)), debugState);
    out << std::endl;
    out << "  System Thread ID: " << systemThreadId << "  Thread Priority:  " << priority << "  RepThrdState: ";
    printState(out, repStateName(repThrdState), repThrdState);
    out << std::endl;
    out << "  ViewCount: " << viewCount << std::endl;
    views.print(out);
    out << std::endl;
}

void Rdr_ERepGetNextThread306::check(const Rdr_ERepGetNextThread306& live) const {
    // The system thread id and the view count are not compared here, and the du goes through the
    // table instead.
    if (repThrdState != live.repThrdState || debugState != live.debugState || priority != live.priority) throw *this;
    duIdXref().add(du, live.du);
    views.check(live.views);
    if (debugState == static_cast<short>(kTerminated)) duIdXref().remove(du);
}
