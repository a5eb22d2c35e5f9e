// Printers of the commands that open and read parts, search entries and
// strings, convert and qualify contexts, verify and describe views, add
// modules, pass commands through and ask for thread information. PartGet
// replies compare line by line, optionally tolerating code addresses.
#ifndef TOOLS_PKTVIEW_PART_PRINTERS_H
#define TOOLS_PKTVIEW_PART_PRINTERS_H

#include <vector>

#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_string.h"

// One line of a PartGet reply: flags (0x80, 0x40 shown as markers) and text.
struct Rdr_EStdSourceLine {
    unsigned char flags = 0;
    EncodedString text;

    explicit Rdr_EStdSourceLine(DPLX_Command_StringRO& packet);
    // Whether the live line stands for this recorded one; with -xaddr- the
    // hexadecimal digits of code addresses may differ.
    bool matches(const Rdr_EStdSourceLine& live) const;
};

// A PartGet reply body, read from the read index; the lines only when asked.
struct ERepPartGet {
    unsigned count = 0;
    bool linesRead = false;
    std::vector<Rdr_EStdSourceLine> lines;

    ERepPartGet(DPLX_Command_StringRO& packet, bool withLines);
};

// The characters that may differ as hexadecimal digits in the PartGet
// comparison: mixed case at first, narrowed for good by the first differing
// pair of letters.
const char* partGetDigitAlphabet();
// For tests: the mixed alphabet again.
void resetPartGetDigitAlphabetForTest();

// The printer of a part, entry, view or pass-through command, or null for
// another code.
Dplx_Rdr_String* createPartPrinter(Dplx_Rdr_Packet& packet);

class Rdr_ECmdPartGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 8;
    explicit Rdr_ECmdPartGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
    // Line by line from the first; throws the recorded reply or line.
    void compareReply(DPLX_Command_StringRO& actual) override;
};

class Rdr_ECmdEntrySearch : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 10;
    explicit Rdr_ECmdEntrySearch(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdPartOpen : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 17;
    explicit Rdr_ECmdPartOpen(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdStringFind : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 24;
    explicit Rdr_ECmdStringFind(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdViewsVerify : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 28;
    explicit Rdr_ECmdViewsVerify(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdPartSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 36;
    explicit Rdr_ECmdPartSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdEntryWhere : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 43;
    explicit Rdr_ECmdEntryWhere(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdContextConvert : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 50;
    explicit Rdr_ECmdContextConvert(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdModuleAdd : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 52;
    explicit Rdr_ECmdModuleAdd(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdPassThru : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 61;
    explicit Rdr_ECmdPassThru(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdPassThruEnablementSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 62;
    explicit Rdr_ECmdPassThruEnablementSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdPassThruSendCommand : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 64;
    explicit Rdr_ECmdPassThruSendCommand(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdThreadInfoGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 65;
    explicit Rdr_ECmdThreadInfoGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdContextQualGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 211;
    explicit Rdr_ECmdContextQualGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdViewFileInfoSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 226;
    explicit Rdr_ECmdViewFileInfoSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdViewSearchPath : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 227;
    explicit Rdr_ECmdViewSearchPath(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
    // Search paths are not compared in replay.
    void compareReply(DPLX_Command_StringRO& actual) override;
};

#endif
