/*
 * Reads ranges of debuggee memory into blocks and tells listeners when a later read gives a
 * different result. A monitor fills its blocks when it is built; a refresh reads a second list the
 * same way, puts differing blocks in place of the old ones and only then tells the listeners. The
 * table owns the monitors, numbers them, and passes a refresh on to all of them or to those that
 * meet a given range. Removal tells a monitor's listeners before deleting it, so they still get a
 * live object.
 */
#include "engine/debuggee/memory_monitor.h"

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_process.h"

namespace {

constexpr unsigned kNarrowAddress = 4;
constexpr unsigned long long kLow32 = 0xFFFFFFFFull;

// The end of a closed range, held at the top of the space.
Unsigned_Bits closedEnd(const Unsigned_Bits& begin, unsigned long long length) {
    // The sum is smaller than the start only when it ran past 64 bits: 0xFFFFFFFFFFFFFFF0 plus
    // 0x20 gives 0x10, and the end becomes all ones instead.
    const unsigned long long end = begin.value() + length;
    return end < begin.value() ? Unsigned_Bits(~0ull) : Unsigned_Bits(end);
}

}  // namespace

Memory_Block::Memory_Block(const DSL_Address_Range& range, const Byte_String& bytes, int readable)
    : range_(range.clone()), bytes_(bytes), readable_(readable) {}

Memory_Block::Memory_Block(const Memory_Block& other)
    : range_(other.range_->clone()), bytes_(other.bytes_), readable_(other.readable_) {}

Memory_Block& Memory_Block::operator=(const Memory_Block& other) {
    if (&other != this) {
        // Cloned before the old range is deleted, so that a clone that throws leaves this block as
        // it was.
        DSL_Address_Range* range = other.range_->clone();
        delete range_;
        range_ = range;
        bytes_ = other.bytes_;
        if (other.bytes_.length() == 0) bytes_.clear();
        readable_ = other.readable_;
    }
    return *this;
}

Memory_Block::~Memory_Block() { delete range_; }

bool Memory_Block::operator==(const Memory_Block& other) const {
    return &other == this || (*range_ == *other.range_ && bytes_ == other.bytes_);
}

Memory_Monitor::Memory_Monitor(unsigned int id, const DSL_Absolute_Location& location, unsigned int length)
    : id_(id), location_(location.clone()), length_(length) {
    read_blocks(blocks_);
}

Memory_Monitor::~Memory_Monitor() {
    for (unsigned i = blocks_.count(); i-- > 0;) delete blocks_[i];
    delete location_;
}

int Memory_Monitor::operator==(const Memory_Monitor& other) const {
    return id_ == other.id_ && *location_ == *other.location_;
}

// Takes what each read gives, then goes on at the next page boundary, gathering what failed into
// one pending gap. With pages of 0x1000, a monitor at 0x1FF0 of length 0x20 whose second page is
// unreadable gets 0x10 bytes as a readable block; the gap opens at 0x2000, the read there gives
// nothing, and the end 0x2010 closes it as 0x10 zeros. A length of zero gives no block.
void Memory_Monitor::read_blocks(List<Memory_Block*>& out) const {
    DSL_Address_Space& space = location_->address_space();
    const bool narrow = space.process().addr_size() == kNarrowAddress;
    const auto wrap = [narrow](unsigned long long v) { return narrow ? v & kLow32 : v; };
    const unsigned long long pageSize = space.page_size().value();
    // One keeps the page division below defined, and a failed read then moves on by a single
    // address.
    const unsigned long long page = pageSize != 0 ? pageSize : 1;  // a platform without pages
    const unsigned long long end = wrap(location_->address().value() + length_);

    const auto addBlock = [&](unsigned long long begin, const Byte_String& bytes, int readable) {
        Absolute_Location at(space, begin);
        Address_Range range(at, bytes.length());
        out.append(new Memory_Block(range, bytes, readable));
    };
    const auto addUnreadable = [&](unsigned long long begin, unsigned long long upTo) {
        // Wrapping makes a gap across the top of a 4-byte space come out right: from 0xFFFFFFF0 up
        // to 0x10 is 0x20 bytes.
        unsigned long long size = wrap(upTo - begin);
        if (size > length_) size = length_;
        addBlock(begin, Byte_String(static_cast<unsigned>(size), '\0'), 0);
    };

    unsigned long long current = location_->address().value();
    unsigned long long remaining = length_;
    bool pending = false;
    unsigned long long pendingStart = 0;
    while (remaining > 0) {
        Byte_String bytes;
        const unsigned count = space.read(bytes, current, static_cast<unsigned>(remaining));
        unsigned long long last = current;  // the page after this address comes next
        if (count >= remaining) {
            if (pending) addUnreadable(pendingStart, current);
            bytes.extend(static_cast<unsigned>(remaining));
            addBlock(current, Byte_String(bytes.data(), static_cast<unsigned>(remaining)), 1);
            return;
        }
        if (count == 0) {
            if (!pending) {
                pending = true;
                pendingStart = current;
            }
        } else {
            if (pending) addUnreadable(pendingStart, current);
            addBlock(current, Byte_String(bytes.data(), count), 1);
            pending = true;
            pendingStart = wrap(current + count);
            // Never read again what a read that crossed pages gave.
            last = wrap(current + count - 1);
        }
        const unsigned long long next = wrap((last / page + 1) * page);
        const unsigned long long moved = wrap(next - current);
        remaining = moved >= remaining ? 0 : remaining - moved;
        current = next;
    }
    if (pending) addUnreadable(pendingStart, end);
}

void Memory_Monitor::refresh() {
    List<Memory_Block*> fresh;
    read_blocks(fresh);
    bool changed = false;
    // Blocks are compared by position, so with equal counts the unchanged blocks keep their
    // objects while each differing one is deleted and replaced. Every fresh block ends up either
    // in the list or deleted.
    if (fresh.count() == blocks_.count()) {
        for (unsigned i = 0; i < fresh.count(); ++i) {
            if (*fresh[i] != *blocks_[i]) {
                delete blocks_[i];
                blocks_[i] = fresh[i];
                changed = true;
            } else {
                delete fresh[i];
            }
        }
    } else {
        for (unsigned i = blocks_.count(); i-- > 0;) delete blocks_[i];
        blocks_ = fresh;
        changed = true;
    }
    if (changed) listeners_.tell([this](Memory_Monitor_Listener& listener) { listener.monitor_changed(*this); });
}

void Memory_Monitor::tell_removed() {
    listeners_.tell([this](Memory_Monitor_Listener& listener) { listener.monitor_removed(*this); });
}

Memory_Monitor_Table::~Memory_Monitor_Table() {
    for (unsigned i = monitors_.count(); i-- > 0;) delete monitors_[i];
}

Memory_Monitor* Memory_Monitor_Table::add(const DSL_Absolute_Location& location, unsigned int length) {
    // Two monitors of the same location differ by this id, which is how remove tells them apart.
    Memory_Monitor* monitor = new Memory_Monitor(nextId_, location, length);
    monitors_.append(monitor);
    ++nextId_;
    return monitor;
}

void Memory_Monitor_Table::remove(Memory_Monitor* monitor) {
    if (monitor == nullptr) return;
    for (unsigned i = 0; i < monitors_.count(); ++i) {
        // Compared by value, so the argument must still be a live monitor.
        if (*monitors_[i] == *monitor) {
            Memory_Monitor* found = monitors_[i];
            found->tell_removed();
            // A listener may have changed the list; find it again.
            const unsigned at = monitors_.findItem(found);
            if (at != 0) monitors_.remove(at - 1);
            delete found;
            return;
        }
    }
}

void Memory_Monitor_Table::refresh_all() {
    for (unsigned i = 0; i < monitors_.count(); ++i) monitors_[i]->refresh();
}

void Memory_Monitor_Table::refresh_meeting(const Unsigned_Bits& begin, const Unsigned_Bits& end) {
    for (unsigned i = 0; i < monitors_.count(); ++i) {
        Memory_Monitor& monitor = *monitors_[i];
        const Unsigned_Bits from = monitor.location().address();
        const Unsigned_Bits to = closedEnd(from, monitor.length());
        // Both ends belong to the ranges: a monitor at 0x100 of length 0x10 reaches to 0x110, so a
        // range that begins at 0x110 refreshes it and one that begins at 0x111 does not.
        if (from <= end && begin <= to) monitor.refresh();
    }
}
