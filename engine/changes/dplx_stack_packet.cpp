/*
 * Queues stack changes as records and writes each as a header, a table of frame offsets and the
 * frames that changed. add_packet_item fixes the frame count and the number of changed frames,
 * while append_reply and writeFrame read the column texts from the stack manager when the reply is
 * built. The manager must therefore live until then, or be reported with the delete bit, which
 * replaces the unit's records by one without a pointer. Texts and contexts are deferred and follow
 * the frames.
 */
#include "engine/changes/dplx_stack_packet.h"

#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_stack_manager.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Stack_Packet";
constexpr unsigned kTypeCode = 10;
constexpr unsigned kColumnRows = 9;
constexpr unsigned kRemainingStackColumn = 9;
constexpr unsigned kViewCount = 3;
// A frame record: stack id, nine column words, remaining stack, parameter
// count, view count, contexts.
constexpr unsigned kZeroFrameWords = kColumnRows + 4;
}  // namespace

DPLX_Stack_Packet::DPLX_Stack_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_Stack_Packet::~DPLX_Stack_Packet() { clear(); }

void DPLX_Stack_Packet::clear() {
    // The records are owned by the list; the stack managers they point to are not.
    for (Record* r : records_) delete r;
    records_.removeAll();
}

void DPLX_Stack_Packet::reserve(unsigned n) {
    // n is room beyond the present entries: with 5 records, a capacity of 6 and n = 4, the list
    // grows by 3 to hold 9.
    if (records_.capacity() < records_.count() + n) records_.extend(records_.count() + n - records_.capacity());
}

void DPLX_Stack_Packet::add_packet_item(DPLX_Stack_Manager& stack, int framesChanged, int status) {
    const unsigned unitId = static_cast<unsigned>(stack.unit().id());
    const unsigned statusBits = static_cast<unsigned>(status);
    if ((statusBits & DPLX_Stack_Manager::kEntryDelete) != 0) {
        // Earlier records of the unit point to the stack that goes away, so they are dropped
        // before the delete record is added. Walking down keeps the indexes valid while entries
        // leave.
        for (unsigned i = records_.count(); i-- > 0;) {
            if (records_[i]->unitId != unitId) continue;
            traceDPLX(kSource, __LINE__, "Removing exisiting packet item %d for DU %d.  Stack deleted", i, unitId);
            delete records_[i];
            records_.remove(i);
        }
        records_.append(new Record{nullptr, unitId, 0, 0, statusBits});
    } else {
        const unsigned entries = stack.frameCount();
        // A negative number of changed frames counts as none.
        unsigned changed = framesChanged > 0 ? static_cast<unsigned>(framesChanged) : 0;
        // The offset table has one word per frame.
        if (changed > entries) changed = entries;
        records_.append(new Record{&stack, unitId, entries, changed, statusBits});
    }
    // Taken from the list instead of counted up, because a deletion can drop several records and
    // add one.
    pendingCount_ = records_.count();
    const Record& r = *records_[records_.count() - 1];
    traceDPLX(kSource, __LINE__, "Added packet item %d for DU %d.  Status = 0x%x; Size = %d; Frames Changed = %d",
              records_.count() - 1, unitId, r.status, r.entries, r.framesChanged);
}

void DPLX_Stack_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index >= records_.count()) return;
    const Record& r = *records_[index];
    traceDPLX(kSource, __LINE__, "Start reply packet for index %d, DU %d", index, r.unitId);
    // A deleted stack has no manager to read, so both counts are 0 and the item is just its four
    // header words.
    const unsigned entries = r.stack != nullptr ? r.entries : 0;
    const unsigned changed = r.stack != nullptr ? r.framesChanged : 0;
    buffer.write_integer(r.unitId);
    buffer.write_integer(entries);
    // Frames are numbered entries - index, so this is the lowest number that is sent in full. With
    // 5 entries and 2 changed it is 4: frames 4 and 5 follow.
    buffer.write_integer(entries - changed + 1);
    buffer.write_integer(r.status);
    if (entries != 0) {
        const unsigned table = buffer._buffer_index;
        // The table is reserved as zeros and patched as the frames are placed. A single entry has
        // no table; its frame follows the header directly.
        if (entries > 1) buffer.write_repeated_integer(0, entries);
        for (unsigned written = 0; written < changed; ++written) {
            if (entries > 1) buffer.write_integer_at(table + 4 * written, buffer._buffer_index);
            // Changed frames go out from the highest index down to 0. With 2 changed, slot 0 gets
            // index 1 and slot 1 gets index 0, so the frame numbers rise through the table.
            writeFrame(buffer, *r.stack, changed - 1 - written, entries);
        }
        if (changed < entries) {
            const unsigned zeroFrame = buffer._buffer_index;
            // The unchanged frames share one zero record. With 5 entries and 2 changed, slots 2, 3
            // and 4 hold the same offset.
            if (entries > 1)
                for (unsigned j = changed; j < entries; ++j) buffer.write_integer_at(table + 4 * j, zeroFrame);
            buffer.write_short(0);
            // A short and 13 words, 54 bytes, match the fixed part of a real frame.
            buffer.write_repeated_integer(0, kZeroFrameWords);
        }
    }
    buffer.write_deferred_items();
    traceDPLX(kSource, __LINE__, "Done reply packet for index %d", index);
}

void DPLX_Stack_Packet::writeFrame(DPLX_Command_String& buffer, DPLX_Stack_Manager& stack, unsigned index,
                                   unsigned entries) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    const int shown = engine->stackDetailColumnCount();
    const DPLX_Engine::StackDetailColumn* columns = engine->stackDetailColumns();
    buffer.write_short(static_cast<int>(entries - index));
    EncodedString text;
    // Nine places are written whatever the number of configured columns; an unused place is a zero
    // word, so the fields after it keep their position.
    for (unsigned c = 0; c < kColumnRows; ++c) {
        if (columns != nullptr && static_cast<int>(c) < shown) {
            stack.frameColumnText(text, index, static_cast<unsigned>(columns[c].column));
            buffer.write_deferred_string(text, DPLX_Command_String::kLength16);
        } else {
            buffer.write_integer(0);
        }
    }
    stack.frameColumnText(text, index, kRemainingStackColumn);
    buffer.write_deferred_string(text, DPLX_Command_String::kLength16);
    buffer.write_integer(0);
    buffer.write_integer(kViewCount);
    const DPLX_Part* part = stack.framePart(index);
    // A frame without a part still gets its three contexts, with part id 0.
    const unsigned partId = part != nullptr ? part->id() : 0;
    DPLX_Command_String::DeferredBlock* block = buffer.add_deferred(nullptr);
    for (unsigned view = 1; view <= kViewCount; ++view) {
        Std_Context context;
        context.partId = partId;
        context.view = view;
        context.fileNumber = view == 2 ? 1 : 0;
        block->add_item(new DPLX_Command_String::DeferredContext(context));
    }
}
