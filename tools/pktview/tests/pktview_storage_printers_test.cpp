// The storage, register and stack printers on requests and replies in the
// engine's layouts; malformed packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/tests/command_writer.h"
#include "tools/pktview/tests/printed_body.h"

namespace {

using namespace log_writer;
using namespace change_items;
using namespace printed_body;

// Expected text for the expression block that storageRequest and the convert request both carry.
// The heading appears twice, the second time indented deeper, and both are part of the comparison.
const std::string kExpressionInfo =
    "  Expr Info- \n    Expr Info- \n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
    "    Expression String: &buf\n\n    DU: 1\n    StackEntryNum: 0\n";

// The defaults 1 and 8 print as StorageAddrStyleFlat and StorageStyle32BitIntHex. The block is
// filled in even when block is false, so hasBlock alone decides whether the printout ends in the
// expression or in the NULL line.
StorageRequest storageRequest(uint32_t addressStyle = 1, uint32_t unitStyle = 8, bool block = true) {
    StorageRequest s;
    s.addressStyle = addressStyle;
    s.unitStyle = unitStyle;
    s.hasBlock = block;
    s.block = {true, {7, 1, 2, 30}, "&buf", 1, 0};
    return s;
}

// Only the style names vary. The offsets -1 and 4, the unit count and both attributes come from
// values that storageRequest leaves alone, so this text has to follow if those defaults change.
std::string storageLines(const std::string& addressStyle, const std::string& unitStyle) {
    return "  Storage Start Line Offset: -1\n  Storage End Line Offset: 4\n  Storage Address Style: " + addressStyle +
           "\n  Storage Unit Style: " + unitStyle +
           "\n  Unit Count: 4\n  Storage Attributes:  StorageEnabled  StorageExprEnabled\n";
}

// Compares the printed body of each command for a given session level. The level matters: the
// range request prints its attributes at 305 and at 0 but not at 306, while the same request bytes
// are built for the first two cases.
TEST(PktviewStoragePrinters, StoragePrintouts) {
    // Same content as the block in storageRequest, which is why the convert case can expect
    // kExpressionInfo unchanged.
    ExpressionBlock addressOnly;
    addressOnly.hasContext = true;
    addressOnly.text = "&buf";
    addressOnly.du = 1;
    addressOnly.context = {7, 1, 2, 30};
    Item enable, disable, convert, convertNone;
    // The storage id is a 16-bit word followed by 32 bits of attributes. The top bit alone prints
    // StorageEnabled.
    enable.u16(3).u32(0x80000000);
    // Edge values for both fields: 0xFFFF must print as 65535 and not as -1, and with the top two
    // bits clear the remaining thirty set bits must not print any name.
    disable.u16(0xFFFF).u32(0x3FFFFFFF);
    finish(convert, blockRef(convert), addressOnly);
    // A single zero word stands for a missing expression block and leads to the NULL line.
    convertNone.u32(0);
    // Some numbers print as signed: a line offset of 0xFFFFFFFE gives -2 and a block size of
    // 0xFFFFFFFF gives -1. Block attributes combine as bits, 1 readable, 2 writeable and 4
    // executable, so 5 prints the first and last, and 0 prints STORAGE_INVALID. An invalid block
    // may announce 4080 bytes and carry none, and the block after it must still be found.
    const std::vector<Golden> cases = {
        {"monitor at 305", 305, RO::REQUEST, req(18, storage2(storageRequest())),
         storageLines("StorageAddrStyleFlat", "StorageStyle32BitIntHex") + kExpressionInfo},
        {"unit style 11 is named as 8; no expression", 308, RO::REQUEST, req(18, storage2(storageRequest(5, 11, false))),
         storageLines("StorageAddrStyleAlet", "StorageStyle32BitIntHex") + "  Expr Info - NULL expression\n"},
        {"unknown styles", 309, RO::REQUEST, req(18, storage2(storageRequest(6, 26, false))),
         storageLines("Unknown(6)!!!", "Unknown(26)!!!") + "  Expr Info - NULL expression\n"},
        {"last named styles", 309, RO::REQUEST, req(18, storage2(storageRequest(0, 25, false))),
         storageLines("StorageAddrStyleUnknown", "StorageStyle64BitFlat") + "  Expr Info - NULL expression\n"},
        {"enable", 308, RO::REQUEST, req(19, enable), "  Storage ID: 3\n  Storage Attributes:  StorageEnabled\n"},
        {"disable", 308, RO::REQUEST, req(19, disable), "  Storage ID: 65535\n  Storage Attributes:\n"},
        {"range at 305 prints its attributes", 305, RO::REQUEST, req(21, storageRange(3, storageRequest())),
         "  Storage ID: 3\n  Storage Start Line Offset: -1\n  Storage End Line Offset: 4\n"
         "  Storage Attributes:  StorageEnabled  StorageExprEnabled\n" + kExpressionInfo},
        {"range at 306 does not", 306, RO::REQUEST, req(21, storageRange(3, storageRequest())),
         "  Storage ID: 3\n  Storage Start Line Offset: -1\n  Storage End Line Offset: 4\n" + kExpressionInfo},
        {"range keeping its address", 0, RO::REQUEST, req(21, storageRange(3, storageRequest(1, 8, false))),
         "  Storage ID: 3\n  Storage Start Line Offset: -1\n  Storage End Line Offset: 4\n"
         "  Storage Attributes:  StorageEnabled  StorageExprEnabled\n  Expr Info - NULL expression\n"},
        // The engine skips the two words that the reader prints as offsets.
        {"style", 308, RO::REQUEST, req(22, storageStyle(3, 2, 3, 8, "10010000", 0xFFFFFFFE, 3)),
         "  Storage ID: 3\n  Storage Address Style: StorageAddrStyleSegmented\n"
         "  Storage Unit Style: StorageStyle16BitIntSigned\n  Unit Count: 8\n  Base Address: 10010000\n"
         "  Line Offset: -2\n  Unit Offset: 3\n"},
        {"update", 308, RO::REQUEST, req(23, storageUpdate(3, "10010000", 2, 1, 1, "ff")),
         "  Storage ID: 3\n  Base Address: 10010000\n  Line Offset: 2\n  Unit Offset: 1\n  Unit Field Index: 1\n"
         "  Num Units: 0\n  New Units: ff\n"},
        {"get block", 309, RO::REQUEST, req(71, Item().text("10010000").u32(64)),
         "  Address: 0x10010000\n  BlockSize: 64 bytes\n"},
        {"get block without an address", 309, RO::REQUEST, req(71, Item().text("").u32(0xFFFFFFFF)),
         "  Address: >not provided<\n  BlockSize: -1 bytes\n"},
        {"put block", 309, RO::REQUEST, req(72, putBlock("10010000", "abcd")),
         "  Address: 0x10010000\n  BlockSize: 4 bytes\n"},
        {"blocks read, unreadable and read-only", 309, RO::REPLY,
         rep(71, getBlockReply({{16, 7, std::string(16, 'x')}, {4080, 0, ""}, {8, 5, "12345678"}})),
         "  NumberOfSegments: 3\n  Segment 0\n    NumberOfBytes: 16\n"
         "    Attributes: STORAGE_READABLE STORAGE_WRITEABLE STORAGE_EXECUTABLE\n"
         "  Segment 1\n    NumberOfBytes: 4080\n    Attributes: STORAGE_INVALID\n"
         "  Segment 2\n    NumberOfBytes: 8\n    Attributes: STORAGE_READABLE STORAGE_EXECUTABLE\n"},
        {"an invalid block, then a readable and writeable one", 308, RO::REPLY,
         rep(71, getBlockReply({{2, 0, ""}, {2, 3, "ab"}})),
         "  NumberOfSegments: 2\n  Segment 0\n    NumberOfBytes: 2\n    Attributes: STORAGE_INVALID\n"
         "  Segment 1\n    NumberOfBytes: 2\n    Attributes: STORAGE_READABLE STORAGE_WRITEABLE\n"},
        {"no blocks", 309, RO::REPLY, rep(71, getBlockReply({})), "  NumberOfSegments: 0\n"},
        {"convert", 309, RO::REQUEST, req(73, convert), kExpressionInfo},
        {"convert without an expression", 309, RO::REQUEST, req(73, convertNone), "  Expr Info - NULL expression\n"},
        {"converted address", 309, RO::REPLY, rep(73, convertReply("10010020", 4)),
         "  Address: 0x10010020\n  Address size: 4 bytes\n  Format: STORAGE_BIG_ENDIAN\n"},
        {"failed conversion", 308, RO::REPLY, rep(73, convertReply("0", 0, 1)),
         "  Address: 0x0\n  Address size: 0 bytes\n  Format: STORAGE_LITTLE_ENDIAN\n"},
        {"empty address, odd format", 309, RO::REPLY, rep(73, convertReply("", 8, 200)),
         "  Address: >not provided<\n  Address size: 8 bytes\n  Format: Invalid! = 200\n"},
    };
    // The type goes along with the bytes because the same command number is printed differently as
    // a request and as a reply; 71 and 73 appear as both.
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
}

// Builds one expected row of the column table. The alignments are passed already padded to 14
// characters, the length of RightJustified; without the blanks the names would not line up with
// the printed text.
std::string column(unsigned id, const char* first, const char* second, const char* name) {
    return "    " + std::to_string(id) + "  " + first + "  " + second + "  " + name + "\n";
}

// Covers the register and stack commands. The attribute words are chosen at the edges, because
// some printers test a single bit while others accept only one exact value.
TEST(PktviewStoragePrinters, RegisterAndStackPrintouts) {
    Item registersOn, registersOff, registersFree, group, groupOdd, enablement, free2, value, stackView, stackOn,
        stackOff, frame;
    // The order is DU, group, attributes; the top bit alone prints Enable.
    registersOn.u32(1).u32(0).u32(0x80000000);
    // Every attribute bit except the top one is set and nothing may be printed for them. The DU is
    // read as signed, so 0xFFFFFFFF appears as -1.
    registersOff.u32(0xFFFFFFFF).u32(3).u32(0x7FFFFFFF);
    // The request carries two words but only the first, the DU, shows up in the printout.
    registersFree.u32(1).u32(2);
    group.u32(1).u32(2).u32(0x80000000);
    // The top bit is set here as well, yet the result is Unknown!!!, because the group printer
    // recognises 0x80000000 only as a whole word. A bit test would print RegistersEnabled.
    groupOdd.u32(1).u32(0).u32(0xC0000000);
    // Zero is not a recognised value for this command either and prints as Unknown!!! instead of
    // an empty list.
    enablement.u32(1).u32(0);
    free2.u32(1).u32(2);
    value.u32(1).u32(1).u32(3).text("0x10+2");
    stackView.u32(1).u32(2);
    stackOn.u32(1).u32(0x80000000);
    // In contrast to the register group, unset top bits leave the list empty here: 0x7FFFFFFF
    // prints no name at all.
    stackOff.u32(1).u32(0x7FFFFFFF);
    // One body serves commands 59 and 60, which share the layout of DU and entry number.
    frame.u32(1).u32(4);
    // Expected rows for engineStackDetails(), one per column, each with two alignments that may
    // differ, as in the first and last rows. Ids 2 and 3 are the defaults listed after the table.
    const std::string columns =
        column(1, "Centered      ", "LeftJustified ", "Entry Number") +
        column(2, "LeftJustified ", "LeftJustified ", "Function") +
        column(3, "LeftJustified ", "LeftJustified ", "Source") +
        column(4, "RightJustified", "RightJustified", "Return address") +
        column(5, "Centered      ", "Centered      ", "Recursion") +
        column(6, "Centered      ", "Centered      ", "Variable Base") +
        column(7, "Centered      ", "Centered      ", "Stack Base") +
        column(8, "Centered      ", "RightJustified", "Size");
    // The default list is independent of the table before it: a reply with no groups but one
    // default id still prints that id. For columns an empty default list leaves a blank line. An
    // unknown alignment prints its own text, which is longer than the 14 character field and
    // pushes the rest of the row to the right.
    const std::vector<Golden> cases = {
        {"registers on", 309, RO::REQUEST, req(11, registersOn),
         " Disp. Unit for Registers:     1\n Register Group ID:            0\n Monitor Register Attributes:  Enable\n"},
        {"registers off", 305, RO::REQUEST, req(11, registersOff),
         " Disp. Unit for Registers:     -1\n Register Group ID:            3\n Monitor Register Attributes:  \n"},
        {"registers free", 309, RO::REQUEST, req(12, registersFree), " Register Dispatchable Units:  1\n"},
        {"register group", 309, RO::REQUEST, req(54, group),
         "  Registers DU: 1\n  Registers Group ID: 2\n  Registers Attributes: RegistersEnabled\n"},
        {"register group with other attributes", 309, RO::REQUEST, req(54, groupOdd),
         "  Registers DU: 1\n  Registers Group ID: 0\n  Registers Attributes: Unknown!!!\n"},
        {"register monitor off", 309, RO::REQUEST, req(55, enablement),
         "  Registers DU: 1\n  Registers Attributes: Unknown!!!\n"},
        {"register group free", 309, RO::REQUEST, req(56, free2), "  Registers DU: 1\n  Registers Group ID: 2\n"},
        {"register value", 309, RO::REQUEST, req(57, value),
         "  Registers DU: 1\n  Registers Group ID: 1\n  Registers ID: 3\n  Registers New Value: 0x10+2\n"},
        {"register groups", 309, RO::REPLY,
         rep(216, registerDetailsReply({{1, "General"}, {2, "Floating point"}, {3, "Special"}}, {1, 3})),
         "  Number of Groups: 3\n  Number Default Groups: 2\n  Group Info Array-\n    1  General\n"
         "    2  Floating point\n    3  Special\n  Group ID Array-\n  1  3\n"},
        {"no register groups", 309, RO::REPLY, rep(216, registerDetailsReply({}, {1})),
         "  Number of Groups: 0\n  Number Default Groups: 1\n  Group Info Array-\n  Group ID Array-\n  1\n"},
        {"stack view", 309, RO::REQUEST, req(15, stackView), "  DU: 1\n  StackEntryNum:     2\n"},
        {"stack view reply", 309, RO::REPLY, rep(15, Item().raw(context({7, 2, 1, 120}))),
         "  Standard View-  PartId: 7  ViewId: 2  SrcFile: 1  Line: 120\n"},
        {"stack view of an unknown frame", 309, RO::REPLY, rep(15, Item().raw(std::string(12, '\0'))),
         "  Standard View-  PartId: 0  ViewId: 0  SrcFile: 0  Line: 0\n"},
        {"stack on", 309, RO::REQUEST, req(58, stackOn), "  Stack ID: 1\n  Stack Attributes:  StackEnabled\n"},
        {"stack off", 309, RO::REQUEST, req(58, stackOff), "  Stack ID: 1\n  Stack Attributes:\n"},
        // Not commands of this engine: the layout is the reader's.
        {"stack storage", 309, RO::REQUEST, req(59, frame), "  Stack DU: 1\n  Stack Entry ID: 4\n"},
        {"stack breakpoint", 309, RO::REQUEST, req(60, frame), "  Stack DU: 1\n  Stack Entry ID: 4\n"},
        {"the engine's stack columns", 309, RO::REPLY, rep(218, engineStackDetails()),
         "  Number of Columns: 8\n  Number Default Columns: 2\n  Column Info Array-\n" + columns +
             "  Column ID Array-\n    2    3\n"},
        {"an unknown alignment, no defaults", 309, RO::REPLY, rep(218, stackDetailsReply({{1, "Odd", 5, 0}}, {})),
         "  Number of Columns: 1\n  Number Default Columns: 0\n  Column Info Array-\n"
         "    1  Unknown Alignment!!!  Centered        Odd\n  Column ID Array-\n\n"},
        {"no columns", 309, RO::REPLY, rep(218, stackDetailsReply({}, {})),
         "  Number of Columns: 0\n  Number Default Columns: 0\n  Column Info Array-\n  Column ID Array-\n\n"},
    };
    // No views are announced, since none of these commands needs them; the level comes from the
    // case.
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
}

// Starts from well-formed packets and damages them in two ways, by cutting them short and by
// overwriting single words. Each result must end in StdException, whatever had been printed up to
// that point.
TEST(PktviewStoragePrinters, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int level;
        RO::String_Type type;
        std::string bytes;
    };
    Item convert, value;
    finish(convert, blockRef(convert), ExpressionBlock{true, {7, 1, 2, 30}, "&buf", 1, 0});
    value.u32(1).u32(1).u32(3).text("0x10+2");
    // The middle block is invalid and has no data, so the reader has to step over it to reach the
    // last one, whose 2 bytes end the reply.
    const std::string blocks = rep(71, getBlockReply({{4, 7, "abcd"}, {4, 0, ""}, {2, 1, "ef"}}));
    const std::string groups = rep(216, registerDetailsReply({{1, "General"}, {2, "Floating point"}}, {1, 2}));
    const std::string columns = rep(218, engineStackDetails());
    // A packet belongs in this list only if its printer reads it to the last byte. A cut inside
    // bytes that a printer ignores would go unnoticed, and the expected exception would not come.
    const std::vector<Case> full = {
        {"monitor at 305", 305, RO::REQUEST, req(18, storage2(storageRequest()))},
        {"enable", 308, RO::REQUEST, req(19, Item().u16(3).u32(0x80000000))},
        {"range at 306", 306, RO::REQUEST, req(21, storageRange(3, storageRequest()))},
        {"style", 308, RO::REQUEST, req(22, storageStyle(3, 2, 3, 8, "10010000"))},
        {"update", 308, RO::REQUEST, req(23, storageUpdate(3, "10010000", 2, 1, 1, "ff"))},
        {"get block", 309, RO::REQUEST, req(71, Item().text("10010000").u32(64))},
        {"blocks", 309, RO::REPLY, blocks},
        {"convert", 309, RO::REQUEST, req(73, convert)},
        {"converted", 309, RO::REPLY, rep(73, convertReply("10010020", 4))},
        {"registers", 309, RO::REQUEST, req(11, Item().u32(1).u32(0).u32(0x80000000))},
        {"register group", 309, RO::REQUEST, req(54, Item().u32(1).u32(2).u32(0x80000000))},
        {"register value", 309, RO::REQUEST, req(57, value)},
        {"register groups", 309, RO::REPLY, groups},
        {"stack view", 309, RO::REQUEST, req(15, Item().u32(1).u32(2))},
        {"stack view reply", 309, RO::REPLY, rep(15, Item().raw(context({7, 2, 1, 120})))},
        {"stack on", 309, RO::REQUEST, req(58, Item().u32(1).u32(0x80000000))},
        {"stack storage", 309, RO::REQUEST, req(59, Item().u32(1).u32(2))},
        {"stack columns", 309, RO::REPLY, columns},
    };
    std::vector<Case> cases;
    for (const Case& c : full) {
        // Cuts begin behind the command header, 8 bytes in a request and 24 in a reply. The first
        // cut of each packet therefore leaves a complete header with an empty body, and the intact
        // packet is never added.
        const size_t header = c.type == RO::REQUEST ? 8 : 24;
        for (size_t n = header; n < c.bytes.size(); ++n)
            cases.push_back({c.name + " cut at " + std::to_string(n), c.level, c.type, c.bytes.substr(0, n)});
    }
    // Overwrites one big-endian word in a copy, leaving the length and all other fields as they
    // were, so the failure can only come from that word. All patched packets are replies at level
    // 309.
    const auto patched = [&](const std::string& name, const std::string& bytes, size_t at, uint32_t word) {
        std::string b = bytes;
        b.replace(at, 4, be32(word));
        cases.push_back({name, 309, RO::REPLY, b});
    };
    // Counts from the packet: negative, huge, or one more than sent.
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
        const std::string n = std::to_string(count);
        // Offset 24 is the first word behind the reply header and holds the count in all three
        // replies. Offset 48 is the byte count of the first block, which has data to read.
        patched("segment count " + n, blocks, 24, count);
        patched("byte count of a read block " + n, blocks, 48, count);
        patched("group count " + n, groups, 24, count);
        // The group and column replies share their opening layout: count at 24, table offset at
        // 28, default count at 32.
        patched("default group count " + n, groups, 32, count);
        patched("column count " + n, columns, 24, count);
        patched("default column count " + n, columns, 32, count);
    }
    // The reply holds three blocks, so only the fourth table entry is missing; a small excess has
    // to be caught as well as a huge one.
    patched("segment count 4", blocks, 24, 4);
    // The last block really has 2 bytes and ends the packet, so a count of 3 reaches exactly one
    // byte beyond it.
    patched("last block's byte count one too many", blocks, 84, 3);
    // The counts are valid from here on and the offsets are not. 0x7FFFFFF0 is just below the
    // largest int, so adding a table length can overflow it, while 0xFFFFFFF0 is -16 when read as
    // signed and wraps to a small number when 16 or more is added.
    patched("block table past the end", blocks, 28, 0x7FFFFFF0);
    patched("group table past the end", groups, 28, 0xFFFFFFF0);
    patched("column table past the end", columns, 28, 0xFFFFFFF0);
    // This reply has its address offset directly behind the header, at 24, where the other replies
    // have a count.
    patched("converted address past the end", rep(73, convertReply("10010020", 4)), 24, 0xFFFFFFFF);
    // Only the exception type is checked, not its text, so the cases hold no matter which read
    // runs out of data first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_THROW(printed(c.bytes, c.type), StdException);
    }
}

}  // namespace
