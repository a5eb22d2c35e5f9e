// The breakpoint, execution and event printers on requests and replies
// written in the engine's layouts: printouts and malformed packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;
using RO = DPLX_Command_StringRO;

// Request and reply bodies start behind their headers.
std::string req(uint32_t code, const Item& body) { return request(code, body.bytes(8)); }
// Offset words count from the first byte of the packet, so bytes() is given the length of the
// header in front of the body: 8 for a request, 24 for a reply. With the wrong base the offsets
// would point beside their texts.
std::string rep(uint32_t code, const Item& body) { return reply(code, 0, 0, body.bytes(24)); }

// Three 16-bit and three 32-bit words fill body bytes 0 to 17, then come four text words at 18,
// 22, 26 and 30 and the condition word at 34. The malformed-packet test patches the second text
// word as 8 + 22, so a field added in front would shift its target.
Item locationRequest(bool withTexts) {
    Item i;
    // The variant without texts takes action 7 and type 12, which the printer has no names for,
    // and attributes 0xF000, which print four names where 0x8000 prints BkpEnable alone. The last
    // word, -2, checks that this field prints signed.
    i.u16(withTexts ? 1 : 7).u16(withTexts ? 0 : 12).u16(withTexts ? 0x8000 : 0xF000).u32(1).u32(0).u32(withTexts ? 1 : -2);
    i.text("").text(withTexts ? "prog" : "").text(withTexts ? "prog.c" : "").text("");
    // The condition block lies behind the fixed fields, so its word is reserved here and filled by
    // pointHere once the position is known. Without a condition the word is left alone, and the
    // printout has no Expr Info part.
    const size_t condition = i.placeholder();
    i.u32(withTexts ? 0 : -1).u32(0).u32(0).u32(0).raw(context({7, 1, 2, 30}));
    if (withTexts) {
        i.pointHere(condition);
        i.deferred(context({7, 1, 2, 31})).text("i > 3").u32(2).u32(9);
    }
    return i;
}

// The fields up to the condition word have the same widths as in locationRequest, so that word is
// at body offset 34 here too. Action 3 and type 6 have names; the variant with a condition uses 2
// and 3, which print as Unknown with their number.
Item eventRequest(bool condition) {
    Item i;
    i.u16(condition ? 2 : 3).u16(condition ? 3 : 6).u16(0xE000).u32(1).u32(0).u32(1);
    i.text("&x").text("").text("").text("");
    const size_t block = i.placeholder();
    // A byte count of 0xFFFFFFFF must print as 4294967295: this field is unsigned, unlike the unit
    // number in the location request, where the same bits print as -1.
    i.u32(condition ? 0xFFFFFFFF : 4).raw(context({0, 1, 0, 0})).u32(0).u32(5).text("0x10010020");
    if (condition) {
        i.pointHere(block);
        i.deferred(context({7, 1, 2, 30})).text("x == 1").u32(1).u32(0);
    }
    return i;
}

// Mode 9 also switches the unit to -1, so one case covers both the unknown mode and the signed
// unit number.
Item execute(uint32_t mode) {
    Item i;
    return i.u32(mode == 9 ? -1 : 1).u8(mode).u8(0).raw(context({7, 1, 2, 30})).u32(1);
}

// The unit (4 bytes), the reason (2) and the message's offset word (4) put the hit count at body
// offset 10, which the malformed-packet test overwrites. Each hit takes 8 bytes: the id, the kind
// in one byte and three zero bytes.
Item executeReply(uint32_t reason, const std::string& message, const std::vector<std::pair<uint32_t, uint32_t>>& hits) {
    Item i;
    i.u32(1).u16(reason).text(message).u32(uint32_t(hits.size()));
    for (const auto& h : hits) i.u32(h.first).u8(h.second).u8(0).u16(0);
    return i;
}

// The words are 1 to n, so a skipped or repeated word shows in the printout. The count word comes
// first and is the one the malformed-packet test raises above n.
Item exceptions(uint32_t n) {
    Item i;
    i.u32(n);
    for (uint32_t k = 1; k <= n; ++k) i.u32(k);
    return i;
}

// The body is the text expected behind the length line, without the last newline, which the
// comparison adds.
struct Golden {
    const char* name;
    RO::String_Type type;
    std::string bytes, body;
};

TEST(PktviewExecutionPrinters, RequestAndReplyPrintouts) {
    Item command;
    command.u32(0).deferred(text32("stop at 12"));
    Item autoSetBoth, autoSetNone;
    // 0x28000000 is the two bits 0x20000000 and 0x08000000, and two names print. 0x10000000 is the
    // bit between them and prints no name, so a mask that is off by one bit fails one of the two
    // cases.
    autoSetBoth.u32(0x28000000);
    autoSetNone.u32(0x10000000);
    Item startReply, commandReply, plainCommandReply;
    startReply.u32(1).u16(0).u32(0);
    commandReply.u32(1).u16(1).u32(0).u32(1).u32(3).u8(0).u8(0).u16(0);
    // Reason 17 has no name, so the printout must show the number itself, and with no hits the
    // list ends after its count.
    plainCommandReply.u32(0).u16(17).u32(0).u32(0);
    Item duplicate;
    duplicate.u32(0);
    // Seventeen exception words are one more than a printed row holds: sixteen go on the first row
    // in groups of four, and the last one starts a new row. Zero words must still print both
    // headings.
    const std::vector<Golden> cases = {
        {"location with texts and a condition", RO::REQUEST, req(1, locationRequest(true)),
         "  Breakpoint Action:      Set Breakpoint\n  Breakpoint Type:        Line Breakpoint\n"
         "  Breakpoint Attributes:  BkpEnable\n"
         "  Breakpoint Every:  1\n             To:     0\n             From:   1\n"
         " EXE / DLL name:   prog\n Source Filename:  prog.c\n"
         "  Expr Info- \n    Expr Info- \n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 31\n"
         "    Expression String: i > 3\n\n    DU: 2\n    StackEntryNum: 9\n"
         " Dispatchable unit for Breakpoint:  0\n Breakpoint ID to be replaced:      0\n"
         " Entry ID to set Breakpoint:        0\n"
         " Standard View-  PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"},
        {"location without texts, unknown action and type", RO::REQUEST, req(1, locationRequest(false)),
         "  Breakpoint Action:      UNKNOWN!!!\n  Breakpoint Type:        UNKNOWN!!!\n"
         "  Breakpoint Attributes:  BkpEnable BkpDefer BkpCaseSensitive BkpSearchAll\n"
         "  Breakpoint Every:  1\n             To:     0\n             From:   -2\n"
         " Dispatchable unit for Breakpoint:  -1\n Breakpoint ID to be replaced:      0\n"
         " Entry ID to set Breakpoint:        0\n"
         " Standard View-  PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"},
        {"location reply", RO::REPLY, rep(1, duplicate), " Duplicate Breakpoint ID:  0\n"},
        {"event without a condition", RO::REQUEST, req(35, eventRequest(false)),
         "  Breakpoint Action: ReplaceBkp\n  Breakpoint Type: ChangeAddrBkpType\n"
         "  Breakpoint Attributes:  \n    Enable\n    Defer\n    Case Sensitive\n"
         "  Breakpoint Every:1\n             To: 0\n             From: 1\n"
         "  Bkp specific info: &x\n  Module Name: \n  Part Name: \n  File Name: \n"
         "  Conditional Expression: \n  Byte Count: 4\n"
         "  Standard View-    PartId: 0    ViewId: 1    SrcFile: 0    Line: 0\n"
         "  Breakpoint DU: 0\n  Breakpoint ID: 5\n  Computed Address: 0x10010020\n"},
        {"event with a condition, unknown action and type", RO::REQUEST, req(35, eventRequest(true)),
         "  Breakpoint Action: Unknown(2)!!!\n  Breakpoint Type: Unknown(3)!!!\n"
         "  Breakpoint Attributes:  \n    Enable\n    Defer\n    Case Sensitive\n"
         "  Breakpoint Every:1\n             To: 0\n             From: 1\n"
         "  Bkp specific info: &x\n  Module Name: \n  Part Name: \n  File Name: \n"
         "  Conditional Expression: \n    Expression Context-\n"
         "      Standard View-  PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
         "    Expression EncodedString: x == 1\n    Expr DU: 1\n    Entry ID: 0\n"
         "  Byte Count: 4294967295\n"
         "  Standard View-    PartId: 0    ViewId: 1    SrcFile: 0    Line: 0\n"
         "  Breakpoint DU: 0\n  Breakpoint ID: 5\n  Computed Address: 0x10010020\n"},
        {"automatic breakpoints on", RO::REQUEST, req(51, autoSetBoth),
         "  Breakpoint Attributes: AutoSetEntryBkpEnable DateBkpEnable \n"},
        {"automatic breakpoints off", RO::REQUEST, req(51, autoSetNone), "  Breakpoint Attributes: \n"},
        {"execute", RO::REQUEST, req(2, execute(5)),
         " Disp. Unit for Execute:  1\n How to Execute:          EXEC_GO\n"
         "    PartId: 7 ViewId: 1 SrcFile: 2 Line: 30\n Number of steps to execute:  1\n"},
        {"execute with mode 9", RO::REQUEST, req(2, execute(9)),
         " Disp. Unit for Execute:  -1\n How to Execute:          Unknown execution mode(9)!!!\n"
         "    PartId: 7 ViewId: 1 SrcFile: 2 Line: 30\n Number of steps to execute:  1\n"},
        {"execute reply with two hits", RO::REPLY, rep(2, executeReply(1, "", {{3, 0}, {4, 6}})),
         " Disp. unit for execute:  1\n Why stop:                Why_break\n  Breakpoints hit: 2\n"
         "     Breakpoint ID: 3  Breakpoint Kind: 0\n     Breakpoint ID: 4  Breakpoint Kind: 6\n"},
        {"execute reply with a message and no hits", RO::REPLY, rep(2, executeReply(5, "Segmentation fault", {})),
         " Disp. unit for execute:  1\n Why stop:                Why_PgmExcept\n"
         "  EXCEPTION MESSAGE : Segmentation fault\n  Breakpoints hit: 0\n"},
        {"start reply", RO::REPLY, rep(31, startReply), "   DU id:    1\n   Why_stop: Why_none\n\n"},
        {"console command", RO::REQUEST, req(44, command), "  Command: \"stop at 12\"\n"},
        {"console reply of a run", RO::REPLY, rep(44, commandReply),
         "   DU id:          1\n   Why_stop:       Why_break\n   Message:        \n  Breakpoints hit: 1\n"
         "     Breakpoint ID: 3   Breakpoint Kind: 0\n"},
        {"console reply of another command", RO::REPLY, rep(44, plainCommandReply),
         "   DU id:          0\n   Why_stop:       Unknown reason (17)\n   Message:        \n  Breakpoints hit: 0\n"},
        {"seventeen exception words", RO::REQUEST, req(213, exceptions(17)),
         "  Number of Exceptions: 17\n  Exception Array:\n      1 2 3 4   5 6 7 8   9 10 11 12   13 14 15 16\n"
         "      17\n"},
        {"no exception words", RO::REQUEST, req(213, exceptions(0)),
         "  Number of Exceptions: 0\n  Exception Array:\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        const std::string out = printed(c.bytes, c.type);
        // The length line ends the general header text, so it serves as the anchor: what stands
        // before it is not compared, and what follows must match in full.
        const std::string length = (c.type == RO::REQUEST ? "Request length:   " : "Reply length:       ") +
                                   std::to_string(c.bytes.size()) + "\n\n";
        const size_t at = out.find(length);
        // This has to stop the test, since adding the line's size to npos would wrap round and the
        // comparison below would start at an unrelated place.
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(at + length.size()), c.body + "\n");
    }
}

TEST(PktviewExecutionPrinters, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        RO::String_Type type;
        std::string bytes;
    };
    Item command;
    command.u32(0).deferred(text32("stop at 12"));
    const std::vector<Case> full = {
        {"location", RO::REQUEST, req(1, locationRequest(true))},
        {"event", RO::REQUEST, req(35, eventRequest(true))},
        {"execute", RO::REQUEST, req(2, execute(5))},
        {"execute reply", RO::REPLY, rep(2, executeReply(1, "msg", {{3, 0}, {4, 6}}))},
        {"console", RO::REQUEST, req(44, command)},
        {"console reply", RO::REPLY, rep(44, executeReply(1, "msg", {{3, 0}}))},
        {"exceptions", RO::REQUEST, req(213, exceptions(5))},
    };
    std::vector<Case> cases;
    // Cut at every byte of the body; the length word still announces the whole.
    for (const Case& c : full) {
        // Cutting starts at the first body byte, so the header is complete in each of these
        // packets. For five exceptions the packet has 8 + 24 = 32 bytes, which gives cuts at 8 to
        // 31.
        const size_t header = c.type == RO::REQUEST ? 8 : 24;
        for (size_t n = header; n < c.bytes.size(); ++n)
            cases.push_back({c.name + " cut at " + std::to_string(n), c.type, c.bytes.substr(0, n)});
    }
    // The largest counts would overflow a 32-bit size once multiplied by the entry size, while 3
    // is just one more than the two entries present, so a check that only rejects absurd counts is
    // not enough.
    for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 3u}) {
        std::string hits = rep(2, executeReply(1, "", {{3, 0}, {4, 6}}));
        hits.replace(24 + 10, 4, be32(count));
        cases.push_back({"hit count " + std::to_string(count), RO::REPLY, hits});
        std::string words = req(213, exceptions(2));
        words.replace(8, 4, be32(count));
        cases.push_back({"exception count " + std::to_string(count), RO::REQUEST, words});
    }
    std::string farText = req(1, locationRequest(true));
    // The word patched is the one for "prog", 22 bytes into the body. 0xFFFFFFFE plus a four-byte
    // read wraps to 2 in 32 bits, so an end check done by such an addition would let it pass.
    farText.replace(8 + 22, 4, be32(0xFFFFFFFE));
    cases.push_back({"text offset past the end", RO::REQUEST, farText});
    std::string farCondition = req(35, eventRequest(true));
    farCondition.replace(8 + 34, 4, be32(0x7FFFFFFF));
    cases.push_back({"condition offset past the end", RO::REQUEST, farCondition});
    std::string farCommand = req(44, command);
    // The command's offset word follows the leading zero word of the body, hence 8 + 4 = 12.
    farCommand.replace(12, 4, be32(0xFFFFFFF0));
    cases.push_back({"command offset past the end", RO::REQUEST, farCommand});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        EXPECT_THROW(printed(c.bytes, c.type), StdException);
    }
}

}  // namespace
