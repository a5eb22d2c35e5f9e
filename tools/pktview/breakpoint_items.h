// The breakpoint item of the breakpoint change packet (type 2): one
// breakpoint with its location, counters, condition, address and views,
// read at the protocol level that it keeps.
#ifndef TOOLS_PKTVIEW_BREAKPOINT_ITEMS_H
#define TOOLS_PKTVIEW_BREAKPOINT_ITEMS_H

#include <memory>

#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"

class Rdr_ERepGetnextBkp : public RdrChangeData {
public:
    static constexpr unsigned kType = 2;
    // From this level the statement word is the parent breakpoint id.
    static constexpr unsigned kParentLevel = 308;

    struct Rdr_EeveryClause {
        int every = 0;
        int to = 0;
        int from = 0;
    };

    Rdr_ERepGetnextBkp(DPLX_Command_StringRO& packet, unsigned protocolLevel);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item or to the part that differs, or a
    // table's entry or key.
    void check(const Rdr_ERepGetnextBkp& live) const;

    unsigned readLevel = 0;
    int breakpointId = 0;
    unsigned short flags = 0;
    short bkpType = 0;
    EncodedString typeQual;
    unsigned short attributes = 0;
    Rdr_EeveryClause every;
    EncodedString varPtr, dllName, sourceName, fileName;
    bool hasExpression = false;
    std::unique_ptr<Rdr_EStdExpression2> expression;
    int byteCount = 0;
    EncodedString engineData;
    int entryId = 0;
    Rdr_EStdView context;
    int du = 0;
    EncodedString address;
    int statementOrParent = 0;
    EncodedString statement;
    short viewCount = 0;
    Rdr_EStdViews views;
};

#endif
