// Module (type 12) and part (type 1) change items, with the per-view
// source-file lists of a part.
#ifndef TOOLS_PKTVIEW_MODULE_ITEMS_H
#define TOOLS_PKTVIEW_MODULE_ITEMS_H

#include <vector>

#include "tools/pktview/change_data.h"

class Rdr_ERepNextModuleEntry : public RdrChangeData {
public:
    static constexpr unsigned kType = 12;
    // From this level the part count is a reserved zero and no ids follow.
    static constexpr unsigned kReservedCountLevel = 307;

    Rdr_ERepNextModuleEntry(DPLX_Command_StringRO& packet, unsigned protocolLevel);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item or the module table's entry.
    void check(const Rdr_ERepNextModuleEntry& live) const;

    unsigned readLevel = 0;
    unsigned char moduleFlag = 0;
    int moduleId = 0;
    EncodedString name;
    EncodedString fullName;
    int partCount = 0;
    std::vector<short> partIds;
};

// One source file of a view.
struct Rdr_Eviews {
    int recordLength = 0;
    int startLine = 0;
    int endLine = 0;
    EncodedString sourceFile;
    EncodedString baseName;
    unsigned char viewAttr = 0;
    unsigned char unused = 0;

    explicit Rdr_Eviews(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const;
};

struct Rdr_EViewArray {
    std::vector<Rdr_Eviews> files;
    Rdr_EViewArray() = default;
    Rdr_EViewArray(DPLX_Command_StringRO& packet, unsigned count);
};

// One view of a part.
struct Rdr_EViewData {
    short fileCount = 0;
    unsigned char prefixSize = 0;
    unsigned char reserved1 = 0;
    unsigned char attribute = 0;
    unsigned char reserved2 = 0;
    Rdr_EViewArray files;

    explicit Rdr_EViewData(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const;
    // Throws a pointer to this view, its file list or the recorded file.
    void check(const Rdr_EViewData& live) const;
};

struct PartViews {
    std::vector<Rdr_EViewData> views;
    PartViews() = default;
    PartViews(DPLX_Command_StringRO& packet, unsigned count);
};

class Rdr_ERepNextPart : public RdrChangeData {
public:
    static constexpr unsigned kType = 1;
    static constexpr unsigned char kSymbolTable = 0x02;

    explicit Rdr_ERepNextPart(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    bool ignorable() const override;
    // Throws a pointer to this item or a view part, or a table's entry.
    void check(const Rdr_ERepNextPart& live) const;

    short partId = 0;
    unsigned char partAttr = 0;
    unsigned char partLang = 0;
    int unnamed = 0;
    EncodedString partName;
    EncodedString fileName;
    EncodedString path;
    int moduleId = 0;
    PartViews views;
};

#endif
