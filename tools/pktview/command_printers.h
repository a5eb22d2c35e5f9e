// Command printers of the packet-log reader built so far: the printer of
// the commands whose request is one identifier, and the Version printer,
// which also fixes the protocol level that every other printer reads.
#ifndef TOOLS_PKTVIEW_COMMAND_PRINTERS_H
#define TOOLS_PKTVIEW_COMMAND_PRINTERS_H

#include "tools/pktview/dplx_rdr_string.h"

class Rdr_ECmdIdentifier : public Dplx_Rdr_String {
public:
    explicit Rdr_ECmdIdentifier(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdVersion : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 66;
    static constexpr int kOldestLevel = 305;
    static constexpr int kLatestLevel = 309;

    explicit Rdr_ECmdVersion(Dplx_Rdr_Packet& packet);
    void print(std::ostream& out) override;
};

#endif
