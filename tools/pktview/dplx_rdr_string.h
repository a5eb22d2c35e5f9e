// Dplx_Rdr_String: the base of every packet printer of the packet-log reader
// (headers, time stamps, hex dump, the reply comparison of the replay), the
// reply header as read, and the packet items that many printers share.
#ifndef TOOLS_PKTVIEW_DPLX_RDR_STRING_H
#define TOOLS_PKTVIEW_DPLX_RDR_STRING_H

#include <ostream>
#include <vector>

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_packet.h"

class DPLX_Command_String;

class Dplx_Rdr_String {
public:
    enum Status : int {
        kNoError = 0,
        kContentMismatch = 1,
        kUnexpectedType = 2,
        kInternalError = 3,
    };

    // The reply header as read from a reply packet.
    struct DPLX_ReplyHeader {
        unsigned commandCode = 0;
        unsigned returnCode = 0;
        unsigned changeFlags = 0;
        EncodedString message;
        unsigned char mode = 0;
        unsigned char reserved[3] = {0, 0, 0};
        unsigned length = 0;
        unsigned versionWord = 0;

        // Reads from offset 0; the read index ends behind the header.
        explicit DPLX_ReplyHeader(DPLX_Command_StringRO& packet);
        // Throws a pointer to this header when the actual one differs.
        void check(const DPLX_ReplyHeader& actual) const;
    };

    // On a packet that the caller keeps.
    explicit Dplx_Rdr_String(Dplx_Rdr_Packet& packet);
    // On a copy of the buffer that this printer owns.
    explicit Dplx_Rdr_String(const DPLX_Command_StringRO& buffer);
    // Everything but the owned packet, which stays with `other`.
    Dplx_Rdr_String(const Dplx_Rdr_String& other);
    Dplx_Rdr_String& operator=(const Dplx_Rdr_String&) = delete;
    virtual ~Dplx_Rdr_String();

    virtual void print(std::ostream& out);
    virtual DPLX_Command_StringRO requestBytes();
    virtual void printChangeInfo(std::ostream& out);
    virtual void printRequestBody(std::ostream& out);
    virtual void printReplyBody(std::ostream& out);
    virtual void compareReply(DPLX_Command_StringRO& actual);

    // The replay's reply comparison; throws a copy of `expected` on a
    // difference, with its status set.
    static void compare(Dplx_Rdr_String& expected, Dplx_Rdr_String& actual);

    // Returns whether a body follows.
    bool printReplyHeader(std::ostream& out, bool timingOnly = false);
    void printRequestHeader(std::ostream& out, bool timingOnly = false);
    void printTimeStamp(std::ostream& out);
    void printHex(std::ostream& out);

    void checkReserved(std::ostream& out, unsigned bytes);
    void printExpressionInfo(unsigned offset, std::ostream& out);
    void printViewFileInfo(unsigned count, std::ostream& out);
    EncodedString deferredText();
    EncodedString levelText(int minimumLevel);
    void beginRequest(DPLX_Command_String& buffer);
    void endRequest(DPLX_Command_String& buffer);

    // Sets the assumed protocol level when level is not 0; returns it.
    static int protocolLevel(int level = 0);
    // The number of views that the Initialize reply announced, widened
    // from its signed short; 0 before any such reply.
    static int numberOfViews() { return numberOfViews_; }
    static void setNumberOfViews(int count) { numberOfViews_ = count; }
    // For tests: the process-wide level, view count and last time stamp as
    // at start.
    static void resetForTest();

    ByteString resultText() const;
    int status() const { return status_; }
    void setStatus(int status, const char* text = nullptr);
    Dplx_Rdr_Packet& packet() const { return *packet_; }
    unsigned delta() const { return delta_; }
    unsigned startIndex() const { return startIndex_; }

protected:
    Dplx_Rdr_Packet* ownedPacket_ = nullptr;
    Dplx_Rdr_Packet* packet_;
    unsigned startIndex_;
    unsigned delta_ = 0;
    int status_ = kNoError;
    ByteString statusText_;

private:
    void noteTime();
    static unsigned lastTimeStamp_;
    static int protocolLevel_;
    static int numberOfViews_;
};

// The banner "EXPECTED PACKET", then the printer's print.
void printExpectedPacket(Dplx_Rdr_String& printer, std::ostream& out);

// A new printer for the packet (the caller owns it); never null.
Dplx_Rdr_String* createPrinter(Dplx_Rdr_Packet& packet);

// The 12-byte standard context of a view.
struct Rdr_EStdView {
    unsigned partId = 0;
    unsigned view = 0;
    unsigned sourceFile = 0;
    unsigned line = 0;

    Rdr_EStdView() = default;
    explicit Rdr_EStdView(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdView& actual) const;  // throws a pointer to this
    void print(std::ostream& out) const;
    void write(DPLX_Command_String& buffer) const;
};

struct Rdr_EStdViews {
    std::vector<Rdr_EStdView> views;

    Rdr_EStdViews() = default;
    Rdr_EStdViews(DPLX_Command_StringRO& packet, unsigned count);
    void check(const Rdr_EStdViews& actual) const;  // last to first
    void print(std::ostream& out) const;
};

// Expression information: context, text, dispatchable unit, stack entry.
struct Rdr_EStdExpression2 {
    Rdr_EStdView context;
    EncodedString text;
    int du = 0;
    int stackEntry = 0;

    explicit Rdr_EStdExpression2(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdExpression2& actual) const;
    void print(std::ostream& out) const;
    void write(DPLX_Command_String& buffer) const;
};

#endif
