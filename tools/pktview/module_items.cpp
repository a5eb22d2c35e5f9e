/*
 * Decodes module and part change items from a packet, prints them, and compares a recorded item
 * with its live counterpart. The constructors consume the packet strictly in field order, so
 * moving one read shifts the fields after it. A check throws a const pointer to the recorded
 * object that differs; once the item's own fields agree, it pairs the recorded id with the live id
 * in the cross-reference tables. A part nests views, and a view nests source files, for reading,
 * printing and checking alike.
 */
#include "tools/pktview/module_items.h"

#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

EncodedString deferred(DPLX_Command_StringRO& packet) {
    return packet.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
}

// kModuleDeleted applies to moduleFlag, the other two to partAttr. They are not interchangeable:
// 0x20 in partAttr prints as PartNew, and 0x40 in moduleFlag as ModuleEntryNew.
constexpr unsigned char kModuleDeleted = 0x20;
constexpr unsigned char kVerified = 0x40;
constexpr unsigned char kPartDeleted = 0x10;

}  // namespace

// The level decides the layout, so it must be the one the packet was written with. With a count of
// 3, level 306 reads three ids after it; level 307 reads none and leaves partIds empty.
Rdr_ERepNextModuleEntry::Rdr_ERepNextModuleEntry(DPLX_Command_StringRO& packet, unsigned protocolLevel)
    : RdrChangeData(kType, 0), readLevel(protocolLevel) {
    moduleFlag = packet.read_char();
    moduleId = packet.read_integer();
    name = deferred(packet);
    fullName = deferred(packet);
    partCount = packet.read_integer();
    // One id at a time; a negative count reads as huge and ends in the
    // reader's error.
    if (readLevel < kReservedCountLevel)
        for (unsigned i = 0; i < static_cast<unsigned>(partCount); ++i) partIds.push_back(packet.read_short());
}

void Rdr_ERepNextModuleEntry::print(std::ostream& out) const {
    out << "Module ID: " << moduleId << std::endl;
    out << "  Name:      " << Shown{name} << std::endl;
    out << "  FullName:  " << Shown{fullName} << std::endl;
    out << "  ModuleFlag:";
    if ((moduleFlag & 0x80) != 0) out << "  ModuleEntryInvalid";
    if ((moduleFlag & 0x40) != 0) out << "  ModuleEntryNew";
    if ((moduleFlag & 0x20) != 0) out << "  ModuleEntryDeleted";
    if ((moduleFlag & 0x08) != 0) out << "  ModuleEntryHasDebugData";
    if ((moduleFlag & 0x04) != 0) out << "  ModuleEntryHasParts";
    out << std::endl;
    if (readLevel >= kReservedCountLevel) {
        // A nonzero reserved count is only reported in the output; nothing is thrown.
        if (partCount != 0)
            out << "  Reserved PartCount field = " << partCount << std::endl << "  *** PROTOCOL ERROR *** " << std::endl;
        return;
    }
    out << "  PartCount: " << partCount << std::endl << "  Part_ids:";
    for (size_t i = 0; i < partIds.size(); ++i) {
        // Starts a new row at indexes 0, 8, 16 and so on; ten ids give rows of eight and two.
        if (i % 8 == 0) out << std::endl << "           ";
        out << "  " << partIds[i];
    }
    out << std::endl;
}

void Rdr_ERepNextModuleEntry::check(const Rdr_ERepNextModuleEntry& live) const {
    // moduleId is left out of the comparison because the two sides may number modules differently.
    // The ids in partIds are compared as raw values.
    if (moduleFlag != live.moduleFlag || partCount != live.partCount || !sameFileName(name, live.name) ||
        !sameFileName(fullName, live.fullName) || partIds != live.partIds)
        throw this;
    moduleIdXref().add(moduleId, live.moduleId);
    // Removal has to follow add, as the deleting entry carries the id too; the reverse order would
    // put the pair back.
    if ((moduleFlag & kModuleDeleted) != 0) moduleIdXref().remove(moduleId);
}

Rdr_Eviews::Rdr_Eviews(DPLX_Command_StringRO& packet) {
    recordLength = packet.read_integer();
    startLine = packet.read_integer();
    endLine = packet.read_integer();
    sourceFile = deferred(packet);
    baseName = deferred(packet);
    viewAttr = packet.read_char();
    // Has to be read although nothing prints or compares it: the next record starts right after
    // this byte.
    unused = packet.read_char();
}

void Rdr_Eviews::print(std::ostream& out) const {
    out << "    Source File:  " << Shown{sourceFile} << "    Base Name:    " << Shown{baseName} << std::endl;
    out << "      RecordLength: " << recordLength << "    Start_line:   " << startLine << "    End_line:     " << endLine
        << std::endl;
    out << "      ViewAttr:";
    if ((viewAttr & 0x80) != 0) out << " VIEW_VERIFIED  ";
    if ((viewAttr & 0x40) != 0) out << "VIEW_VERIFY_ATTEMPTED  ";
    if ((viewAttr & 0x10) != 0) out << "VIEW_LOCAL  ";
    if ((viewAttr & 0x08) != 0) out << "VIEW_VERIFY_ATTEMPTED_FE  ";
    if ((viewAttr & 0x20) != 0) out << "VIEW_CHANGE_TEXT_VALID  ";
    if ((viewAttr & 0x04) != 0) out << " VIEW_NO_SWITCH";
    out << std::endl;
}

// Nothing is reserved by count. The vector grows only with records that were really read, so an
// oversized count runs into the reader's error instead of one huge allocation.
Rdr_EViewArray::Rdr_EViewArray(DPLX_Command_StringRO& packet, unsigned count) {
    for (unsigned i = 0; i < count; ++i) files.emplace_back(packet);
}

Rdr_EViewData::Rdr_EViewData(DPLX_Command_StringRO& packet) {
    // Signed, so -1 is widened to 4294967295 files below. With 0, one record is read and dropped,
    // which leaves the packet at the start of the next view.
    fileCount = packet.read_short();
    prefixSize = packet.read_char();
    reserved1 = packet.read_char();
    attribute = packet.read_char();
    reserved2 = packet.read_char();
    // A negative count reads as huge and ends in the reader's error.
    files = Rdr_EViewArray(packet, static_cast<unsigned>(static_cast<int>(fileCount)));
    // A view without files still carries one all-zero file record.
    if (fileCount == 0) Rdr_Eviews filler(packet);
}

void Rdr_EViewData::print(std::ostream& out) const {
    out << "    Source_Files: " << fileCount << "    Prefix size: " << static_cast<unsigned>(prefixSize)
        << "  Attribute :" << ((attribute & 0x80) != 0 ? " VIEW_VALIDATED" : "") << std::endl;
    for (size_t i = 0; i < files.files.size(); ++i) {
        // File ids count from 1 and are shown only when the view has two or more files.
        if (files.files.size() >= 2) out << "    File ID:  " << i + 1;
        files.files[i].print(out);
    }
}

void Rdr_EViewData::check(const Rdr_EViewData& live) const {
    if (prefixSize != live.prefixSize || attribute != live.attribute) throw this;
    // The three throws here have different pointer types, which lets a handler tell the view, its
    // file list and a single file apart. Equal sizes also keep the index into the live list in
    // range below.
    if (files.files.size() != live.files.files.size()) throw &files;
    // Runs from last to first: if files 0 and 2 differ, file 2 is the one thrown. Testing before
    // the decrement ends the loop correctly for an empty list, as i is unsigned.
    for (size_t i = files.files.size(); i-- > 0;) {
        const Rdr_Eviews& e = files.files[i];
        const Rdr_Eviews& a = live.files.files[i];
        if (e.recordLength != a.recordLength || e.startLine != a.startLine || e.endLine != a.endLine ||
            e.baseName != a.baseName || e.viewAttr != a.viewAttr || !sameFileName(e.sourceFile, a.sourceFile))
            throw &e;
    }
}

PartViews::PartViews(DPLX_Command_StringRO& packet, unsigned count) {
    for (unsigned i = 0; i < count; ++i) views.emplace_back(packet);
}

Rdr_ERepNextPart::Rdr_ERepNextPart(DPLX_Command_StringRO& packet) : RdrChangeData(kType, 0) {
    partId = packet.read_short();
    partAttr = packet.read_char();
    partLang = packet.read_char();
    unnamed = packet.read_integer();
    partName = deferred(packet);
    fileName = deferred(packet);
    path = deferred(packet);
    moduleId = packet.read_integer();
    // The number of views is not part of this item. It comes from static state that must already
    // fit this packet, or the next item starts at the wrong byte.
    views = PartViews(packet, static_cast<unsigned>(Dplx_Rdr_String::numberOfViews()));
}

bool Rdr_ERepNextPart::ignorable() const {
    // Symbol table parts are compared even when the option to ignore non-debug parts is set.
    if ((partAttr & kSymbolTable) != 0) return false;
    return (ReaderOptions::instance().ignoreFlags & ReaderOptions::kNonDebugParts) != 0;
}

void Rdr_ERepNextPart::print(std::ostream& out) const {
    out << "Part id: :" << partId << "  PartAttr: ";
    if ((partAttr & 0x80) != 0) out << "InUse ";
    if ((partAttr & 0x40) != 0) out << "Verified ";
    if ((partAttr & 0x20) != 0) out << "PartNew ";
    if ((partAttr & 0x10) != 0) out << "PartDeleted ";
    if ((partAttr & 0x08) != 0) out << "PartChanged ";
    if ((partAttr & 0x02) != 0) out << "SymbolTbl ";
    out << std::endl;
    out << "  Module_Id: " << moduleId << "  PartName: " << Shown{partName} << std::endl;
    // Unverified parts end after the name unless all parts were asked for: partAttr 0xA0 prints
    // "InUse PartNew", the module id and the name, and no views.
    if (ReaderOptions::instance().printAllParts == 0 && (partAttr & kVerified) == 0) return;
    out << "  FileName: " << Shown{fileName} << std::endl;
    out << "  Path:     " << Shown{path} << std::endl;
    out << "  PartLang:  ";
    languageName(partLang, out) << std::endl;
    for (size_t i = 0; i < views.views.size(); ++i) {
        out << "  View_id: " << i + 1;
        views.views[i].print(out);
    }
    out << std::endl;
}

void Rdr_ERepNextPart::check(const Rdr_ERepNextPart& live) const {
    if (partLang != live.partLang || partAttr != live.partAttr || !sameFileName(partName, live.partName) ||
        !sameFileName(fileName, live.fileName) || !sameFileName(path, live.path))
        throw this;
    // Both ids are paired before the views are compared, so a mismatch in a view leaves the pairs
    // in the tables.
    partIdXref().add(partId, live.partId);
    moduleIdXref().add(moduleId, live.moduleId);
    if (views.views.size() != live.views.views.size()) throw this;
    for (size_t i = views.views.size(); i-- > 0;) views.views[i].check(live.views.views[i]);
    // Drops only the part's pair; the module's pair stays until a module entry with the deleted
    // flag arrives.
    if ((partAttr & kPartDeleted) != 0) partIdXref().remove(partId);
}
