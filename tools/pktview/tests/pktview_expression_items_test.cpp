// Monitored-expression items (change type 4) in the tree layout below level
// 309 and the node-list layout from 309, on packets written the way the
// engine writes them: printouts, checks with the tables and comparison
// flags they use, malformed packets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/byte_string.h"
#include "foundation/std_exception.h"
#include "testing/test_support.h"
#include "tools/pktview/expression_items.h"
#include "tools/pktview/pktview.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;
using Expr = Rdr_ECPMonitorExpr;
using Expr2 = Rdr_ECPMonitorExpr2;

// The byte count is that of the whole packet. Both item counts are the same number, because these
// tests put all changed items into a single packet.
std::string header(size_t bytes, int n) {
    return "\n***** CHANGE INFO TYPE:  Monitored Variable\n  Total bytes:        " + std::to_string(bytes) +
           "  Changed items:      " + std::to_string(n) + "  Changed items here: " + std::to_string(n) + "\n\n";
}

// The node gets two representations and two actions, so the lists print more than one entry, and
// the callers only choose what differs between scalars. The kind stays at its default, which
// prints as a scalar node.
ValueNode scalar(uint32_t id, uint32_t index, const char* name, const char* value) {
    ValueNode n;
    n.id = id;
    n.index = index;
    n.name = name;
    n.type = "int";
    n.value = value;
    n.repType = 2;
    n.reps = {1, 2};
    n.actions = {1, 2};
    return n;
}

// s: a structure of an int a and a char pointer p.
Monitor sample() {
    Monitor m;
    // The monitor, its thread, its entry and its nodes all have different numbers, so a field read
    // from the wrong place shows up in the printout and a pair made in the wrong table shows up in
    // the checks.
    m.id = 3;
    m.text = "s";
    m.du = 2;
    m.entry = 9;
    m.module = "prog";
    m.part = "prog.c";
    m.file = "/src/prog.c";
    // The nodes refer to these labels by action number: action 1 prints as label index 0 and
    // action 2 as label index 1.
    m.actionLabels = {"Edit", "Copy"};
    m.root.id = 10;
    m.root.kind = 2;
    m.root.name = "s";
    m.root.type = "struct S";
    m.root.count = 2;
    // The three nodes carry one, two and no actions: the root has this one, a has two from
    // scalar(), and p has none, which covers the empty action list too.
    m.root.actions = {1};
    ValueNode p;
    p.id = 12;
    p.index = 2;
    p.kind = 1;
    p.name = "p";
    p.type = "char *";
    p.value = "0x1000";
    p.reps = {3};
    m.root.children = {scalar(11, 1, "a", "5"), p};
    return m;
}

// Below level 308 the language and the representation type are not taken from the node, so they
// print as UNKNOWN and 0 whatever the caller passes. The links text starts with the parent's id
// and also holds the child count and whichever child and sibling ids the node has.
std::string node308(const std::string& id, const std::string& level, const std::string& index, bool level308,
                    const std::string& rep, const std::string& links) {
    return "    NodeID = " + id + "\n      Level: " + level + "  Index: " + index +
           "  WorkSlot: 0  LanguageID: " + (level308 ? "C" : "UNKNOWN") + "  RepType: " + (level308 ? rep : "0") +
           "\n      ParentID: " + links + "\n";
}

// Expected text of sample() in the tree layout. The type runs straight into the next label, as in
// "intValue: 5" and "struct SItem Count: 2", because the printer puts nothing between them; the
// comparison is exact, so this must stay as it is.
std::string sample308(bool level308) {
    return "  MonitorExprId = 3\n    Flags: MonNew MonEnabled MonValuesChanged MonNameChanged\n"
           "    MonitorType: MonTypeProgram\n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
           "    ExprStmtNum:  ExprDU: 2\n    ExprString: s\n    ParentNode: 0 StackEntry: 0 EntryId: 9\n"
           "    ModuleName: prog\n    PartName: prog.c\n    FileName: /src/prog.c\n" +
           node308("10", "0", "1", level308, "0", "0  NumChildren: 2  FirstChildID: 11  LastChildID: 12") +
           "      Structure Node - Name: s\n      Type: struct SItem Count: 2\n" +
           node308("11", "1", "1", level308, "2", "10  NumChildren: 0  NextSiblingID: 12") +
           "      Scalar Node - Name: a\n      Type: intValue: 5\n"
           "      Representation Index: 1\n      Representations: 1 2\n" +
           node308("12", "1", "2", level308, "0", "10  NumChildren: 0  PrevSiblingID: 11") +
           "      Pointer Node - Name: p\n      Type: char * Ref Type: \n      Value: 0x1000\n"
           "      Representation Index: 1\n      Representations: 3\n";
}

// The head carries everything from the id to the child count, as flags and parent vary there. The
// reps text brings its own leading blank and each action line its own newline, so empty strings
// give the printout of empty lists.
std::string node309(const std::string& head, const std::string& name, const std::string& value,
                    const std::string& length, const std::string& type, const std::string& reps,
                    const std::string& actions) {
    return "      NodeID = " + head + "\n      NodeName: " + name + "\n      NodeValue: " + value +
           "\n      ValueLength: " + length + "\n      NodeType: " + type + "\n      AvailableReps:" + reps +
           "\n      Actions:\n" + actions + "      Properties:\n";
}

const char* const kLabelTwo = "          Label Index = 0; Action ID = 1\n          Label Index = 1; Action ID = 2\n";

// The same monitor in the node-list layout: the nodes stand one after the other and name their
// parent only by id, without child or sibling ids. The context, the thread and the file names come
// after the nodes here, not before them as in sample308.
std::string sample309() {
    return "  MonitorExprId = 3\n  Flags: MonNew MonEnabled MonValuesChanged\n  MonitorType: MonTypeProgram\n"
           "  MonitorExprString: s\n  Nodes:\n" +
           node309("10\n      Flags:\n      ParentNode: 0  NodeIndex: 1\n      NumChildren: 2  BaseIndex: 0", "s", "",
                   "10", "struct S LangID: C RepType: 0 CurrentRep: 1", " 1",
                   "          Label Index = 0; Action ID = 1\n") +
           node309("11\n      Flags:\n      ParentNode: 10  NodeIndex: 1\n      NumChildren: 0  BaseIndex: 0", "a", "5",
                   "10", "int LangID: C RepType: 2 CurrentRep: 1", " 1 2", kLabelTwo) +
           node309("12\n      Flags:\n      ParentNode: 10  NodeIndex: 2\n      NumChildren: 0  BaseIndex: 0", "p",
                   "0x1000", "10", "char * LangID: C RepType: 0 CurrentRep: 1", " 3", "") +
           "  MonitorExprStmtNum: \n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
           "  MonitorExprDU: 2\n  MonitorStackEntryNum: 0\n  MonitorEntryId: 9\n"
           "  ModuleName: prog\n  PartName: prog.c\n  FileName: /src/prog.c\n"
           "  ActionLabels: \n     Edit\n     Copy\n  PropertyLabels: \n  EngineData: 0\n";
}

// No text, entry or names are set, so the printouts show those fields empty or 0. Type 3 prints as
// MonTypeLocal, and the record has no context or nodes to print.
Monitor freed() {
    Monitor m;
    m.id = 5;
    m.du = 2;
    m.type = 3;
    m.freed = true;
    return m;
}

// No tree, every flag bit, a monitor type that only the older layout names.
Monitor treeless() {
    Monitor m;
    m.id = 7;
    // Eight bits are set and eight names print at 308. From 309 only five of them print:
    // MonInvalid, MonValidityChanged and MonNameChanged have no name in that layout.
    m.state = 0x37E0;
    // Type 6 is MonTypeExprAddress below 309 and Unknown (6) from 309 on, so one monitor serves
    // both printout tests.
    m.type = 6;
    m.text = "y";
    m.hasTree = false;
    return m;
}

// A special expression: one scalar node holding the display text.
Monitor special(bool level309) {
    Monitor m;
    m.id = 8;
    m.state = 0x1000;
    m.text = "$pc";
    m.hasContext = false;
    m.root.id = 1;
    // The two layouts number this single node differently, 1 in the tree and 0 in the node list.
    // The node list also marks it READ_ONLY with flag 2 and carries the value's real length, 5 for
    // "0x400".
    m.root.index = level309 ? 0 : 1;
    m.root.name = "$pc";
    m.root.value = "0x400";
    m.root.repType = 1;
    m.root.reps = {1};
    if (level309) {
        m.root.flags = 2;
        m.root.valueLength = 5;
    }
    return m;
}

TEST(PktviewExpressionItems, PrintoutsBelowLevel309) {
    // Node 11 becomes a structure with the one member 13. Its representation type stays 2 from
    // scalar(), which is why the expected node header still shows 2 although the node is no longer
    // a scalar.
    Monitor grandchild = sample();
    grandchild.root.children[0].children = {scalar(13, 1, "b", "6")};
    grandchild.root.children[0].kind = 2;
    grandchild.root.children[0].count = 1;
    Monitor kinds = sample();
    kinds.id = 9;
    kinds.type = 9;
    kinds.root.kind = 4;
    kinds.root.name = "obj";
    kinds.root.type = "class K";
    kinds.root.classFlags = 0x10;
    // The item count 3 belongs to the value, and the number of children comes from the two nodes
    // attached below. The printout must show both, 3 and 2, and not derive one from the other.
    kinds.root.count = 3;
    kinds.root.language = 2;
    ValueNode array;
    array.id = 31;
    array.kind = 3;
    array.name = "arr";
    array.type = "int[4]";
    array.count = 4;
    array.base = 1;
    array.language = 2;
    ValueNode odd;
    odd.id = 32;
    odd.index = 2;
    odd.kind = 9;
    // The kind has no printout of its own, so the printer falls back to the generic type, and the
    // number it reports is this 6 and not the 9 above.
    odd.genericType = 6;
    odd.language = 2;
    kinds.root.children = {array, odd};
    // With no context, no texts and no tree there is nothing behind the item's fixed fields. The
    // reader must take this as an item without a tree and not as a bad offset.
    Monitor bare;
    bare.id = 6;
    bare.text = "";
    bare.hasContext = false;
    bare.hasTree = false;
    struct Case {
        const char* name;
        unsigned level;
        std::vector<Monitor> items;
        std::string body;
    };
    // Node headers of the C++ nodes share this ending. It starts right after the index, so the
    // callers add it to the text without a blank of their own.
    const std::string cpp = "  WorkSlot: 0  LanguageID: CPP  RepType: 0\n";
    const std::vector<Case> cases = {
        {"a structure of two members at 308", 308, {sample()}, sample308(true)},
        {"at 307 the node header carries a zero word", 307, {sample()}, sample308(false)},
        {"before any Version exchange: the tree layout", 0, {sample()}, sample308(false)},
        {"siblings print before children", 308, {grandchild},
         [] {
             // The expected text is built from the plain sample. Only node 11's block changes, now
             // with a child and a structure value; node 13 is appended at the very end, behind
             // node 12, because a node's siblings print before its children.
             std::string t = sample308(true);
             const std::string c1 =
                 node308("11", "1", "1", true, "2", "10  NumChildren: 0  NextSiblingID: 12") +
                 "      Scalar Node - Name: a\n      Type: intValue: 5\n"
                 "      Representation Index: 1\n      Representations: 1 2\n";
             t.replace(t.find(c1), c1.size(),
                       node308("11", "1", "1", true, "2",
                               "10  NumChildren: 1  FirstChildID: 13  LastChildID: 13  NextSiblingID: 12") +
                           "      Structure Node - Name: a\n      Type: intItem Count: 1\n");
             return t + node308("13", "2", "1", true, "2", "11  NumChildren: 0") +
                    "      Scalar Node - Name: b\n      Type: intValue: 6\n"
                    "      Representation Index: 1\n      Representations: 1 2\n";
         }()},
        {"class, array and an unknown node type", 308, {kinds},
         "  MonitorExprId = 9\n    Flags: MonNew MonEnabled MonValuesChanged MonNameChanged\n"
         "    MonitorType: Unknown (9)\n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
         "    ExprStmtNum:  ExprDU: 2\n    ExprString: s\n    ParentNode: 0 StackEntry: 0 EntryId: 9\n"
         "    ModuleName: prog\n    PartName: prog.c\n    FileName: /src/prog.c\n"
         "    NodeID = 10\n      Level: 0  Index: 1" + cpp +
         "      ParentID: 0  NumChildren: 2  FirstChildID: 31  LastChildID: 32\n"
         "      Class Node - Name: obj\n      Type: class K\n      Class Id: 0 Item Count: 3\n"
         "    NodeID = 31\n      Level: 1  Index: 1" + cpp +
         "      ParentID: 10  NumChildren: 0  NextSiblingID: 32\n"
         "      Array Node - Name: arr\n      Type: int[4] Item Type: \n      ItemsCnt: 4 BaseIndex: 1\n"
         "      Representation Index: 1\n      Representations: 1\n"
         "    NodeID = 32\n      Level: 1  Index: 2" + cpp +
         "      ParentID: 10  NumChildren: 0  PrevSiblingID: 31\n      Unknown node type 6\n"},
        {"a freed monitor", 308, {freed()},
         "  MonitorExprId = 5\n    Flags: MonDeleted\n    MonitorType: MonTypeLocal\n"
         "    ExprStmtNum:  ExprDU: 2\n    ExprString: \n    ParentNode: 0 StackEntry: 0 EntryId: 0\n"
         "    ModuleName: \n    PartName: \n    FileName: \n"},
        {"no tree: the tree word points at the context", 308, {treeless()},
         "  MonitorExprId = 7\n    Flags: MonInvalid MonEnabled MonTreeStructChanged MonEnablementChanged"
         " MonValidityChanged MonNameChanged MonDeferred MonReadOnly\n    MonitorType: MonTypeExprAddress\n"
         "    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n    ExprStmtNum:  ExprDU: 0\n    ExprString: y\n"
         "    ParentNode: 0 StackEntry: 0 EntryId: 0\n    ModuleName: \n    PartName: \n    FileName: \n"},
        {"no tree and no texts: the tree word points at the packet's end", 306, {bare},
         "  MonitorExprId = 6\n    Flags: MonNew MonEnabled MonValuesChanged MonNameChanged\n"
         "    MonitorType: MonTypeProgram\n    ExprStmtNum:  ExprDU: 0\n    ExprString: \n"
         "    ParentNode: 0 StackEntry: 0 EntryId: 0\n    ModuleName: \n    PartName: \n    FileName: \n"},
        {"a special expression", 308, {special(false)},
         "  MonitorExprId = 8\n    Flags: MonEnabled\n    MonitorType: MonTypeProgram\n"
         "    ExprStmtNum:  ExprDU: 0\n    ExprString: $pc\n    ParentNode: 0 StackEntry: 0 EntryId: 0\n"
         "    ModuleName: \n    PartName: \n    FileName: \n"
         "    NodeID = 1\n      Level: 0  Index: 1  WorkSlot: 0  LanguageID: C  RepType: 1\n"
         "      ParentID: 0  NumChildren: 0\n      Scalar Node - Name: $pc\n      Type: Value: 0x400\n"
         "      Representation Index: 1\n      Representations: 1\n"},
        {"two items through the offset table", 308, {freed(), special(false)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is set before the packet is decoded, as it selects the layout, and the same
        // level goes to monitor308 below so that writer and reader agree.
        setSession(int(c.level), 0);
        std::vector<Item> items;
        for (const Monitor& m : c.items) items.push_back(monitor308(m, c.level));
        const std::string bytes = itemPacket(4, uint32_t(items.size()), items);
        std::string body = c.body;
        // The two-item case has no text of its own: it is the freed monitor (entry 5 of the list)
        // followed by the special expression (entry 8). A case inserted before either one moves
        // these indices, and another case with two items would be given this same text.
        if (items.size() == 2) body = cases[5].body + cases[8].body;
        EXPECT_EQ(printed(bytes), header(bytes.size(), int(items.size())) + body + "\n");
    }
}

TEST(PktviewExpressionItems, PrintoutsFromLevel309) {
    Monitor noTree = treeless();
    // treeless() has a context by default, which would print its view line; without it the monitor
    // ends in the same emptyTail as the others.
    noTree.hasContext = false;
    struct Case {
        const char* name;
        Monitor item;
        std::string body;
    };
    // Items without names and labels end in these lines. They print even when empty, so the freed
    // monitor has them as well.
    const std::string emptyTail = "  ModuleName: \n  PartName: \n  FileName: \n"
                                  "  ActionLabels: \n  PropertyLabels: \n  EngineData: 0\n";
    const std::vector<Case> cases = {
        {"a structure of two members", sample(), sample309()},
        {"a freed monitor", freed(),
         "  MonitorExprId = 5\n  Flags: MonDeleted\n  MonitorType: MonTypeLocal\n  MonitorExprString: \n"
         "  Nodes:\n  MonitorExprStmtNum: \n  MonitorExprDU: 2\n  MonitorStackEntryNum: 0\n  MonitorEntryId: 0\n" +
             emptyTail},
        {"no tree; the older flags and monitor type 6 are not named", noTree,
         "  MonitorExprId = 7\n  Flags: MonEnabled MonTreeStructChanged MonEnablementChanged MonDeferred"
         " MonReadOnly\n  MonitorType: Unknown (6)\n  MonitorExprString: y\n  Nodes:\n  MonitorExprStmtNum: \n"
         "  MonitorExprDU: 0\n  MonitorStackEntryNum: 0\n  MonitorEntryId: 0\n" + emptyTail},
        {"a special expression", special(true),
         "  MonitorExprId = 8\n  Flags: MonEnabled\n  MonitorType: MonTypeProgram\n  MonitorExprString: $pc\n"
         "  Nodes:\n" +
             node309("1\n      Flags: READ_ONLY\n      ParentNode: 0  NodeIndex: 0\n      NumChildren: 0  BaseIndex: 0",
                     "$pc", "0x400", "5", " LangID: C RepType: 1 CurrentRep: 1", " 1", "") +
             "  MonitorExprStmtNum: \n  MonitorExprDU: 0\n  MonitorStackEntryNum: 0\n  MonitorEntryId: 0\n" +
             emptyTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        const std::string bytes = itemPacket(4, 1, std::vector<Item>{monitor309(c.item)});
        EXPECT_EQ(printed(bytes), header(bytes.size(), 1) + c.body + "\n");
    }
    // Node and action flags that this engine leaves 0: the root's record
    // follows the item's 66 bytes, its flags byte at +4, its actions'
    // offset at +52.
    setSession(309, 0);
    std::string flagged = itemPacket(4, 1, std::vector<Item>{monitor309(sample())});
    // The item starts at 20, so the root's record is at 20 + 66 = 86. 0x0F sets four flag bits,
    // and all four names must print.
    flagged[86 + 4] = '\x0F';
    // The offset is a four-byte word, but the packet is far smaller than 64 KB, so its two low
    // bytes are enough. It counts from the packet's start and can index the string directly.
    const uint32_t actions = uint32_t(uint8_t(flagged[86 + 54])) << 8 | uint8_t(flagged[86 + 55]);
    flagged[actions] = '\x01';
    std::string body = sample309();
    // Both replacements change the first match, which is the root's. The item's own flags line
    // cannot match, as it is indented less and has names behind the colon. The lengths 13 and 14
    // include the newline.
    body.replace(body.find("      Flags:\n"), 13, "      Flags: FORCE_EXPANSION READ_ONLY REPLACE_NODE UPDATE_NODE\n");
    body.replace(body.find("Action ID = 1\n"), 14, "Action ID = 1 DISABLED\n");
    EXPECT_EQ(printed(flagged), header(flagged.size(), 1) + body + "\n");
    // Several items, each with its node list, through the offset table.
    const std::string bytes = itemPacket(4, 3, std::vector<Item>{monitor309(sample()), monitor309(freed()),
                                                                  monitor309(special(true))});
    const std::string out = printed(bytes);
    // Finding the first item's text exactly at the header's length proves that it follows the
    // header directly and prints the same as when it is alone.
    EXPECT_EQ(out.find(sample309()), header(bytes.size(), 3).size()) << out;
    EXPECT_NE(out.find("  MonitorExprId = 8\n"), std::string::npos);
    // The newline keeps "NodeID = 10" from matching. Equal first and last positions mean that the
    // special expression's node did not print twice.
    EXPECT_EQ(out.find("NodeID = 1\n"), out.rfind("NodeID = 1\n"));
}

// The decoded packets stay here until the program ends, because at() returns references into them.
// The pointers keep each one at its place when the vector grows, so one expression can hold two
// results of at().
std::vector<std::unique_ptr<Decoded>> keep;
const RdrChangeData& at(int level, const Monitor& m) {
    // The level is global and must be set before Decoded reads the packet, as the reader picks the
    // layout by it. It is not put back, so the last call decides the level in force afterwards.
    Dplx_Rdr_String::protocolLevel(level);
    const Item item = level < 309 ? monitor308(m, unsigned(level)) : monitor309(m);
    keep.emplace_back(new Decoded(itemPacket(4, 1, std::vector<Item>{item})));
    return keep.back()->item();
}
const RdrChangeData& old(const Monitor& m) { return at(308, m); }

// The check's message, or "" when the items agree.
std::string message(const RdrChangeData& recorded, const RdrChangeData& live) {
    // The tree layout reports differences by throwing a ByteString. Anything else that check()
    // throws passes through here, which the tests for items of different layouts and for the node
    // list depend on.
    try {
        recorded.check(live);
    } catch (const ByteString& s) {
        return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)), s.length());
    }
    return "";
}

// The same monitor from a live engine that numbers it, its entry and its
// thread anew and builds in another directory.
Monitor renumbered(Monitor m) {
    // The live ids differ from the recorded ones by design: 3 becomes 4 and entry 9 becomes 19.
    // Thread 6 agrees only if the test has entered the pair 2 and 6 beforehand. The file has the
    // same base name, so the new directory is no difference.
    m.id += 1;
    m.du = 6;
    m.entry = 19;
    m.file = "/build/prog.c";
    return m;
}

TEST(PktviewExpressionItems, TreeChecksPairIdsAndFreeDeletedOnes) {
    setSession(308, 0);
    // Checks pair monitor, entry and node ids by themselves, but a thread must be in its table
    // already.
    duIdXref().add(2, 6);
    // This first check makes the pairs 3 to 4 and 9 to 19, and each node id to itself. The steps
    // below build on these pairs, so their order matters.
    EXPECT_EQ(message(old(sample()), old(renumbered(sample()))), "");
    EXPECT_EQ(monitorIdXref().secondOf(3), 4);
    EXPECT_EQ(entryIdXref().secondOf(9), 19);
    EXPECT_EQ(nodeIdXref().secondOf(11), 11);
    // Ids that contradict the pairs already made, on either side.
    Monitor other = renumbered(sample());
    // Recorded id 3 is already paired with 4, so a live 44 contradicts it. The next step tries the
    // other side: recorded 8 is new, but the live id 4 already belongs to 3.
    other.id = 44;
    EXPECT_EQ(message(old(sample()), old(other)), "Mismatch on Monitor ID 3");
    Monitor eight = sample();
    eight.id = 8;
    EXPECT_EQ(message(old(eight), old(renumbered(sample()))), "Mismatch on Monitor ID 8");
    other = renumbered(sample());
    other.entry = 20;
    EXPECT_EQ(message(old(sample()), old(other)), "Mismatch on Monitor ID 3");
    // A node renumbered once pairs; a second live id for it contradicts.
    Monitor lone = special(false);
    lone.id = 30;
    lone.root.id = 40;
    Monitor loneLive = lone;
    loneLive.id = 31;
    loneLive.root.id = 41;
    EXPECT_EQ(message(old(lone), old(loneLive)), "");
    // The item ids 30 and 31 still agree, but node 40 was paired with 41 just before. The message
    // names the monitor first and then the node, from the outside in.
    loneLive.root.id = 42;
    EXPECT_EQ(message(old(lone), old(loneLive)), "Mismatch on Monitor ID 30\nMismatch on Monitor Node ID 40");
    // A freed monitor frees its id: a new monitor may reuse it for another
    // live one.
    Monitor gone = freed();
    gone.id = 3;
    Monitor goneLive = renumbered(gone);
    EXPECT_EQ(message(old(gone), old(goneLive)), "");
    // indexOfFirst gives count() for an id that is not in the table, so this states that the pair
    // 3 to 4 is gone. Without that, the live id 7 below would be a contradiction.
    EXPECT_EQ(monitorIdXref().indexOfFirst(3), monitorIdXref().count());
    Monitor reused = renumbered(sample());
    reused.id = 7;
    EXPECT_EQ(message(old(sample()), old(reused)), "");
    EXPECT_EQ(monitorIdXref().secondOf(3), 7);
    // The thread is looked up, not paired: an unknown one differs.
    other = sample();
    other.du = 77;
    EXPECT_EQ(message(old(other), old(other)), "Mismatch on Monitor ID 3");
    // The id orders, as unsigned below 309.
    Monitor high = sample();
    // Ids are 16 bits wide in this layout. Read as signed, 0xFFFF would be -1 and sort before 3,
    // the opposite of what is expected here.
    high.id = 0xFFFF;
    EXPECT_GT(old(high).compare(old(sample())), 0);
    EXPECT_LT(old(sample()).compare(old(high)), 0);
    EXPECT_EQ(old(sample()).compare(old(renumbered(sample()))) < 0, true);
}

TEST(PktviewExpressionItems, TreeCheckMessagesNameThePathToTheDifference) {
    setSession(308, 0);
    duIdXref().add(2, 6);
    ReaderOptions& o = ReaderOptions::instance();
    Monitor base = sample();
    base.id = 23;
    const RdrChangeData& recorded = old(base);
    struct Case {
        const char* name;
        unsigned flags;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(Monitor&);
        const char* message;
    };
    const char* const item = "Mismatch on Monitor ID 23";
    // Each node on the way adds a line, from the monitor down to the node that differs. For node
    // 12 the path also holds node 11, since a sibling is checked from the one before it.
    const char* const first = "Mismatch on Monitor ID 23\nMismatch on Monitor Node ID 10\nMismatch on Monitor Node ID 11";
    const char* const second =
        "Mismatch on Monitor ID 23\nMismatch on Monitor Node ID 10\nMismatch on Monitor Node ID 11\n"
        "Mismatch on Monitor Node ID 12";
    // The message stops at the root when the difference is in the root's own data or in how its
    // children are arranged, such as a child's index or a missing child.
    const char* const rootOnly = "Mismatch on Monitor ID 23\nMismatch on Monitor Node ID 10";
    auto scalarValue = [](Monitor& m) { m.root.children[0].value = "6"; };
    auto pointerValue = [](Monitor& m) { m.root.children[1].value = "0x2000"; };
    const Case cases[] = {
        {"the first child's scalar value", 0, scalarValue, first},
        {"the second child's pointer value: checked through its predecessor", 0, pointerValue, second},
        {"bit 0x1 leaves scalar values out", 0x1, scalarValue, ""},
        {"bit 0x1 leaves pointer values out", 0x1, pointerValue, ""},
        {"bit 0x4 leaves pointer values out", 0x4, pointerValue, ""},
        {"but not scalar values", 0x4, scalarValue, first},
        {"the defaults leave pointer values out", ReaderOptions::kDefaultIgnoreFlags, pointerValue, ""},
        {"a scalar's name under bit 0x1", 0x1, [](Monitor& m) { m.root.children[0].name = "b"; }, first},
        {"representations", 0x1, [](Monitor& m) { m.root.children[0].reps = {2, 1}; }, first},
        {"the root's member count", 0, [](Monitor& m) { m.root.count = 3; }, rootOnly},
        {"a child's index", 0, [](Monitor& m) { m.root.children[1].index = 3; }, rootOnly},
        {"a missing second child", 0, [](Monitor& m) { m.root.children.pop_back(); }, rootOnly},
        {"the language byte", 0, [](Monitor& m) { m.root.children[0].language = 2; }, first},
        {"a value class", 0, [](Monitor& m) { m.root.children[0].kind = 2; }, first},
        {"no live tree", 0, [](Monitor& m) { m.hasTree = false; }, item},
        {"the context", 0, [](Monitor& m) { m.context.line = 31; }, item},
        {"no live context", 0, [](Monitor& m) { m.hasContext = false; }, item},
        {"the text", 0, [](Monitor& m) { m.text = "t"; }, item},
        {"the flags", 0, [](Monitor& m) { m.state = 0x1000; }, item},
        {"the monitor type", 0, [](Monitor& m) { m.type = 1; }, item},
        {"the module's base name", 0, [](Monitor& m) { m.module = "/lib/other"; }, item},
        {"the module's directory", 0, [](Monitor& m) { m.module = "/lib/prog"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags live in a shared object and stay set after the loop. The last row leaves 0,
        // and the checks behind the loop run with that.
        o.ignoreFlags = c.flags;
        // Each row starts from a fresh live copy with id 24, which keeps agreeing with the pair 23
        // to 24, so the one change is the only difference.
        Monitor live = renumbered(base);
        c.change(live);
        EXPECT_EQ(message(recorded, old(live)), c.message);
    }
    // A recorded item without a tree or context accepts a live one with.
    Monitor bare = base;
    // The rule holds in one direction only: what the recorded item lacks is not asked of the live
    // one, while a recorded tree or context missing from the live item is a mismatch, as the table
    // above shows.
    bare.hasTree = false;
    bare.hasContext = false;
    EXPECT_EQ(message(old(bare), old(renumbered(base))), "");
    // A node type that names no value class never agrees, not even with itself.
    Monitor odd = base;
    odd.root.children[1].kind = 9;
    odd.root.children[1].genericType = 6;
    EXPECT_EQ(message(old(odd), old(renumbered(odd))), second);
    // Items of the two layouts do not compare.
    EXPECT_THROW(old(sample()).check(at(309, sample())), const RdrChangeData*);
    EXPECT_THROW(old(sample()).compare(at(309, sample())), const RdrChangeData*);
}

TEST(PktviewExpressionItems, NodeListChecksCompareTheItemNotTheNodes) {
    setSession(309, 0);
    duIdXref().add(2, 6);
    Monitor recorded = sample();
    // Ids 50 and 51 are paired with 60 and 61 by the first check, and live() keeps handing out
    // those two so that later checks do not stumble over the ids. renumbered() alone would give 51
    // and 19.
    recorded.id = 50;
    recorded.entry = 51;
    auto live = [&] {
        Monitor m = renumbered(recorded);
        m.id = 60;
        m.entry = 61;
        return m;
    };
    EXPECT_NO_THROW(at(309, recorded).check(at(309, live())));
    EXPECT_EQ(monitorIdXref().secondOf(50), 60);
    EXPECT_EQ(entryIdXref().secondOf(51), 61);
    // Node values, names and ids are not compared, only their number.
    Monitor m = live();
    m.root.children[0].value = "99";
    m.root.children[1].name = "q";
    m.root.id = 70;
    EXPECT_NO_THROW(at(309, recorded).check(at(309, m)));
    struct Case {
        const char* name;
        void (*change)(Monitor&);
    };
    const Case cases[] = {
        {"a node fewer", [](Monitor& x) { x.root.children.pop_back(); }},
        {"no tree", [](Monitor& x) { x.hasTree = false; }},
        {"the text", [](Monitor& x) { x.text = "t"; }},
        {"the flags", [](Monitor& x) { x.state = 0x5800; }},
        {"the monitor type", [](Monitor& x) { x.type = 5; }},
        {"an action label", [](Monitor& x) { x.actionLabels[1] = "Paste"; }},
        {"an action label fewer", [](Monitor& x) { x.actionLabels.pop_back(); }},
        {"no view", [](Monitor& x) { x.hasContext = false; }},
        {"the part's base name", [](Monitor& x) { x.part = "other.c"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor x = live();
        c.change(x);
        // Differences in the item's own fields throw the item itself. The cases behind the loop
        // throw other types, which tell what differed: the view for a context, a table entry for a
        // contradicted id, an int for an unknown thread.
        EXPECT_THROW(at(309, recorded).check(at(309, x)), const Expr2*);
    }
    m = live();
    m.context.part = 8;
    EXPECT_THROW(at(309, recorded).check(at(309, m)), const Rdr_EStdView*);
    m = live();
    m.id = 62;
    EXPECT_THROW(at(309, recorded).check(at(309, m)), IDxref<int>::TableEntry);
    m = recorded;
    // Ids 50 and 50 contradict the pair 50 to 60 as well, so the expected int also shows that the
    // thread is looked up before the ids are paired.
    m.du = 78;
    EXPECT_THROW(at(309, m).check(at(309, m)), int);
    // A freed monitor frees its id.
    Monitor gone = freed();
    gone.id = 50;
    Monitor goneLive = renumbered(gone);
    goneLive.id = 60;
    EXPECT_NO_THROW(at(309, gone).check(at(309, goneLive)));
    EXPECT_EQ(monitorIdXref().indexOfFirst(50), monitorIdXref().count());
    // The id orders as a signed int.
    Monitor negative = recorded;
    // As a signed int this is the smallest value and sorts before 50; as unsigned it would sort
    // behind it, as in the tree layout.
    negative.id = 0x80000000u;
    EXPECT_LT(at(309, negative).compare(at(309, recorded)), 0);
    EXPECT_GT(at(309, recorded).compare(at(309, negative)), 0);
}

// Reads a big-endian word. The casts to uint8_t matter where char is signed: a byte such as 0xF0
// would otherwise be extended with ones and spoil the higher bytes.
uint32_t word(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}
// Overwrites bytes in place and keeps the length, so the other offsets in the packet stay valid.
// The string is taken by value, and the caller's packet is not changed.
std::string patched(std::string b, size_t at, const std::string& bytes) { return b.replace(at, bytes.size(), bytes); }

// A tree of n nodes whose records follow each other from offset 66, each
// linked to the next as its first child or its next sibling, each with an
// empty structure as its value.
std::string chain(uint32_t n, bool children, uint32_t nodeId = 1) {
    // The fields add up to 46 bytes and the item starts at 20, so the first node is at 66, the
    // value written into the tree word. All nodes share one id, which lets a check pair it with
    // itself again and again.
    std::string item = be16(1) + be32(66) + std::string(12, '\0') + be32(0) + be16(0) + be16(0x1000) + be16(0) +
                       be16(0) + be32(0) + std::string(12, '\0');
    for (uint32_t k = 0; k < n; ++k) {
        // Each record is 54 bytes: 40 for the node and 14 for its value, so the value's offset is
        // at + 40. Node 1, for example, is at 120 with its value at 160. The last node gets the
        // link 0, which ends the chain.
        const uint32_t at = 66 + 54 * k, next = k + 1 < n ? at + 54 : 0;
        item += be32(nodeId) + be16(0) + be16(1) + be16(0) + be16(0) + be32(0) + be32(children ? next : 0) + be32(0) +
                be32(0) + be32(children ? 0 : next) + be32(0) + be32(at + 40) + be16(4) + be32(0) + be32(0) + be32(0);
    }
    return changePacket(4, 1, {item});
}

TEST(PktviewExpressionItems, LongTreesNeedNoDeepStack) {
    setSession(308, 0);
    // Siblings are walked in a loop when reading, printing and checking.
    const std::string siblings = chain(100000, false);
    Decoded a(siblings), b(siblings);
    const auto& item = static_cast<const Expr&>(a.item());
    ASSERT_TRUE(item.tree);
    EXPECT_EQ(item.tree->size(), 100000u);
    std::ostringstream out;
    item.print(out);
    const std::string last = "    NodeID = 1\n      Level: 0  Index: 1  WorkSlot: 0  LanguageID: UNKNOWN  RepType: 0\n"
                             "      ParentID: 0  NumChildren: 0\n"
                             "      Structure Node - Name: \n      Type: Item Count: 0\n";
    // Only the last node has no next sibling, so finding this block at the very end of the output
    // shows that printing went through the whole chain.
    EXPECT_EQ(out.str().rfind(last), out.str().size() - last.size());
    EXPECT_EQ(message(a.item(), b.item()), "");
    // The deepest tree the 16-bit level word can describe reads; one level
    // more is a bad buffer.
    Decoded deep(chain(Rdr_EStdExprTree::kMaxChildDepth + 1, true));
    EXPECT_EQ(static_cast<const Expr&>(deep.item()).tree->size(), Rdr_EStdExprTree::kMaxChildDepth + 1);
    EXPECT_THROW(Decoded(chain(Rdr_EStdExprTree::kMaxChildDepth + 2, true)), StdException);
}

TEST(PktviewExpressionItems, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int level;
        std::string bytes;
        size_t slack = 0;  // trailing bytes that no reader takes
    };
    std::vector<Case> cases;
    // These two packets are both cut below and patched field by field; the offsets given for the
    // patches hold for this sample in these layouts.
    const std::string tree = itemPacket(4, 1, std::vector<Item>{monitor308(sample())});
    const std::string list = itemPacket(4, 1, std::vector<Item>{monitor309(sample())});
    const std::vector<Case> full = {
        {"308", 308, tree},
        {"307", 307, itemPacket(4, 1, std::vector<Item>{monitor308(sample(), 307)})},
        {"308 freed", 308, itemPacket(4, 1, std::vector<Item>{monitor308(freed())})},
        {"308 no tree", 308, itemPacket(4, 1, std::vector<Item>{monitor308(treeless())})},
        {"308 two", 308, itemPacket(4, 2, std::vector<Item>{monitor308(special(false)), monitor308(sample())})},
        {"309", 309, list},
        // The engine's freed record is two bytes longer than the fields read.
        {"309 freed", 309, itemPacket(4, 1, std::vector<Item>{monitor309(freed())}), 2},
        {"309 special", 309, itemPacket(4, 1, std::vector<Item>{monitor309(special(true))})},
    };
    // Cuts start at byte 0 here, so the packet header is cut as well. The slack leaves out the
    // cuts that remove only unread bytes: with 2, the longest cut packet is three bytes short of
    // the whole one.
    for (const Case& f : full)
        for (size_t n = 0; n + f.slack < f.bytes.size(); ++n)
            cases.push_back({f.name + " cut at " + std::to_string(n), f.level, f.bytes.substr(0, n)});
    // Below 309: the item at 20, its tree word at 22, the root's record
    // behind the item's 46 bytes; links at +12 (parent), +16 (first child),
    // +20 (last child), +24 (previous), +28 (next), the value at +36.
    const size_t root = word(tree, 22), c1 = word(tree, root + 16), c2 = word(tree, c1 + 28);
    const size_t c1Data = word(tree, c1 + 36);
    auto link = [&](const char* name, size_t at, uint32_t to) {
        cases.push_back({name, 308, patched(tree, at, be32(to))});
    };
    link("tree offset past the end", 22, 0x7FFFFFF0);
    link("tree offset negative", 22, 0xFFFFFFF0);
    // Four bytes are left at this offset, too few for a context, so checking only where it starts
    // would not be enough. The same idea is behind the parent id two bytes and the value one byte
    // before the end.
    link("context offset past the end", 26, uint32_t(tree.size()) - 4);
    link("text offset past the end", 34, uint32_t(tree.size()) + 2);
    // In these five packets each link stays inside the packet, so range checks cannot catch them.
    // A reader that just follows the links would run in a circle or reach a node twice; it must
    // end in the buffer error instead.
    link("root its own first child", root + 16, uint32_t(root));
    link("root its own next sibling", root + 28, uint32_t(root));
    link("a child whose sibling is its predecessor", c2 + 28, uint32_t(c1));
    link("a child whose first child is the root", c1 + 16, uint32_t(root));
    link("two parents of one child", c2 + 16, uint32_t(c1));
    link("child offset past the end", root + 16, 0x7FFFFFFF);
    link("sibling offset past the end", c1 + 28, uint32_t(tree.size()));
    link("parent id offset past the end", c1 + 12, uint32_t(tree.size()) - 2);
    link("value offset past the end", c1 + 36, uint32_t(tree.size()) - 1);
    link("value name offset past the end", c1Data + 4, uint32_t(tree.size()));
    cases.push_back({"representation count huge", 308, patched(tree, c1Data + 18, be16(0x7FFF))});
    // The count is 16 bits wide, and 0xFFFF is -1 when read as signed. A loop up to -1 would run
    // zero times and accept the packet silently.
    cases.push_back({"representation count negative", 308, patched(tree, c1Data + 18, be16(0xFFFF))});
    // From 309: the nodes word at 36, the context word at 44, the labels'
    // count and block at 70 and 72, the records from 86 on: name at +24,
    // value at +28, representation count +42 and block +46, action count
    // +50 and block +52.
    const size_t first = word(list, 36), second = first + 62;
    auto at309 = [&](const char* name, size_t at, const std::string& bytes) {
        cases.push_back({name, 309, patched(list, at, bytes)});
    };
    at309("nodes offset past the end", 36, be32(uint32_t(list.size()) + 1));
    at309("nodes offset negative", 36, be32(0x80000000u));
    at309("view offset past the end", 44, be32(uint32_t(list.size()) - 8));
    at309("label count huge", 70, be16(0x7FFF));
    at309("label count negative", 70, be16(0x8000));
    at309("label block past the end", 72, be32(0x7FFFFFF0));
    at309("node name offset past the end", first + 24, be32(uint32_t(list.size())));
    at309("node value offset negative", second + 28, be32(0xFFFFFFF0));
    at309("representation count huge", second + 42, be16(0x7FFF));
    at309("representation block past the end", first + 46, be32(0x7FFFFFF0));
    at309("action count negative", second + 50, be16(0xFFFF));
    at309("action block past the end", second + 52, be32(uint32_t(list.size()) - 6));
    // With more than one item, offset words stand between the packet header and the items, and the
    // word at 24 is the second item's. The item count itself is at 16.
    std::string table = itemPacket(4, 2, std::vector<Item>{monitor309(freed()), monitor309(sample())});
    cases.push_back({"item offset past the end", 309, patched(table, 24, be32(0xFFFFFFF0))});
    // Next to the extreme value, 300 is a count that overflows nothing, so it has to be caught by
    // comparing with the bytes that are really there.
    for (uint32_t count : {0x7FFFFFFFu, 300u})
        cases.push_back({"item count " + std::to_string(count), 309, patched(table, 16, be32(count))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " of " + std::to_string(c.bytes.size()));
        setSession(c.level, 0);
        EXPECT_THROW(printed(c.bytes), StdException);
    }
}

std::string dumpOf(const std::string& log) {
    testing_support::TempDir dir("pktview_expression");
    dir.file("log.hex", log);
    // Level 0 is the state before any Version exchange, so the layout used in the dump can only
    // come from the log itself.
    setSession(0, 0);
    const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
    std::ostringstream out;
    dumpLog(fd, out);
    close(fd);
    return out.str();
}

// The dump takes the layout from the log's own Version exchange.
TEST(PktviewExpressionItems, DumpUsesTheNegotiatedLevel) {
    // The request offers 309 and the reply answers 307; the dump must follow the reply. The item
    // has to come last, as it is read with the level known at that point.
    const std::string log307 = timed(kRequest, versionRequest(309), 0) + timed(kReply, versionReply(0, 307), 1) +
                               timed(kChange, itemPacket(4, 1, std::vector<Item>{monitor308(sample(), 307)}), 2);
    EXPECT_NE(dumpOf(log307).find(sample308(false)), std::string::npos) << dumpOf(log307);
    const std::string log309 = timed(kRequest, versionRequest(309), 0) + timed(kReply, versionReply(0, 309), 1) +
                               timed(kChange, itemPacket(4, 1, std::vector<Item>{monitor309(sample())}), 2);
    EXPECT_NE(dumpOf(log309).find(sample309()), std::string::npos) << dumpOf(log309);
}

TEST(PktviewExpressionItemsDeathTest, DumpOfACyclicTreeEndsAsInternalError) {
    const std::string tree = itemPacket(4, 1, std::vector<Item>{monitor308(sample())});
    const size_t root = word(tree, 22), c1 = word(tree, root + 16);
    // The first child gets the root as its own first child. The cyclic tree sits in a log that is
    // otherwise in order, so the failure comes from the item and not from the log.
    const std::string cyclic = patched(tree, c1 + 16, be32(uint32_t(root)));
    const std::string log = timed(kRequest, versionRequest(308), 0) + timed(kReply, versionReply(0, 308), 1) +
                            timed(kChange, cyclic, 2);
    // The dump ends the process where printed() would throw, so it runs in a child process, and
    // both the exit code and the error text are checked.
    EXPECT_EXIT(dumpOf(log), ::testing::ExitedWithCode(kExitFailed), "INTERNAL ERROR.*Bad DPLX buffer.*TEST FAILED");
    const std::string list = itemPacket(4, 1, std::vector<Item>{monitor309(sample())});
    // One byte missing at the end is the smallest possible damage, and it must end the dump in the
    // same way as the cycle does.
    const std::string cut = timed(kRequest, versionRequest(309), 0) + timed(kReply, versionReply(0, 309), 1) +
                            timed(kChange, list.substr(0, list.size() - 1), 2);
    EXPECT_EXIT(dumpOf(cut), ::testing::ExitedWithCode(kExitFailed), "INTERNAL ERROR.*Bad DPLX buffer.*TEST FAILED");
}

}  // namespace
