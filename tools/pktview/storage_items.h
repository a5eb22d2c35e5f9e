// Machine-level change items: storage monitors (type 9), registers (type
// 14) and changed call stacks (type 10). Their checks leave out what the
// comparison flags say differs legitimately between two runs.
#ifndef TOOLS_PKTVIEW_STORAGE_ITEMS_H
#define TOOLS_PKTVIEW_STORAGE_ITEMS_H

#include <memory>
#include <vector>

#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"

class Rdr_ERepGetNextMonitorStorageId : public RdrChangeData {
public:
    static constexpr unsigned kType = 9;

    struct Rdr_EStdStorageRange {
        int start = 0;
        int end = 0;
    };
    struct Rdr_EStdStorageLocation {
        EncodedString address;
        int lineOffset = 0;
        int unitOffset = 0;
    };
    struct Rdr_ERepGetNextMonitorStorageLine {
        int word = 0;
        EncodedString text;
    };

    explicit Rdr_ERepGetNextMonitorStorageId(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item or to the part that differs.
    void check(const Rdr_ERepGetNextMonitorStorageId& live) const;

    unsigned short storageId = 0;
    Rdr_EStdStorageRange range;
    Rdr_EStdStorageLocation location;
    // Null when the expression offset is 0: the engine sends no block then.
    std::unique_ptr<Rdr_EStdExpression2> expression;
    short unitStyle = 0;
    int unitCount = 0;
    short addressStyle = 0;
    int addressField1Index = 0, addressField2Index = 0, unitField1Index = 0, unitField2Index = 0, attributeIndex = 0;
    int lineCount = 0;
    unsigned short flags = 0;
    std::vector<Rdr_ERepGetNextMonitorStorageLine> lines;
};

class Rdr_ERepGetNextRegister : public RdrChangeData {
public:
    static constexpr unsigned kType = 14;

    explicit Rdr_ERepGetNextRegister(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item or a table's entry, unless register
    // changes are forgiven.
    void check(const Rdr_ERepGetNextRegister& live) const;

    int du = 0;
    int groupId = 0;
    int registerId = 0;
    EncodedString name;
    EncodedString value;
    unsigned flags = 0;
    unsigned regType = 0;
};

class Rdr_ERepGetChangedStack : public RdrChangeData {
public:
    static constexpr unsigned kType = 10;

    struct Rdr_ERepGetNextStackEntry {
        static constexpr unsigned kColumns = 9;
        unsigned short stackId = 0;
        EncodedString columns[kColumns];
        // The engine sends the remaining stack size as a text.
        EncodedString remainingStack;
        int parmCount = 0;
        int unnamed = 0;
        Rdr_EStdViews views;

        explicit Rdr_ERepGetNextStackEntry(DPLX_Command_StringRO& packet);
        void print(std::ostream& out) const;
        void check(const Rdr_ERepGetNextStackEntry& live) const;
    };

    explicit Rdr_ERepGetChangedStack(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item or an entry, or a table's key, unless
    // stack changes are forgiven.
    void check(const Rdr_ERepGetChangedStack& live) const;

    int du = 0;
    int entryCount = 0;
    int oldestChanged = 0;
    int stackStatus = 0;
    std::vector<std::unique_ptr<Rdr_ERepGetNextStackEntry>> entries;
};

#endif
