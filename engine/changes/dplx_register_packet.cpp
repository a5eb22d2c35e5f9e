/*
 * Collects register changes between replies and writes one fixed row of seven words for each. Live
 * registers are kept as pointers and read when append_reply runs, while deleted ones are copied at
 * once, so their row needs no register. A live register that is destroyed before the reply must
 * first be taken out with remove_packet_item. pendingCount_ follows the entries of both lists.
 */
#include "engine/changes/dplx_register_packet.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_register.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Register_Packet";
constexpr unsigned kTypeCode = 14;
}  // namespace

DPLX_Register_Packet::DPLX_Register_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_Register_Packet::~DPLX_Register_Packet() { clear(); }

void DPLX_Register_Packet::clear() {
    changed_.removeAll();
    for (Removed* r : deleted_) delete r;
    deleted_.removeAll();
    pendingCount_ = 0;
}

void DPLX_Register_Packet::reserve(unsigned n) {
    // extend takes the growth, not the new size. Both lists get room for n because the split
    // between changed and deleted is not known yet.
    if (changed_.capacity() < n) changed_.extend(n - changed_.capacity());
    if (deleted_.capacity() < n) deleted_.extend(n - deleted_.capacity());
}

void DPLX_Register_Packet::add_packet_item(DPLX_Register* reg) {
    if (reg->flags == DPLX_Register::kDeleted) {
        traceDPLX(kSource, __LINE__, "Add deleted register");
        deleted_.append(new Removed{static_cast<unsigned>(reg->id()), static_cast<unsigned>(reg->group()),
                                    static_cast<unsigned>(reg->unit().id()), reg->typeBits()});
    } else {
        traceDPLX(kSource, __LINE__, "Add new/changed register");
        // No search for an earlier entry is made, so a register added twice yields two items.
        changed_.append(reg);
    }
    ++pendingCount_;
}

void DPLX_Register_Packet::remove_packet_item(const DPLX_Register* reg) {
    // Walking down keeps the remaining indexes right after a removal, and going on past the first
    // match takes out duplicates as well.
    for (unsigned i = changed_.count(); i-- > 0;) {
        if (changed_[i] != reg) continue;
        changed_.remove(i);
        --pendingCount_;
    }
}

void DPLX_Register_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index < changed_.count()) {
        traceDPLX(kSource, __LINE__, "Start reply packet for register index %d", index);
        const DPLX_Register& reg = *changed_[index];
        buffer.write_integer(static_cast<unsigned>(reg.unit().id()));
        buffer.write_integer(static_cast<unsigned>(reg.group()));
        buffer.write_integer(static_cast<unsigned>(reg.id()));
        buffer.write_deferred_string(reg.name(), DPLX_Command_String::kLength16);
        buffer.write_deferred_string(reg.valueText(), DPLX_Command_String::kLength16);
        buffer.write_integer(reg.flags);
        buffer.write_integer(reg.typeBits());
    } else if (index - changed_.count() < deleted_.count()) {
        traceDPLX(kSource, __LINE__, "Start reply packet for deleted register index %d", index);
        const Removed& r = *deleted_[index - changed_.count()];
        buffer.write_integer(r.unit);
        buffer.write_integer(r.group);
        buffer.write_integer(r.id);
        // Two zero words stand where a live register has the offsets of its name and value, which
        // keeps both rows the same length.
        buffer.write_integer(0);
        buffer.write_integer(0);
        buffer.write_integer(DPLX_Register::kDeleted);
        buffer.write_integer(r.typeBits);
    } else {
        return;
    }
    buffer.write_deferred_items();
    traceDPLX(kSource, __LINE__, "Done reply packet");
}
