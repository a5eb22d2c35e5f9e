/*
 * Decodes change packets into items and compares recorded items with live ones.
 * createChangeInfoDecoder picks a decoder by command type, and the shared Rdr_EChangeInfo
 * constructor reads the header, collects the item offsets and runs that decoder's reader at each
 * of them. compare orders two items and check looks for differences; both call sameKind first,
 * because their static casts rely on equal type and level. The cross-reference tables at the end
 * last for the whole process and pair the ids of the two sides. Differences are reported by
 * throwing pointers or table entries.
 */
#include "tools/pktview/change_data.h"

#include <cstring>
#include <iostream>

#include "foundation/file_name.h"
#include "tools/pktview/breakpoint_items.h"
#include "tools/pktview/expression_items.h"
#include "tools/pktview/log_items.h"
#include "tools/pktview/module_items.h"
#include "tools/pktview/storage_items.h"
#include "tools/pktview/thread_items.h"
#include "tools/pktview/vocabulary.h"

namespace {
// The sign of recorded minus other, without overflowing for far ids.
int order(int recorded, int other) { return recorded < other ? -1 : recorded > other ? 1 : 0; }
// Negative values sort last here: -1 against 5 gives 1, where order gives -1.
int orderUnsigned(int recorded, int other) {
    const unsigned a = static_cast<unsigned>(recorded), b = static_cast<unsigned>(other);
    return a < b ? -1 : a > b ? 1 : 0;
}
// Byte by byte, a prefix first.
int orderBytes(const EncodedString& a, const EncodedString& b) {
    const unsigned n = a.length() < b.length() ? a.length() : b.length();
    // With an empty string on either side memcmp is not called, and the lengths alone decide.
    const int c = n == 0 ? 0 : std::memcmp(static_cast<const char*>(a), static_cast<const char*>(b), n);
    if (c != 0) return c < 0 ? -1 : 1;
    // Compares the lengths without subtracting them: lengths 3 and 5 become order(0, 1), which is
    // -1, and equal lengths become order(0, 0).
    return order(static_cast<int>(a.length() > b.length()), static_cast<int>(b.length() > a.length()));
}
}  // namespace

RdrChangeData::~RdrChangeData() = default;

bool RdrChangeData::ignorable() const { return false; }

// The level belongs to the kind because thread and expression items each have two classes under
// one type number. A normal return is what allows the callers to cast other to the class of this
// item.
void RdrChangeData::sameKind(const RdrChangeData& other, const char* where) const {
    if (type_ == other.type_ && level_ == other.level_) return;
    std::cerr << where << ": Attempt to compare different change data types.  " << std::endl
              << "Type 1 = " << type_ << "  Level 1 = " << level_ << std::endl
              << "Type 2 = " << other.type_ << "  Level 2 = " << other.level_ << std::endl;
    // Thrown as a pointer to the base class, unlike the pointers thrown by the check methods of
    // the item classes.
    throw this;
}

// Returns -1, 0 or 1 by the key of the item type. A result of 0 means the same key, not the same
// contents; check compares those.
int RdrChangeData::compare(const RdrChangeData& other) const {
    static const char* const where = "int RdrChangeData::compare(const RdrChangeData&) const";
    sameKind(other, where);
    switch (type_) {
        case Rdr_ERepGetnextBkp::kType:
            return order(static_cast<const Rdr_ERepGetnextBkp&>(*this).breakpointId,
                         static_cast<const Rdr_ERepGetnextBkp&>(other).breakpointId);
        case Rdr_ERepGetNextThread::kType:
            // The level tells which of the two thread classes the object really is; the wrong cast
            // would read du from another layout. The expression case below works the same way.
            if (level_ == Rdr_ERepGetNextThread::kLevel)
                return order(static_cast<const Rdr_ERepGetNextThread&>(*this).du,
                             static_cast<const Rdr_ERepGetNextThread&>(other).du);
            return order(static_cast<const Rdr_ERepGetNextThread306&>(*this).du,
                         static_cast<const Rdr_ERepGetNextThread306&>(other).du);
        case Rdr_ECPMonitorExpr::kType:
            if (level_ == Rdr_ECPMonitorExpr2::kLevel)
                return order(static_cast<const Rdr_ECPMonitorExpr2&>(*this).id,
                             static_cast<const Rdr_ECPMonitorExpr2&>(other).id);
            return order(static_cast<const Rdr_ECPMonitorExpr&>(*this).id,
                         static_cast<const Rdr_ECPMonitorExpr&>(other).id);
        case Rdr_ERepGetNextMonitorStorageId::kType:
            return order(static_cast<const Rdr_ERepGetNextMonitorStorageId&>(*this).storageId,
                         static_cast<const Rdr_ERepGetNextMonitorStorageId&>(other).storageId);
        case Rdr_ERepGetChangedStack::kType: {
            const auto& a = static_cast<const Rdr_ERepGetChangedStack&>(*this);
            const auto& b = static_cast<const Rdr_ERepGetChangedStack&>(other);
            // The du decides first and oldestChanged only breaks ties. Both count as unsigned, so
            // 0x80000000 comes after 0x7FFFFFFF.
            const int byDu = orderUnsigned(a.du, b.du);
            return byDu != 0 ? byDu : orderUnsigned(a.oldestChanged, b.oldestChanged);
        }
        case Rdr_ERepGetNextRegister::kType: {
            const auto& a = static_cast<const Rdr_ERepGetNextRegister&>(*this);
            const auto& b = static_cast<const Rdr_ERepGetNextRegister&>(other);
            const int byDu = orderUnsigned(a.du, b.du);
            return byDu != 0 ? byDu : orderBytes(a.name, b.name);
        }
        case Rdr_ERepNextModuleEntry::kType:
            return orderBytes(static_cast<const Rdr_ERepNextModuleEntry&>(*this).name,
                              static_cast<const Rdr_ERepNextModuleEntry&>(other).name);
        case Rdr_ERepNextPart::kType: {
            const auto& a = static_cast<const Rdr_ERepNextPart&>(*this);
            const auto& b = static_cast<const Rdr_ERepNextPart&>(other);
            const bool aDebug = (a.partAttr & Rdr_ERepNextPart::kSymbolTable) != 0;
            const bool bDebug = (b.partAttr & Rdr_ERepNextPart::kSymbolTable) != 0;
            // Parts with the symbol table bit come before those without it, whatever their names:
            // "z" with the bit precedes "a" without. Names count only within each group.
            if (aDebug != bDebug) return aDebug ? -1 : 1;
            return orderBytes(a.partName, b.partName);
        }
        // These two have no key, so any two logs or any two FCT items rank as equal.
        case Rdr_ECPLog::kType:
        case Rdr_ERepGetFCT::kType:
            return 0;
        default:
            std::cerr << where << ": Unknown change packet type " << type_ << std::endl;
            throw this;
    }
}

// Passes the pair on to the check of the item's own class. A new item class needs a check that
// takes its own type: without one, the call in its case would resolve to this method again and
// recurse without end.
void RdrChangeData::check(const RdrChangeData& other) const {
    static const char* const where = "void RdrChangeData::check(const RdrChangeData&) const";
    sameKind(other, where);
    switch (type_) {
        case Rdr_ERepGetnextBkp::kType:
            static_cast<const Rdr_ERepGetnextBkp&>(*this).check(static_cast<const Rdr_ERepGetnextBkp&>(other));
            return;
        case Rdr_ERepGetNextThread::kType:
            // This choice by level must stay in step with the one in compare and with the class
            // that readThread creates.
            if (level_ == Rdr_ERepGetNextThread::kLevel)
                static_cast<const Rdr_ERepGetNextThread&>(*this).check(static_cast<const Rdr_ERepGetNextThread&>(other));
            else
                static_cast<const Rdr_ERepGetNextThread306&>(*this).check(
                    static_cast<const Rdr_ERepGetNextThread306&>(other));
            return;
        case Rdr_ECPMonitorExpr::kType:
            if (level_ == Rdr_ECPMonitorExpr2::kLevel)
                static_cast<const Rdr_ECPMonitorExpr2&>(*this).check(static_cast<const Rdr_ECPMonitorExpr2&>(other));
            else
                static_cast<const Rdr_ECPMonitorExpr&>(*this).check(static_cast<const Rdr_ECPMonitorExpr&>(other));
            return;
        case Rdr_ERepGetNextMonitorStorageId::kType:
            static_cast<const Rdr_ERepGetNextMonitorStorageId&>(*this).check(
                static_cast<const Rdr_ERepGetNextMonitorStorageId&>(other));
            return;
        case Rdr_ERepGetChangedStack::kType:
            static_cast<const Rdr_ERepGetChangedStack&>(*this).check(static_cast<const Rdr_ERepGetChangedStack&>(other));
            return;
        case Rdr_ERepGetNextRegister::kType:
            static_cast<const Rdr_ERepGetNextRegister&>(*this).check(static_cast<const Rdr_ERepGetNextRegister&>(other));
            return;
        case Rdr_ERepNextModuleEntry::kType:
            static_cast<const Rdr_ERepNextModuleEntry&>(*this).check(static_cast<const Rdr_ERepNextModuleEntry&>(other));
            return;
        case Rdr_ERepNextPart::kType:
            static_cast<const Rdr_ERepNextPart&>(*this).check(static_cast<const Rdr_ERepNextPart&>(other));
            return;
        case Rdr_ECPLog::kType:
            static_cast<const Rdr_ECPLog&>(*this).check(static_cast<const Rdr_ECPLog&>(other));
            return;
        case Rdr_ERepGetFCT::kType:
            static_cast<const Rdr_ERepGetFCT&>(*this).check(static_cast<const Rdr_ERepGetFCT&>(other));
            return;
        default:
            std::cerr << where << ": Unknown change packet type " << type_ << std::endl;
            throw this;
    }
}

// Reads the header, then the offsets, then the items. The three steps stay apart because each item
// reader moves the packet's buffer index.
Rdr_EChangeInfo::Rdr_EChangeInfo(Dplx_Rdr_Packet& packet, ItemReader read) : Dplx_Rdr_String(packet) {
    // Starts from the front of the packet, wherever earlier reads left the index.
    packet._buffer_index = 0;
    reserved_ = packet.read_integer();
    packetType_ = packet.read_integer();
    totalBytes_ = packet.read_integer();
    totalChanged_ = packet.read_integer();
    countHere_ = packet.read_integer();
    // A negative count is a bad buffer, not an empty one.
    if (countHere_ < 0) packet.throw_bad_buffer(4, packet._buffer_index - 4, __PRETTY_FUNCTION__, __LINE__);
    // A single item has no offset word: it starts right after the five header words, at 20. With
    // three items, the words at 20, 24 and 28 are their offsets. With a count of 0 both lists stay
    // empty.
    if (countHere_ == 1) {
        offsets_.push_back(packet._buffer_index);
    } else if (countHere_ > 0) {
        // Each offset word must lie in the packet before the list grows.
        for (int i = 0; i < countHere_; ++i) offsets_.push_back(static_cast<unsigned>(packet.read_integer()));
    }
    for (unsigned offset : offsets_) {
        packet._buffer_index = offset;
        // The reader returns a new object, which items_ takes over.
        items_.emplace_back(read(packet));
    }
}

Rdr_EChangeInfo::~Rdr_EChangeInfo() = default;

// The items stay with this object, so the returned pointers must not be deleted or used after it
// is gone.
std::vector<RdrChangeData*> Rdr_EChangeInfo::items() const {
    std::vector<RdrChangeData*> list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
}

void Rdr_EChangeInfo::printChangeInfo(std::ostream& out) {
    out << std::endl
        << "***** CHANGE INFO TYPE:  " << changeTypeName(static_cast<unsigned>(packetType_)) << std::endl;
    out << "  Total bytes:        " << totalBytes_ << "  Changed items:      " << totalChanged_
        << "  Changed items here: " << countHere_ << std::endl;
    out << std::endl;
    for (const auto& item : items_) item->print(out);
}

namespace {
// A constructor cannot be passed as a function pointer, so each item class gets a small function
// that the base constructor can call for every item.
RdrChangeData* readLog(DPLX_Command_StringRO& p) { return new Rdr_ECPLog(p); }
RdrChangeData* readFct(DPLX_Command_StringRO& p) { return new Rdr_ERepGetFCT(p); }
// The protocol level is looked up as each item is read, so it must be set before the packet is
// decoded.
RdrChangeData* readBreakpoint(DPLX_Command_StringRO& p) {
    return new Rdr_ERepGetnextBkp(p, static_cast<unsigned>(Dplx_Rdr_String::protocolLevel()));
}
RdrChangeData* readStorage(DPLX_Command_StringRO& p) { return new Rdr_ERepGetNextMonitorStorageId(p); }
RdrChangeData* readStack(DPLX_Command_StringRO& p) { return new Rdr_ERepGetChangedStack(p); }
RdrChangeData* readRegister(DPLX_Command_StringRO& p) { return new Rdr_ERepGetNextRegister(p); }
RdrChangeData* readPart(DPLX_Command_StringRO& p) { return new Rdr_ERepNextPart(p); }
RdrChangeData* readModule(DPLX_Command_StringRO& p) {
    return new Rdr_ERepNextModuleEntry(p, static_cast<unsigned>(Dplx_Rdr_String::protocolLevel()));
}
// The layout follows the protocol level: below kLevel the older class reads the item, from kLevel
// on the newer one.
RdrChangeData* readThread(DPLX_Command_StringRO& p) {
    if (Dplx_Rdr_String::protocolLevel() < static_cast<int>(Rdr_ERepGetNextThread::kLevel))
        return new Rdr_ERepGetNextThread306(p);
    return new Rdr_ERepGetNextThread(p);
}
// Same split as for threads, with the expression classes' own kLevel as the border.
RdrChangeData* readExpression(DPLX_Command_StringRO& p) {
    if (Dplx_Rdr_String::protocolLevel() < static_cast<int>(Rdr_ECPMonitorExpr2::kLevel))
        return new Rdr_ECPMonitorExpr(p);
    return new Rdr_ECPMonitorExpr2(p);
}
}  // namespace

// The decoder classes differ here only in the reader they hand to the base constructor, which
// decodes the whole packet before it returns.
Rdr_EChangeInfoLog::Rdr_EChangeInfoLog(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readLog) {}
Rdr_EChangeInfoFCT::Rdr_EChangeInfoFCT(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readFct) {}
Rdr_EChangeInfoBreakpoint::Rdr_EChangeInfoBreakpoint(Dplx_Rdr_Packet& packet)
    : Rdr_EChangeInfo(packet, readBreakpoint) {}
Rdr_EChangeInfoThread::Rdr_EChangeInfoThread(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readThread) {}
Rdr_EChangeInfoExpression::Rdr_EChangeInfoExpression(Dplx_Rdr_Packet& packet)
    : Rdr_EChangeInfo(packet, readExpression) {}
Rdr_EChangeInfoPart::Rdr_EChangeInfoPart(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readPart) {}
Rdr_EChangeInfoModule::Rdr_EChangeInfoModule(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readModule) {}
Rdr_EChangeInfoStorage::Rdr_EChangeInfoStorage(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readStorage) {}
Rdr_EChangeInfoStack::Rdr_EChangeInfoStack(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readStack) {}
Rdr_EChangeInfoRegister::Rdr_EChangeInfoRegister(Dplx_Rdr_Packet& packet) : Rdr_EChangeInfo(packet, readRegister) {}

// Returns a new decoder that the caller owns, or null for a command type without one, so the
// result must be tested before use.
Rdr_EChangeInfo* createChangeInfoDecoder(Dplx_Rdr_Packet& packet) {
    switch (packet.command_type()) {
        case Rdr_ERepGetnextBkp::kType: return new Rdr_EChangeInfoBreakpoint(packet);
        case Rdr_ERepGetNextThread::kType:
        // Type 8 shares the thread decoder, so its items come from readThread as well.
        case 8: return new Rdr_EChangeInfoThread(packet);
        case Rdr_ECPMonitorExpr::kType: return new Rdr_EChangeInfoExpression(packet);
        case Rdr_ERepNextPart::kType: return new Rdr_EChangeInfoPart(packet);
        case Rdr_ERepNextModuleEntry::kType: return new Rdr_EChangeInfoModule(packet);
        case Rdr_ERepGetNextMonitorStorageId::kType: return new Rdr_EChangeInfoStorage(packet);
        case Rdr_ERepGetChangedStack::kType: return new Rdr_EChangeInfoStack(packet);
        case Rdr_ERepGetNextRegister::kType: return new Rdr_EChangeInfoRegister(packet);
        case Rdr_ECPLog::kType: return new Rdr_EChangeInfoLog(packet);
        case Rdr_ERepGetFCT::kType: return new Rdr_EChangeInfoFCT(packet);
        default: return nullptr;
    }
}

// Enters a pair of file names, or confirms one that is already known. Unlike a plain table, it
// also asks whether two new names fit together.
void FileNameXref::add(const EncodedString& first, const EncodedString& second) {
    const size_t i = indexOfFirst(first);
    if (i < entries_.size()) {
        // A known first name must come with exactly the second name stored for it. What is thrown
        // is a copy of the stored entry, not the pair that was offered.
        if (entries_[i].second != second) throw TableEntry(entries_[i]);
        return;
    }
    const FileName a(first), b(second);
    // For a new pair only the base and member parts have to agree; names that differ elsewhere are
    // accepted. Here the offered pair itself is thrown, and nothing is stored.
    if (!(a.base() == b.base()) || a.member() != b.member()) throw TableEntry{first, second};
    // The class name in front is needed: a bare add would call this method again.
    IDxref<EncodedString>::add(first, second);
}

namespace {
// Makes a table and, if asked, pairs 0 with 0 from the start. The add(0, 0) line is compiled for
// every Table used here, whatever zeroPair says, so the type must accept numbers; the text tables
// are made by the other macro.
template <typename Table>
Table& table(bool zeroPair) {
    Table* t = new Table;  // lives until the process ends
    if (zeroPair) t->add(0, 0);
    return *t;
}
}  // namespace

// Defines an accessor whose table is made on the first call and then shared by all callers. That
// is how a pair entered by the check of one item is seen by the checks of later ones.
#define VXR_XREF(name, Type, zero)                  \
    Type& name() {                                  \
        static Type& t = table<Type>(zero);         \
        return t;                                   \
    }
// The text tables start empty. Only a pointer is static, so the table is never destroyed and stays
// usable while the process ends.
#define VXR_TEXT_XREF(name, Type)                   \
    Type& name() {                                  \
        static Type* t = new Type;                  \
        return *t;                                  \
    }
// Breakpoint, du and entry ids start with 0 paired with 0, so a breakpoint whose du is 0
// translates to 0 before any other pair is known. The remaining number tables start empty, and a 0
// there has to be entered like any other id.
VXR_XREF(breakpointIdXref, IDxref<int>, true)
VXR_XREF(duIdXref, IDxref<int>, true)
VXR_XREF(entryIdXref, IDxref<int>, true)
VXR_XREF(monitorIdXref, IDxref<int>, false)
VXR_XREF(nodeIdXref, IDxref<int>, false)
VXR_XREF(moduleIdXref, IDxref<int>, false)
VXR_XREF(partIdXref, IDxref<int>, false)
VXR_XREF(registerGroupXref, IDxref<int>, false)
VXR_XREF(registerIdXref, IDxref<int>, false)
VXR_TEXT_XREF(registerNameXref, IDxref<EncodedString>)
VXR_TEXT_XREF(threadNameXref, IDxref<EncodedString>)
VXR_TEXT_XREF(threadGroupXref, IDxref<EncodedString>)
VXR_TEXT_XREF(expressionTextXref, IDxref<EncodedString>)
VXR_TEXT_XREF(programNameXref, FileNameXref)
VXR_TEXT_XREF(processIdXref, IDxref<EncodedString>)
