// Printers of the commands that initialise the engine, prepare programs,
// attach, detach and
// list processes, pass program input and carry the engine settings; the
// Initialize reply sets the view count.
#ifndef TOOLS_PKTVIEW_ENGINE_PRINTERS_H
#define TOOLS_PKTVIEW_ENGINE_PRINTERS_H

#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_string.h"

// The display name of a back-end engine kind; "*UNKNOWN*" outside 1 to 8.
const char* engineTypeName(unsigned code);
// "ENABLED" or "DISABLED".
const char* enabledText(bool set);

// A PreparePgm reply as read at the current level; the process id is
// kept as text.
struct ERepPreparePgm {
    Dplx_Rdr_String::DPLX_ReplyHeader header;
    short date[6] = {0, 0, 0, 0, 0, 0};  // second, minute, hour, day, month, year
    EncodedString machineName;
    EncodedString programName;
    EncodedString processId;
    EncodedString profileName;

    // Reads from offset 0.
    explicit ERepPreparePgm(DPLX_Command_StringRO& packet);
};

class Rdr_ECmdInitializeDebugEngine : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 29;
    explicit Rdr_ECmdInitializeDebugEngine(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdPreparePgm : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 30;
    explicit Rdr_ECmdPreparePgm(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
    // Program names pair by base name, process ids pair as found; the
    // profile names must be equal.
    void compareReply(DPLX_Command_StringRO& actual) override;
};

class Rdr_ECmdPrepareChild : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 45;
    explicit Rdr_ECmdPrepareChild(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProcessAttach : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 46;
    explicit Rdr_ECmdProcessAttach(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProcessAttach2 : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 49;
    explicit Rdr_ECmdProcessAttach2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProcessDetach : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 47;
    explicit Rdr_ECmdProcessDetach(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProcessListGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 48;
    explicit Rdr_ECmdProcessListGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProcessDetailsGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 219;
    explicit Rdr_ECmdProcessDetailsGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdProgramInput : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 67;
    explicit Rdr_ECmdProgramInput(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdJobsListGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 215;
    explicit Rdr_ECmdJobsListGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdGetEngineSettings : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 229;
    explicit Rdr_ECmdGetEngineSettings(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdPutEngineSettings : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 230;
    explicit Rdr_ECmdPutEngineSettings(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

#endif
