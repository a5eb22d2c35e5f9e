// Printers of the commands that monitor, read and change storage, monitor
// and change registers, and build and describe stack views.
#ifndef TOOLS_PKTVIEW_STORAGE_PRINTERS_H
#define TOOLS_PKTVIEW_STORAGE_PRINTERS_H

#include "tools/pktview/dplx_rdr_string.h"

// The printer of a storage, register or stack command, or null for another
// code.
Dplx_Rdr_String* createStoragePrinter(Dplx_Rdr_Packet& packet);

// The test writer sends the line range as signed 32-bit values, so a range may begin before the
// address: its default first line, -1, travels as FFFFFFFF. The last word is the packet offset of
// the address block, and 0 there means that no block follows.
class Rdr_ECmdStorage2 : public Dplx_Rdr_String {
public:
    // Must equal the big-endian word that opens the packet; 18 arrives as 00 00 00 12.
    static constexpr unsigned kCode = 18;
    explicit Rdr_ECmdStorage2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdStorageEnablementSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 19;
    explicit Rdr_ECmdStorageEnablementSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

// Unlike the Storage2 request, the test layout opens with a 16-bit monitor id and carries no
// styles or unit count. Offsets count from the packet start, header included: 8 header bytes, 2 of
// id, three words and the offset word put the address block at 26.
class Rdr_ECmdStorageRangeSet2 : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 21;
    explicit Rdr_ECmdStorageRangeSet2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdStorageStyleSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 22;
    explicit Rdr_ECmdStorageStyleSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

// In the test layout a word that is not used sits between the column and the offset of the new
// text, so that offset is at packet position 30, not 26.
class Rdr_ECmdStorageUpdate : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 23;
    explicit Rdr_ECmdStorageUpdate(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdStorageGetBlock : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 71;
    explicit Rdr_ECmdStorageGetBlock(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    // Entries have no offset table and must be walked in order. In the test layout the first
    // starts at 48 (24 header bytes, two words, 16 zero bytes). Each takes 16 bytes, followed by
    // data only when bit 0 of its flag is set, so the step to the next entry depends on that bit.
    void printReplyBody(std::ostream& out) override;
};

// The data block has no length prefix of its own; the count word before its offset is the sole
// bound. With no data, both count and offset are 0.
class Rdr_ECmdStoragePutBlock : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 72;
    explicit Rdr_ECmdStoragePutBlock(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdStorageConvertToAddress : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 73;
    explicit Rdr_ECmdStorageConvertToAddress(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    // The test reply has 16 fixed bytes: address offset, size byte, format byte and ten zeros. The
    // address text therefore lands at 40.
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdRegisters : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 11;
    explicit Rdr_ECmdRegisters(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegistersFree : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 12;
    explicit Rdr_ECmdRegistersFree(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegisters2 : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 54;
    explicit Rdr_ECmdRegisters2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegistersEnablementSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 55;
    explicit Rdr_ECmdRegistersEnablementSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegistersFree2 : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 56;
    explicit Rdr_ECmdRegistersFree2(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegistersValueSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 57;
    explicit Rdr_ECmdRegistersValueSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdRegistersDetailsGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 216;
    explicit Rdr_ECmdRegistersDetailsGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    // The default numbers come before the group table, so the table moves with their count: with
    // two defaults it starts at 24 + 12 + 8 = 44. Without groups its offset is 0.
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdStackBuildView : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 15;
    explicit Rdr_ECmdStackBuildView(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdStackEnablementSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 58;
    explicit Rdr_ECmdStackEnablementSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

// StackOpenStorage and StackSetBreakpoint.
class Rdr_ECmdStackOpenStorage : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 59;
    // Second code served by this class; a lookup that compares kCode alone would miss packets with
    // code 60.
    static constexpr unsigned kSetBreakpointCode = 60;
    explicit Rdr_ECmdStackOpenStorage(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdStackDetailsGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 218;
    explicit Rdr_ECmdStackDetailsGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    // Laid out like the register details, but table rows are 16 bytes instead of 8, since two more
    // words follow the name offset.
    void printReplyBody(std::ostream& out) override;
};

#endif
