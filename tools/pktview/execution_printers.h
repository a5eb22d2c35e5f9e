// Printers of the commands that set breakpoints, run the debuggee and
// report why it stopped.
#ifndef TOOLS_PKTVIEW_EXECUTION_PRINTERS_H
#define TOOLS_PKTVIEW_EXECUTION_PRINTERS_H

#include "tools/pktview/dplx_rdr_string.h"

// Both the request and the reply have a printer here; override makes the compiler reject either
// one if its signature no longer matches the inherited virtual method.
class Rdr_ECmdBreakpointLocation : public Dplx_Rdr_String {
public:
    // A compile-time constant, so it can serve as a case label or template argument. The seven
    // codes in this header differ from one another and have to stay so if they select a printer.
    static constexpr unsigned kCode = 1;
    // explicit keeps a packet from turning silently into a printer where one is expected.
    explicit Rdr_ECmdBreakpointLocation(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdExecute : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 2;
    explicit Rdr_ECmdExecute(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

// Overrides the reply side alone; printing a request goes to the inherited printRequestBody.
class Rdr_ECmdStartPgm : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 31;
    explicit Rdr_ECmdStartPgm(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printReplyBody(std::ostream& out) override;
};

// The reverse of Rdr_ECmdStartPgm: the request has its own printer and the reply falls to the
// inherited one.
class Rdr_ECmdBreakpointEvent : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 35;
    explicit Rdr_ECmdBreakpointEvent(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdCommandLogExecute : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 44;
    explicit Rdr_ECmdCommandLogExecute(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdBreakpointEntryAutoSet2 : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 51;
    explicit Rdr_ECmdBreakpointEntryAutoSet2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

// Replies use the inherited printReplyBody.
class Rdr_ECmdExceptionStatusChange : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 213;
    explicit Rdr_ECmdExceptionStatusChange(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

#endif
