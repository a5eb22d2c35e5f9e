// The expression, variable and type printers on requests and replies in the
// engine's layouts at each protocol level; the GlobalList comparison and the
// Expression request rebuilt for the replay; malformed packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/tests/command_writer.h"
#include "tools/pktview/tests/printed_body.h"

namespace {

using namespace log_writer;
using namespace change_items;
using namespace printed_body;

// Wraps a UTF-8 literal in the string type that keys the table of paired expression texts, so
// tests can add and remove pairs by recorded text.
EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// Builds the request that the expression tests start from. The values are distinct enough for a
// swapped field to show in the printout: the four position numbers 7, 1, 2, 30 print as part,
// view, source file and line, and the closing 1 and 2 as DU and stack entry. The statement is left
// unset, so tests that need one assign it themselves.
ExpressionRequest sampleExpression(const std::string& text = "x + 1") {
    ExpressionRequest e;
    e.attributes = 0xC0;
    e.type = 3;
    e.block = {true, {7, 1, 2, 30}, text, 1, 2};
    e.module = "prog";
    e.part = "prog.c";
    e.file = "/src/prog.c";
    return e;
}

// The printout expected for sampleExpression with the same text. The two must be changed together,
// since the numbers and names are repeated here as literals. There is no Statement line; cases
// that carry a statement append it.
std::string expressionLines(const std::string& text = "x + 1") {
    return " Monitor Expression Attributes:  Enable Defer\n Monitor Type:  MonTypeLocal\n"
           "    Expr Info- \n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
           "    Expression String: " + text + "\n\n    DU: 1\n    StackEntryNum: 2\n"
           " Module: prog\n Part: prog.c\n File: /src/prog.c\n";
}

TEST(PktviewExpressionPrinters, ExpressionRequestAtEachLevel) {
    ExpressionRequest withStatement = sampleExpression();
    withStatement.statement = "12";
    // Takes the other branch of each choice: attributes 0 instead of 0xC0 turns Enable Defer into
    // Disable Active, type 7 has no name and prints as a number, and the missing record replaces
    // the whole expression part with one line.
    ExpressionRequest odd = sampleExpression();
    odd.attributes = 0;
    odd.type = 7;
    odd.record = false;
    odd.module = odd.part = odd.file = "";
    // Empty module, part and file texts still print their labels, whereas an empty statement
    // leaves out its line altogether.
    const std::string oddLines =
        " Monitor Expression Attributes:  Disable Active\n Monitor Type:  Unknown (7)!!!\n"
        "  Expr Info - NULL expression\n Module: \n Part: \n File: \n";
    // Each row gives a trace name, session level, packet direction, packet bytes and expected
    // body. The level passed to expressionRequest has to equal the row's own level, because one
    // chooses the layout written and the other the layout read. Levels 305 and 306 sit on either
    // side of the point where the statement joins the layout.
    const std::vector<Golden> cases = {
        {"no Version exchange: three texts", 0, RO::REQUEST, req(3, expressionRequest(0, sampleExpression())),
         expressionLines()},
        {"305: three texts", 305, RO::REQUEST, req(3, expressionRequest(305, sampleExpression())), expressionLines()},
        {"306 with an empty statement", 306, RO::REQUEST, req(3, expressionRequest(306, sampleExpression())),
         expressionLines()},
        {"306 with a statement", 306, RO::REQUEST, req(3, expressionRequest(306, withStatement)),
         expressionLines() + " Statement: 12\n"},
        {"309 with a statement", 309, RO::REQUEST, req(3, expressionRequest(309, withStatement)),
         expressionLines() + " Statement: 12\n"},
        {"unknown type, no record, no texts", 308, RO::REQUEST, req(3, expressionRequest(308, odd)), oddLines},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is session state that the printer reads, not part of the packet, so it must be
        // set before the body is printed.
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
}

TEST(PktviewExpressionPrinters, TreeVariableAndTypePrintouts) {
    // Node ids in the subtree requests print as signed numbers, so the 0xFFFFFFFF sent as the end
    // node appears as -1. The representation request prints its node id unsigned, and the same
    // word appears there as 4294967295.
    const std::string subtree =
        " Root node ID of expression tree:  1\n Start of subtree to retrieve:     2\n"
        " End of subtree to retrieve:       -1\n";
    // Same three values as the retrieve request, but with different label wording and column
    // padding, hence a second constant.
    const std::string subtreeDelete =
        " Root node ID of expression tree:  1\n Start node of subtree to delete:  2\n"
        " End node of subtree to delete:    -1\n";
    Item noTypes, types1Request, repSet;
    noTypes.u32(0);
    types1Request.u32(2);
    repSet.u32(2).u32(5).u32(0xFFFFFFFF);
    // A type is given as name, representations and default index. The default is printed as an
    // index, not as the representation it selects: here index 1 is shown beside representations 1,
    // 2 and 19.
    const Item oneType = typesReply({{"int", {1, 2, 19}, 1}});
    // The second type has no representations, which must still print a count of 0 and the array
    // heading with nothing under it.
    const Item twoTypes = typesReply({{"char", {3}, 0}, {"void", {}, 0}});
    // The expression id is 16 bits wide up to level 308 and 32 bits at 309. At 308 the id 0xFFFF
    // is sign-extended to 0xFFFFFFFF and then printed unsigned, giving 4294967295. The 309 rows
    // use ids that do not fit in 16 bits, 70000 and 0x12345 (74565), so reading only half of the
    // field would change the output.
    const std::vector<Golden> cases = {
        {"value modify at 308: a short id widened", 308, RO::REQUEST, req(7, valueModify(308, 0xFFFF, 5, "42")),
         " Monitor Expression ID:            4294967295\n Monitor Expression ID:           4294967295\n"
         " ID of Tree node to be modified:  5\n New Value:  42\n"},
        {"value modify at 309 without a value", 309, RO::REQUEST, req(7, valueModify(309, 70000, 5, "")),
         " Monitor Expression ID:            70000\n Monitor Expression ID:           70000\n"
         " ID of Tree node to be modified:  5\n"},
        {"pointer at 305", 305, RO::REQUEST, req(9, monitorNodes(305, 3, {0xFFFFFFFF})),
         " Monitor Expression ID:  3\n Deference Node ID:      -1\n"},
        {"pointer at 309", 309, RO::REQUEST, req(9, monitorNodes(309, 0x12345, {4})),
         " Monitor Expression ID:  74565\n Deference Node ID:      4\n"},
        {"subtree at 308", 308, RO::REQUEST, req(37, monitorNodes(308, 3, {1, 2, 0xFFFFFFFF})),
         " Monitor Expression ID:            3\n" + subtree},
        {"subtree at 309", 309, RO::REQUEST, req(37, monitorNodes(309, 3, {1, 2, 0xFFFFFFFF})),
         " Monitor Expression ID:            3\n" + subtree},
        {"subtree delete at 307", 307, RO::REQUEST, req(38, monitorNodes(307, 3, {1, 2, 0xFFFFFFFF})),
         " Monitor Expression ID:            3\n" + subtreeDelete},
        {"subtree delete at 309", 309, RO::REQUEST, req(38, monitorNodes(309, 3, {1, 2, 0xFFFFFFFF})),
         " Monitor Expression ID:            3\n" + subtreeDelete},
        {"representation at 306", 306, RO::REQUEST, req(39, repTypeSet(306, 3, 4, 19)),
         "  Expression ID: 3\n  Tree Node ID: 4\n  New Node Type: 19\n"},
        {"representation at 309", 309, RO::REQUEST, req(39, repTypeSet(309, 3, 0xFFFFFFFF, 0xFFFF)),
         "  Expression ID: 3\n  Tree Node ID: 4294967295\n  New Node Type: 65535\n"},
        {"locals", 309, RO::REQUEST, req(40, localVariable(1, 0xFFFF)),
         "  Dispatchable unit: 1\n  StackEntryNum:     -1\n"},
        {"locals free", 305, RO::REQUEST, req(41, localVariable(0xFFFFFFFE, 2)),
         "  Dispatchable unit: -2\n  StackEntryNum:     2\n"},
        {"globals", 309, RO::REPLY,
         rep(69, globalListReply({{"g_count", "\nprog\nprog.c\ng_count"}, {"g_name", "\nprog\nutil.c\ng_name"}})),
         " Number of Globals: 2\n     Name: g_count  Expression: \nprog\nprog.c\ng_count\n"
         "     Name: g_name  Expression: \nprog\nutil.c\ng_name\n"},
        {"no globals", 308, RO::REPLY, rep(69, globalListReply({})), " Number of Globals: 0\n"},
        {"types request", 309, RO::REQUEST, req(209, types1Request), "  Language ID: 2\n"},
        {"no types", 309, RO::REPLY, rep(209, noTypes), "  Number of Types: 0\n"},
        {"one type in place", 309, RO::REPLY, rep(209, oneType),
         "  Number of Types: 1\n  Type Index: 0\n  Type Name: int\n  Number of Reps: 3\n  Defaults Rep Index: 1\n"
         "  Rep Array-\n    Rep: 1\n    Rep: 2\n    Rep: 19\n"},
        {"two types through offsets, one without representations", 305, RO::REPLY, rep(209, twoTypes),
         "  Number of Types: 2\n  Type Index: 0\n  Type Name: char\n  Number of Reps: 1\n  Defaults Rep Index: 0\n"
         "  Rep Array-\n    Rep: 3\n  Type Index: 1\n  Type Name: void\n  Number of Reps: 0\n"
         "  Defaults Rep Index: 0\n  Rep Array-\n"},
        {"default representation", 309, RO::REQUEST, req(210, repSet),
         "  Language ID: 2\n  Type Index: 5\n  Default Rep Index: 4294967295\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
    // The id's width follows the level: 14 body bytes at 308, 16 at 309.
    EXPECT_EQ(req(37, monitorNodes(308, 3, {1, 2, 3})).size(), 8u + 14u);
    // Past the 8-byte request header come the id and three 4-byte nodes: 2 + 12 = 14 bytes with
    // the short id, 4 + 12 = 16 with the wide one.
    EXPECT_EQ(req(37, monitorNodes(309, 3, {1, 2, 3})).size(), 8u + 16u);
    // The other command codes print their headers only.
    setSession(309, 0);
    // A reply with code 3 carries a word here, yet nothing of it is printed and no error is
    // raised.
    EXPECT_EQ(bodyOf(rep(3, Item().u32(5)), RO::REPLY), "");
}

// In replay the lists compare from the last item; each pair of expression
// texts is learnt before the item itself is judged.
TEST(PktviewExpressionPrinters, GlobalListComparison) {
    // An expression text is a leading newline followed by module, part and name, separated by
    // newlines. Only the module piece differs between the recorded and live runs in the matching
    // case.
    const std::vector<Global> recorded = {{"a", "\nprog\nm.c\na"}, {"b", "\nprog\nm.c\nb"}, {"c", "\nprog\nm.c\nc"}};
    std::vector<Global> moved = recorded;
    // Position 1 skips the leading newline and 4 is the length of "prog", so "\nprog\nm.c\na"
    // becomes "\n/opt/prog\nm.c\na".
    for (Global& g : moved) g.qualified.replace(1, 4, "/opt/prog");
    std::vector<Global> renamed = moved;
    // The first item is compared last, so c and b have already passed when this mismatch is found,
    // and a's own pair is learnt before its name is judged: three pairs in a failed comparison.
    renamed[0].name = "z";
    std::vector<Global> empty = moved;
    empty[1].qualified = "";
    struct Case {
        const char* name;
        std::string live;
        bool match;
        size_t learnt;  // pairs the table holds afterwards
    };
    // The learnt counts pin down where each comparison stops. A differing item count or third word
    // fails before any item is looked at, leaving 0. A flag word fails on the last item, after its
    // pair is learnt, leaving 1. The empty text in the middle item stops after c and b, leaving 2.
    const std::vector<Case> cases = {
        {"the same list", rep(69, globalListReply(recorded)), true, 3},
        {"another module directory", rep(69, globalListReply(moved)), true, 3},
        {"four items against three", rep(69, globalListReply({recorded[0], recorded[0], recorded[1], recorded[2]})),
         false, 0},
        {"a name differs: the later items were learnt", rep(69, globalListReply(renamed)), false, 3},
        {"an empty expression text", rep(69, globalListReply(empty)), false, 2},
        {"a flag word is set", rep(69, globalListReply(moved, 0, 1)), false, 1},
        {"the third word is set", rep(69, globalListReply(moved, 1)), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        EXPECT_EQ(repliesMatch(rep(69, globalListReply(recorded)), c.live), c.match);
        EXPECT_EQ(expressionTextXref().count(), c.learnt);
        // Learnt pairs outlive the comparison, even a failed one. Removing them by recorded text
        // lets the next case count from zero; all three are removed whether or not that case
        // learnt them.
        for (const Global& g : recorded) expressionTextXref().remove(es(g.qualified));
    }
    // The third word of the recorded list is checked too.
    setSession(309, 0);
    EXPECT_FALSE(repliesMatch(rep(69, globalListReply(recorded, 2)), rep(69, globalListReply(recorded))));
    // A recorded text already paired with another live text conflicts.
    expressionTextXref().add(es(recorded[2].qualified), es("elsewhere"));
    // The last item is compared first, so the conflict on c ends the comparison before b and a are
    // reached. That is why the removal below needs to name only c.
    EXPECT_FALSE(repliesMatch(rep(69, globalListReply(recorded)), rep(69, globalListReply(moved))));
    expressionTextXref().remove(es(recorded[2].qualified));
}

// The rebuilt request: the recorded fields, the live text of a paired
// expression, a statement field at every level, four zero words at the end
// and a zero length word.
TEST(PktviewExpressionPrinters, ExpressionRequestIsRebuiltWithTheLiveText) {
    // 305 has no statement field in its own layout, 306 does, and 309 also has the wide ids
    // elsewhere; the rebuilt request is expected to have one form for these levels.
    for (int level : {305, 306, 309}) {
        SCOPED_TRACE(level);
        setSession(level, 0);
        const std::string recordedText = "\nprog\nm.c\ncount";
        const std::string liveText = "\n/opt/prog\nm.c\ncount";
        // The pair is learnt by matching two global lists, as in a replay, rather than added by
        // hand. It is an ASSERT because without the pair the checks below would have nothing to
        // translate.
        ASSERT_TRUE(repliesMatch(rep(69, globalListReply({{"count", recordedText}})),
                                 rep(69, globalListReply({{"count", liveText}}))));
        // The first text has a pair and must come back as the live text; the second has none and
        // must come back unchanged.
        for (const std::string& text : {recordedText, std::string("other + 1")}) {
            const std::string bytes = req(3, expressionRequest(level, sampleExpression(text)));
            Dplx_Rdr_Packet packet = packetOf(bytes, RO::REQUEST);
            std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(packet));
            const DPLX_Command_StringRO sent = printer->requestBytes();
            EXPECT_EQ(sent.string_type(), RO::REQUEST);
            const std::string rebuilt(reinterpret_cast<const char*>(sent.data()), sent.length());
            // Code 3, then the length word, which requestBytes leaves at zero.
            EXPECT_EQ(rebuilt.substr(0, 8), be32(3) + be32(0));
            EXPECT_EQ(rebuilt.substr(rebuilt.size() - 16), std::string(16, '\0'));
            // Read back at level 306, where the statement field is part of
            // the layout.
            setSession(306, 0);
            std::string asRequest = rebuilt;
            // The printer needs a real length, so the zero word at byte 4 is filled with the size
            // of the whole packet, header included, before the request is read back.
            asRequest.replace(4, 4, be32(uint32_t(rebuilt.size())));
            EXPECT_EQ(bodyOf(asRequest, RO::REQUEST),
                      expressionLines(text == recordedText ? liveText : text));
            // The next text is again written in this level's layout, so the session must return to
            // it after the read at 306.
            setSession(level, 0);
        }
        expressionTextXref().remove(es(recordedText));
    }
    // Without a pair the request goes out with the recorded text; a
    // request without expression information keeps offset 0.
    setSession(309, 0);
    ExpressionRequest bare = sampleExpression();
    bare.record = false;
    Dplx_Rdr_Packet packet = packetOf(req(3, expressionRequest(309, bare)), RO::REQUEST);
    std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(packet));
    const DPLX_Command_StringRO sent = printer->requestBytes();
    // Byte 12 holds the offset of the expression information; zero there stands for a request that
    // has none.
    EXPECT_EQ(sent.read_integer(12), 0);
    // A reply is refused.
    Dplx_Rdr_Packet replyPacket = packetOf(rep(3, Item()), RO::REPLY);
    std::unique_ptr<Dplx_Rdr_String> replyPrinter(createPrinter(replyPacket));
    // Creating a printer for the reply succeeds; the refusal comes from requestBytes, and as a
    // Dplx_Rdr_String rather than the StdException that malformed data raises.
    EXPECT_THROW(replyPrinter->requestBytes(), Dplx_Rdr_String);
}

TEST(PktviewExpressionPrinters, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int level;
        RO::String_Type type;
        std::string bytes;
    };
    // Complete packets, the source of the cuts below. Each must need its last byte, since even the
    // cut that removes one byte is expected to fail.
    const std::vector<Case> full = {
        {"expression at 305", 305, RO::REQUEST, req(3, expressionRequest(305, sampleExpression()))},
        {"expression at 309", 309, RO::REQUEST, req(3, expressionRequest(309, sampleExpression()))},
        {"value modify", 309, RO::REQUEST, req(7, valueModify(309, 3, 5, "42"))},
        {"pointer at 308", 308, RO::REQUEST, req(9, monitorNodes(308, 3, {4}))},
        {"subtree at 309", 309, RO::REQUEST, req(37, monitorNodes(309, 3, {1, 2, 3}))},
        {"subtree delete at 305", 305, RO::REQUEST, req(38, monitorNodes(305, 3, {1, 2, 3}))},
        {"representation", 309, RO::REQUEST, req(39, repTypeSet(309, 3, 4, 19))},
        {"locals", 309, RO::REQUEST, req(40, localVariable(1, 2))},
        {"globals", 309, RO::REPLY, rep(69, globalListReply({{"a", "\np\nm.c\na"}, {"b", "\np\nm.c\nb"}}))},
        {"types request", 309, RO::REQUEST, req(209, Item().u32(2))},
        {"one type", 309, RO::REPLY, rep(209, typesReply({{"int", {1, 2}, 0}}))},
        {"two types", 309, RO::REPLY, rep(209, typesReply({{"int", {1, 2}, 0}, {"char", {3}, 0}}))},
        {"default representation", 309, RO::REQUEST, req(210, Item().u32(1).u32(2).u32(3))},
    };
    std::vector<Case> cases;
    for (const Case& c : full) {
        // Body bytes start after 8 header bytes in a request and 24 in a reply. Cuts start there,
        // so the header stays whole and the error has to come from reading the body.
        const size_t header = c.type == RO::REQUEST ? 8 : 24;
        // Runs from an empty body to one byte short of the full packet. The subtree request at 309
        // is 24 bytes long, so it gives the 16 cuts from 8 to 23.
        for (size_t n = header; n < c.bytes.size(); ++n)
            cases.push_back({c.name + " cut at " + std::to_string(n), c.level, c.type, c.bytes.substr(0, n)});
    }
    // Overwrites one big-endian word and queues the result. The position counts from the start of
    // the packet, header included, and the bytes are taken by value so one packet can be patched
    // many times.
    const auto patched = [&](const std::string& name, int level, RO::String_Type type, std::string bytes, size_t at,
                             uint32_t word) {
        bytes.replace(at, 4, be32(word));
        cases.push_back({name, level, type, bytes});
    };
    const std::string expression = req(3, expressionRequest(309, sampleExpression()));
    // The five offset words of the request, starting with the one to the expression information.
    // 0xFFFFFFF0 is 16 below zero in 32 bits and could wrap to a nearby position when added to a
    // base; 0x80000000 is the lowest signed value.
    for (size_t at : {12u, 16u, 20u, 24u, 28u}) {
        patched("expression offset at " + std::to_string(at), 309, RO::REQUEST, expression, at, 0xFFFFFFF0);
        patched("negative expression offset at " + std::to_string(at), 309, RO::REQUEST, expression, at, 0x80000000);
    }
    const std::string globals = rep(69, globalListReply({{"a", "\np\nm.c\na"}, {"b", "\np\nm.c\nb"}}));
    // Byte 24 is the first body word of a reply, the item count. Three is a believable number, but
    // only two items are present, so reading the third must fail.
    patched("global count 3", 309, RO::REPLY, globals, 24, 3);
    // The largest signed count and the one that is -1 when read as signed. Both must end in the
    // error, so -1 may not pass as an empty list.
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        patched("global count " + std::to_string(count), 309, RO::REPLY, globals, 24, count);
        patched("type count " + std::to_string(count), 309, RO::REPLY,
                rep(209, typesReply({{"int", {1, 2}, 0}, {"char", {3}, 0}})), 24, count);
        patched("representation count " + std::to_string(count), 309, RO::REPLY,
                rep(209, typesReply({{"int", {1, 2}, 0}})), 36, count);
    }
    patched("globals offset past the end", 309, RO::REPLY, globals, 28, 0x7FFFFFF0);
    patched("global name past the end", 309, RO::REPLY, globals, 40, 0xFFFFFFFC);
    // Two types are needed here: a single type is stored in place, while with two the word at byte
    // 28 is an offset to a type.
    patched("type offset past the end", 309, RO::REPLY, rep(209, typesReply({{"int", {1}, 0}, {"char", {3}, 0}})),
            28, 0xFFFFFFF8);
    // In a one-type reply byte 36 holds the representation count, patched above, and byte 44 the
    // offset to the representations.
    patched("representations past the end", 309, RO::REPLY, rep(209, typesReply({{"int", {1, 2}, 0}})), 44,
            0xFFFFFFFE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_THROW(printed(c.bytes, c.type), StdException);
    }
    // The replay's rebuilding of a cut request fails the same way.
    setSession(309, 0);
    // Thirty bytes end in the middle of the fifth offset word, which occupies bytes 28 to 31.
    const std::string cut = expression.substr(0, 30);
    Dplx_Rdr_Packet packet = packetOf(cut, RO::REQUEST);
    // Creation stands outside the throw check: a printer can be made for the cut packet, and the
    // error must come from requestBytes.
    std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(packet));
    EXPECT_THROW(printer->requestBytes(), StdException);
}

}  // namespace
