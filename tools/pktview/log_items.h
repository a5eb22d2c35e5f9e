// Change items that stand apart from the debuggee's objects: the command
// log's lines (Rdr_ECPLog) and the engine's capability table (Rdr_ERepGetFCT).
#ifndef TOOLS_PKTVIEW_LOG_ITEMS_H
#define TOOLS_PKTVIEW_LOG_ITEMS_H

#include <memory>
#include <vector>

#include "tools/pktview/change_data.h"

class Rdr_ECPLog : public RdrChangeData {
public:
    static constexpr unsigned kType = 13;

    struct Rdr_EStdLogLine {
        int reserved = 0;
        unsigned char reservedByte = 0;
        unsigned char flags = 0;  // bit 0: no new line follows
        unsigned short kind = 0;  // 1 log, 2 stdout, 3 stderr, 4 stdin, 5 echo
        EncodedString text;

        bool sameAs(const Rdr_EStdLogLine& live) const;
    };

    explicit Rdr_ECPLog(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    bool ignorable() const override;
    // Throws a ByteString that says what differs.
    void check(const Rdr_ECPLog& live) const;

    int header = 0;
    int lineCount = 0;
    std::vector<std::unique_ptr<Rdr_EStdLogLine>> lines;
    std::vector<const Rdr_EStdLogLine*> stdinLines, stdoutLines, stderrLines, logLines, echoLines, otherLines;
};

class Rdr_ERepGetFCT : public RdrChangeData {
public:
    static constexpr unsigned kType = 17;
    static constexpr unsigned kWords = 10;

    struct Rdr_EFunctCustTable {
        unsigned words[kWords] = {};
    };

    explicit Rdr_ERepGetFCT(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a copy of the recorded table when a word differs.
    void check(const Rdr_ERepGetFCT& live) const;

    Rdr_EFunctCustTable table;
};

#endif
