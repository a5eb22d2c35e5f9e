/*
 * Gathers thread state changes between replies and writes them out one item at a time.
 * add_packet_item files a unit either as a live pointer in changed_ or, once its thread has ended,
 * as a copied record in deleted_, and keeps pendingCount_ in step with both lists. append_reply
 * later turns an index into an entry of one list; a live unit first goes through snapshot, so both
 * kinds reach writeItem as the same record. The reported mark set there decides whether the end of
 * that thread is sent later.
 */
#include "engine/changes/dplx_pstate_packet.h"

#include <cstdlib>
#include <string>

#include "engine/debuggee/dsl_thread.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_du.h"
#include "foundation/message.h"
#include "foundation/trace.h"

namespace {

// The state and debug state of the "305" layout and the catalog text of the
// "307" layout for a thread state number.
struct StateForm {
    // Sent at level 306 and below; above that, writeItem sends the message text instead.
    unsigned short state;
    int message;
};

// Several states share one number and differ just in their text: 2, 4, 5 and 6 give 0 with
// messages 222, 230, 229 and 228. A number outside 0 to 8 is traced and then sent like state 8, as
// {4, 227}.
StateForm stateForm(int state, int unitId) {
    switch (state) {
        case 0: return {2, 224};
        case 1: return {3, 225};
        case 2: return {0, 222};
        case 3: return {1, 226};
        case 4: return {0, 230};
        case 5:
            traceError(__PRETTY_FUNCTION__, __LINE__, "DU %d is reporting its state as HIDDEN", unitId);
            return {0, 229};
        case 6: return {0, 228};
        case 7: return {4, 223};
        case 8: return {4, 227};
        default:
            traceError(__PRETTY_FUNCTION__, __LINE__, "DU %d is reporting unknown state %d", unitId, state);
            return {4, 227};
    }
}

// State 4 wins over the enabled word, so state 4 with enabled 1 gives 2. For other states enabled
// 1 gives 0 and any other value gives 1.
unsigned short debugState(const DPLX_PState_Packet::Deleted& item) {
    if (item.state == 4) return 2;  // StdThdTerminated
    return item.enabled == 1 ? 0 : 1;
}

// Eight bytes precede the text's place: kind, zero byte, zero short, zero word. The text is
// deferred and follows once writeItem calls write_deferred_items.
void writeAttribute(DPLX_Command_String& buffer, int kind, const CUL_Message& value) {
    buffer.write_char(kind);
    buffer.write_char(0);
    buffer.write_short(0);
    buffer.write_integer(0);
    buffer.write_deferred_string(value, DPLX_Command_String::kLength16);
}

void writeAttribute(DPLX_Command_String& buffer, int kind, int value) {
    buffer.write_char(kind);
    buffer.write_char(0);
    buffer.write_short(0);
    buffer.write_integer(0);
    buffer.write_deferred_string(EncodedString::number(value), DPLX_Command_String::kLength16);
}

}  // namespace

DPLX_PState_Packet::DPLX_PState_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session), changed_(1) {}

DPLX_PState_Packet::~DPLX_PState_Packet() { clear(); }

void DPLX_PState_Packet::clear() {
    changed_.removeAll();
    // The records were allocated by add_packet_item and are owned here; the units in changed_ are
    // not.
    for (Deleted* record : deleted_) delete record;
    deleted_.removeAll();
}

DPLX_PState_Packet::Deleted DPLX_PState_Packet::snapshot(DPLX_DU& unit) {
    DSL_Thread& thread = unit.thread().dsl_thread();
    Deleted item;
    const EncodedString& name = thread.name();
    // strtol needs a terminated string, so the name is copied by its length first. A name "4711"
    // gives 4711; one with no leading number gives 0.
    const std::string text(static_cast<const char*>(name), name.length());
    item.systemThreadId = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    item.unitId = unit.id();
    // The debuggee model keeps no thread priority.
    item.priority = 0;
    item.views = unit.currentContext(0);
    item.state = static_cast<unsigned short>(thread.state());
    // A thread that left the view ends there for the user interface.
    if (unit.removed != 0 && item.state != 4 && item.state != 5) item.state = 4;
    item.enabled = static_cast<unsigned short>(thread.enabled());
    return item;
}

void DPLX_PState_Packet::add_packet_item(DPLX_DU* du) {
    if (du == nullptr) return;
    const int state = du->thread().dsl_thread().state();
    // findItem counts from 1 and returns 0 for no match, so position 3 becomes index 2. Both
    // indexes use the list's count to mean "not found".
    const unsigned position = changed_.findItem(du);
    const unsigned inChanged = position != 0 ? position - 1 : changed_.count();
    unsigned inDeleted = deleted_.count();
    for (unsigned i = 0; i < deleted_.count(); ++i)
        if (deleted_[i]->unitId == du->id()) inDeleted = i;
    // A unit whose thread is being removed goes away with this call: it must
    // not stay in the changed list.
    if (state == 4 || state == 5 || du->removed != 0) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Appending packet item for deleted thread %d", du->id());
        // An end is recorded once, and just for a unit that an earlier reply has shown. A thread
        // that starts and ends between two replies therefore leaves no item.
        if (inDeleted == deleted_.count() && du->reported != 0) {
            deleted_.append(new Deleted(snapshot(*du)));
            ++pendingCount_;
        }
        // Only an entry that was pending goes from the count.
        if (inChanged < changed_.count()) {
            changed_.remove(inChanged);
            --pendingCount_;
        }
        return;
    }
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Appending packet item for thread %d", du->id());
    if (inChanged == changed_.count()) {
        changed_.append(du);
        ++pendingCount_;
    }
    // The unit is live again, so its pending end must not go out too. The record is freed before
    // its slot goes, as the list holds the last pointer to it.
    if (inDeleted < deleted_.count()) {
        delete deleted_[inDeleted];
        deleted_.remove(inDeleted);
        --pendingCount_;
    }
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Done appending packet item for thread %d", du->id());
}

void DPLX_PState_Packet::writeItem(DPLX_Command_String& buffer, const Deleted& item) {
    const StateForm form = stateForm(item.state, item.unitId);
    if (signedProtocolLevel() > 306) {
        buffer.write_short(3);
        buffer.write_short(debugState(item));
        buffer.write_integer(0);
        buffer.write_integer(0);
        buffer.write_integer(static_cast<unsigned>(item.unitId));
        writeAttribute(buffer, 2, CUL_Message(form.message));
        writeAttribute(buffer, 3, item.priority);
        writeAttribute(buffer, 1, item.systemThreadId);
    } else {
        buffer.write_short(form.state);
        buffer.write_short(debugState(item));
        buffer.write_integer(static_cast<unsigned>(item.priority));
        buffer.write_integer(static_cast<unsigned>(item.systemThreadId));
        buffer.write_integer(static_cast<unsigned>(item.unitId));
        buffer.write_integer(3);
    }
    buffer.write_view_contexts(3, item.views);
    buffer.write_deferred_items();
}

void DPLX_PState_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    const unsigned total = changed_.count() + deleted_.count();
    // Changed units take the low indexes and ended ones follow: with 2 changed and 1 ended, index
    // 2 reads deleted_[0]. An index past both writes no item.
    if (index < changed_.count()) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Appending reply packet for index %d of %d", index, total);
        DPLX_DU* unit = changed_[index];
        // The values are read now, not when the unit was added, so several changes before one
        // reply go out as the latest state.
        writeItem(buffer, snapshot(*unit));
        unit->reported = 1;
    } else if (index < total) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Appending reply packet for deleted index %d of %d", index, total);
        writeItem(buffer, *deleted_[index - changed_.count()]);
    }
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Done reply packet");
}
