// The engine service wrappers over a scripted engine table: the codes each
// wrapper takes as success, its failure lines, the substitute type entry,
// the top-of-stack test and the trace-line format.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/services/tests/scripted_fixture.h"

namespace {

using scripted::script;

// Tests the service wrappers by scripting the engine's side of each call and then checking the
// value returned, the InvalidOp code raised, the number of engine calls and the captured trace
// lines. The fixture installs a filled table before each test. A test that needs a clean or
// altered table takes a new one from scripted::table(), empties slots if it wants to, and passes
// it to InitializeServiceFunctions, which copies it. Codes and outputs are set after table(),
// because that call resets the script. This context is a made-up address that the scripted
// callbacks never dereference.
CONTEXT_INFO* const kContext = reinterpret_cast<CONTEXT_INFO*>(0x1000);

class SvcTest : public ScriptedServicesTest {};

// Uses no fixture, since that would install a filled table. With slot 32 empty the trace switch
// reads as 0, so the wrappers have to raise without any line being written.
TEST(SvcBeforeInitialisation, EveryWrapperRaisesWithoutATraceLine) {
    DBG2_SERVICE_FUNCTIONS none{};
    SVC::InitializeServiceFunctions(&none);
    EXPECT_EQ(0, SVC::_traceEnabled);
    CALLSTACK_ITEM2 item{};
    // The type index has a non-null table because one with a null table is answered without asking
    // the engine. The class search raises here too, although it turns a non-zero code into null,
    // and the top-of-stack call raises for its missing entry callback.
    const std::function<void()> calls[] = {
        [] { SVC::ExprGetTypeEntry(kContext, _TYPE_INDEX(reinterpret_cast<RDR_Debug_Type_Table*>(8), 1)); },
        [] { SVC::ExprQueryRegisterId(kContext, reinterpret_cast<const UBYTE1*>("r1")); },
        [] { SVC::Expr2MapSection(kContext, 1); },
        [] { SVC::Expr2ReadMemory(kContext, EE_ADDR{}, 4, nullptr); },
        [] { SVC::ExprGetContextLocationType(kContext); },
        [&] { SVC::Expr2GetTopStackEntry(kContext, &item); },
        [] { SVC::ExprSearchForClass(kContext, _TYPE_INDEX()); },
    };
    for (const auto& call : calls) {
        // Stays 0 when nothing is thrown, so a wrapper that returns normally fails the check
        // below.
        int code = 0;
        try {
            call();
        } catch (const InvalidOp& e) {
            code = e.code();
        }
        EXPECT_EQ(InvalidOp::RTRC_IntfRoutineFailed, code);
    }
    EXPECT_EQ(0, SVC::pTrace("nothing %d", 1));
}

// One row of the table below. The slot picks both the code to script and the wrapper to call, so
// it must have a case in the switch. In the failure line, # stands for the source line number,
// which the comparison skips.
struct CodeCase {
    const char* wrapper;
    unsigned slot;
    unsigned short rc;
    bool succeeds;
    const char* failureLine;  // the failure line's tail, or null
};

// The wrappers with a plain success code: each code given, and whether it
// raises with which line.
TEST_F(SvcTest, CodesTakenAsSuccessPerWrapper) {
    // The rows include codes on both sides of each wrapper's rule. A register read accepts 0, 10
    // and 12 but not the 11 between them; the symbol search and the within-context test accept 8,
    // while the block symbol does not. Code 0xffff shows that codes are printed unsigned, as
    // 65535.
    const CodeCase cases[] = {
        {"register id", 2, 0, true, nullptr},
        {"register id", 2, 9, false, " SVC::ExprQueryRegisterId(#): Failed, rc = 9.  Register = r3"},
        {"register info", 3, 0, true, nullptr},
        {"register info", 3, 2, false, " SVC::ExprQueryRegisterInfo(#): Failed - rc = 2.  Register id = 5"},
        {"register value", 4, 0, true, nullptr},
        {"register value", 4, 10, true, nullptr},
        {"register value", 4, 12, true, nullptr},
        {"register value", 4, 11, false, " SVC::ExprGetRegisterValue(#): Failed - rc = 11.  Register id = 5"},
        {"register value", 4, 0xffff, false, " SVC::ExprGetRegisterValue(#): Failed - rc = 65535.  Register id = 5"},
        {"set register", 5, 0, true, nullptr},
        {"set register", 5, 2, false, " SVC::ExprSetRegisterValue(#): Failed - rc = 2.  Register id = 5"},
        {"map section", 6, 0, true, nullptr},
        {"map section", 6, 2, false, " SVC::Expr2MapSection(#): Failed - rc = 2.  Section ID = 3"},
        {"write", 10, 0, true, nullptr},
        {"write", 10, 6, false,
         " SVC::Expr2WriteMemory(#): Failed - rc = 6.  Address = 0x00001234, Bytecount = 8.  Written = 2"},
        {"location type", 11, 0, true, nullptr},
        {"location type", 11, 2, false, " SVC::ExprGetContextLocationType(#): Failed - rc = 2."},
        {"context type", 12, 2, false, " SVC::ExprGetContextType(#): Failed - rc = 2."},
        {"containing", 13, 0, true, nullptr},
        {"containing", 13, 2, false, " SVC::ExprGetContainingContextInfo(#): Failed - rc = 2."},
        {"stack items", 15, 2, false, " SVC::ExprGetNumCallStackItems(#): Failed - rc = 2."},
        {"stack entry", 16, 0, true, nullptr},
        {"stack entry", 16, 2, false, " SVC::Expr2GetCallStackEntry(#): Failed - rc = 2., Item = 7"},
        {"symbol", 17, 0, true, nullptr},
        {"symbol", 17, 8, true, nullptr},
        {"symbol", 17, 2, false,
         " SVC::ExprSearchForSymbolEntry(#): Failed - rc = 2., Symbol = \"var\".  Symbols to Search = 0x218"},
        {"block symbol", 19, 0, true, nullptr},
        {"block symbol", 19, 8, false, " SVC::ExprGetBlockSymbol(#): Failed - rc = 8"},
        {"within", 20, 0, true, nullptr},
        {"within", 20, 8, true, nullptr},
        {"within", 20, 2, false, " SVC::ExprSymbolEntryWithinContext(#): Failed - rc = 2"},
        {"thread static", 30, 0, true, nullptr},
        {"thread static", 30, 2, false, " SVC::Expr2ComputeThreadStaticBase(#): Failed - rc = 2."},
        {"dwarf", 35, 0, true, nullptr},
        {"dwarf", 35, 15, false, " SVC::Expr2ComputeDWARFaddress(#): Failed - rc = 15."},
    };
    EE_ADDR at{};
    at.bits = 32;
    at.value32 = 0x1234;
    // Any distinct address will do: the callbacks never look inside the symbol, and the test only
    // compares the pointer.
    const SYMBOL_ENTRY* symbol = reinterpret_cast<const SYMBOL_ENTRY*>(&at);
    for (const CodeCase& c : cases) {
        // A new table for each row clears codes, counts and lines, so the checks at the end see
        // this row's call alone. It has to come before the code is scripted, or the reset would
        // wipe it.
        SVC::InitializeServiceFunctions(&scripted::table());
        script().rc[c.slot] = c.rc;
        // Seen in both write rows: as the returned count when the code is 0, and as "Written = 2"
        // in the failure line.
        script().bytesDone = 2;
        CONTEXT_INFO* up = nullptr;
        CALLSTACK_ITEM2 item{};
        UBYTE2 kind = 0, size = 0;
        UBYTE1 buffer[8] = {};
        // Expectations inside the call are reached only if the wrapper returns. In failing rows
        // the exception skips them, and the code it carries is checked afterwards.
        const int code = raised([&] {
            switch (c.slot) {
            case 2: SVC::ExprQueryRegisterId(kContext, reinterpret_cast<const UBYTE1*>("r3")); break;
            case 3: SVC::ExprQueryRegisterInfo(kContext, 5, &kind, &size); break;
            // The wrapper hands back the accepted code itself, so the caller can tell 0, 10 and 12
            // apart.
            case 4: EXPECT_EQ(c.rc, SVC::ExprGetRegisterValue(kContext, 5, buffer)); break;
            case 5: SVC::ExprSetRegisterValue(kContext, 5, buffer); break;
            case 6: SVC::Expr2MapSection(kContext, 3); break;
            // Eight bytes are asked for and two written under code 0: no exception, so the caller
            // learns of the short write from the return value alone.
            case 10: EXPECT_EQ(2u, SVC::Expr2WriteMemory(kContext, at, 8, buffer)); break;
            case 11: SVC::ExprGetContextLocationType(kContext); break;
            case 12: SVC::ExprGetContextType(kContext); break;
            case 13: SVC::ExprGetContainingContextInfo(kContext, up); break;
            case 15: SVC::ExprGetNumCallStackItems(kContext); break;
            case 16: SVC::Expr2GetCallStackEntry(kContext, 7, &item); break;
            case 17:
                // The callback hands out this symbol for code 8 as well, so the null expected
                // there shows that the wrapper drops the output when nothing was found.
                script().symbol = symbol;
                EXPECT_EQ(c.rc == 8 ? nullptr : symbol,
                          SVC::ExprSearchForSymbolEntry(kContext, reinterpret_cast<const UBYTE1*>("var"), 1, 0x218));
                break;
            case 19: SVC::ExprGetBlockSymbol(kContext); break;
            // Code 0 means inside and gives 1; code 8 means outside and gives 0.
            case 20: EXPECT_EQ(c.rc == 0 ? 1 : 0, SVC::ExprSymbolEntryWithinContext(*symbol, kContext)); break;
            case 30: SVC::Expr2ComputeThreadStaticBase(kContext); break;
            case 35: SVC::Expr2ComputeDWARFaddress(kContext, buffer, 2, at); break;
            // Catches a row whose slot has no case, which would otherwise call nothing.
            default: FAIL();
            }
        });
        SCOPED_TRACE(std::string(c.wrapper) + " rc " + std::to_string(c.rc));
        EXPECT_EQ(1u, script().calls[c.slot]);
        EXPECT_EQ(c.succeeds ? 0 : int(InvalidOp::RTRC_IntfRoutineFailed), code);
        const std::string all = scripted::joined();
        if (c.failureLine != nullptr) {
            std::string line = c.failureLine;
            // Splits the expected text around the line number. For the map-section row the head is
            // "DARAZUR2:  SVC::Expr2MapSection(" and the tail is "): Failed - rc = 2.  Section ID
            // = 3", so moving code in the source does not break the test.
            const size_t hash = line.find('#');
            const std::string head = "DARAZUR2: " + line.substr(0, hash);
            const std::string tail = line.substr(hash + 1);
            bool found = false;
            // A line matches when it starts with the head and ends with the tail. The size check
            // comes before the subtraction, which would wrap around for a line shorter than the
            // tail.
            for (const std::string& l : script().lines)
                if (l.compare(0, head.size(), head) == 0 && l.size() >= tail.size() &&
                    l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                    found = true;
            EXPECT_TRUE(found) << all;
            // The exception writes a line of its own when it is constructed, in addition to the
            // wrapper's failure line.
            EXPECT_NE(std::string::npos, all.find("InvalidOp RTRC_IntfRoutineFailed(7) at SVC::")) << all;
        } else {
            EXPECT_EQ(std::string::npos, all.find("Failed")) << all;
        }
    }
}

// A short read with bytes read is a success; with none it raises after
// its own line.
TEST_F(SvcTest, ShortReads) {
    EE_ADDR at{};
    at.bits = 64;
    // The low 32 bits are all zero, so an address cut to 32 bits would arrive as 0 and be noticed.
    at.value64 = 0x100000000ull;
    unsigned char buffer[8];
    // The memory map is empty, so the read callback answers exactly this code and byte count.
    script().rc[9] = 6;
    script().bytesDone = 4;
    EXPECT_EQ(4u, SVC::Expr2ReadMemory(kContext, at, 8, buffer));
    EXPECT_EQ(0x100000000ull, script().lastAddress.value64);
    EXPECT_NE(std::string::npos,
              scripted::joined().find("SVC::Expr2ReadMemory(")) << scripted::joined();
    // A short read is traced even though it succeeds, with the requested count of 8 and not the 4
    // bytes received.
    EXPECT_NE(std::string::npos,
              scripted::joined().find("): Read 8 bytes from location 0x0000000100000000; rc = 6"))
        << scripted::joined();
    // Dropping the earlier lines ensures that the searches below can only match the next call.
    script().lines.clear();
    script().bytesDone = 0;
    EXPECT_EQ(int(InvalidOp::RTRC_IntfRoutineFailed), raised([&] { SVC::Expr2ReadMemory(kContext, at, 8, buffer); }));
    // With code 6 and no bytes the line carries a different function name, Expr2ReadMemory2, and
    // an error name in place of the code.
    EXPECT_NE(std::string::npos,
              scripted::joined().find(" SVC::Expr2ReadMemory2(")) << scripted::joined();
    EXPECT_NE(std::string::npos,
              scripted::joined().find("): Failed ERROR_InvalidNumBytes.  Address = 0x0000000100000000, Bytecount = 8"))
        << scripted::joined();
    script().lines.clear();
    // Code 2 with no bytes read gets the plain failure text, which shows the code.
    script().rc[9] = 2;
    EXPECT_EQ(int(InvalidOp::RTRC_IntfRoutineFailed), raised([&] { SVC::Expr2ReadMemory(kContext, at, 8, buffer); }));
    EXPECT_NE(std::string::npos,
              scripted::joined().find("): Failed - rc = 2.  Address = 0x0000000100000000, Bytecount = 8"))
        << scripted::joined();
    script().rc[9] = 0;
    script().bytesDone = 8;
    EXPECT_EQ(8u, SVC::Expr2ReadMemory(kContext, at, 8, buffer));
}

// Register ids keep every bit of a pointer-wide id.
TEST_F(SvcTest, RegisterIdsArePointerWide) {
    // On a 64-bit build this is 0xffffffffffffffef. An id squeezed through 32 bits anywhere on the
    // way would lose its upper half and fail the comparisons.
    const std::uintptr_t id = static_cast<std::uintptr_t>(~std::uintptr_t(0) - 0x10);
    script().registerId = id;
    EXPECT_EQ(id, SVC::ExprQueryRegisterId(kContext, reinterpret_cast<const UBYTE1*>("f1")));
    UBYTE1 buffer[8];
    SVC::ExprGetRegisterValue(kContext, id, buffer);
    EXPECT_EQ(id, script().lastRegisterId);
    UBYTE2 kind = 0, size = 0;
    SVC::ExprQueryRegisterInfo(kContext, id, &kind, &size);
    EXPECT_EQ(id, script().lastRegisterId);
    // Kind 1 and size 32 are the defaults of a fresh script, so they show that both outputs are
    // passed through.
    EXPECT_EQ(1, kind);
    EXPECT_EQ(32, size);
}

// The steps build on each other, because answers are cached by table and code for the rest of the
// test. Each new situation therefore needs an index not used before: 7 for a real entry, 9 for
// code 4, 10 for a missing entry and 11 for the empty slot.
TEST_F(SvcTest, TypeEntriesComeFromTheCacheOrTheEngineOrTheSubstitute) {
    // A primitive index: null, the engine not asked.
    EXPECT_EQ(nullptr, SVC::ExprGetTypeEntry(kContext, _TYPE_INDEX(nullptr, 132)));
    EXPECT_EQ(0u, script().calls[1]);

    RDR_Debug_Type_Table* const table = reinterpret_cast<RDR_Debug_Type_Table*>(0x5000);
    TYPE_ENTRY real{};
    // A kind other than the substitute's, so that the two entries cannot be confused.
    real.NodeType = TE_POINTER;
    script().typeEntry = &real;
    const _TYPE_INDEX known(table, 7);
    EXPECT_EQ(&real, SVC::ExprGetTypeEntry(kContext, known));
    EXPECT_EQ(&real, SVC::ExprGetTypeEntry(kContext, known));
    // Two lookups but one engine call: the second came from the cache.
    EXPECT_EQ(1u, script().calls[1]);
    // The index crossed by pointer, whole.
    EXPECT_EQ(table, script().lastTypeValue.table);
    EXPECT_EQ(7u, script().lastTypeValue.code);

    // Code 4: the substitute, asked once, cached under the index.
    script().rc[1] = 4;
    const _TYPE_INDEX missing(table, 9);
    // The script still hands out the real entry along with code 4, so getting another one shows
    // that the wrapper ignores the output for this code.
    const TYPE_ENTRY* substitute = SVC::ExprGetTypeEntry(kContext, missing);
    ASSERT_NE(nullptr, substitute);
    EXPECT_EQ(TE_USERDEF, static_cast<int>(substitute->NodeType));
    // A null table marks a primitive index; code 151 is the void that the substitute is defined
    // over.
    EXPECT_EQ(nullptr, substitute->userdef.type.table);
    EXPECT_EQ(151u, substitute->userdef.type.code);
    EXPECT_STREQ("", substitute->userdef.name);
    EXPECT_EQ(substitute, SVC::ExprGetTypeEntry(kContext, missing));
    // One call for index 7 and one for index 9; the repeated lookups added none.
    EXPECT_EQ(2u, script().calls[1]);
    // Code 0 with no entry: the substitute as well.
    script().rc[1] = 0;
    script().typeEntry = nullptr;
    // The same pointer as before, so the substitute is one shared entry and not built for each
    // index.
    EXPECT_EQ(substitute, SVC::ExprGetTypeEntry(kContext, _TYPE_INDEX(table, 10)));
    // Falling back to the substitute is not reported as a failure.
    EXPECT_EQ(std::string::npos, scripted::joined().find("Failed")) << scripted::joined();
    // An empty slot raises once the cache has no answer.
    DBG2_SERVICE_FUNCTIONS& t = scripted::table();
    // The slot is emptied before the table is installed, because the service layer works on its
    // own copy.
    t.entry[1] = nullptr;
    SVC::InitializeServiceFunctions(&t);
    // Still answered with slot 1 empty, so the cache is consulted before the slot is checked and
    // outlives a change of table.
    EXPECT_EQ(substitute, SVC::ExprGetTypeEntry(kContext, missing));
    EXPECT_EQ(int(InvalidOp::RTRC_IntfRoutineFailed),
              raised([&] { SVC::ExprGetTypeEntry(kContext, _TYPE_INDEX(table, 11)); }));
}

TEST_F(SvcTest, ClassSearchGivesNullForAnyCode) {
    CONTEXT_INFO* const found = reinterpret_cast<CONTEXT_INFO*>(0x2000);
    script().classContext = found;
    RDR_Debug_Type_Table* const table = reinterpret_cast<RDR_Debug_Type_Table*>(0x6000);
    EXPECT_EQ(found, SVC::ExprSearchForClass(kContext, _TYPE_INDEX(table, 3)));
    EXPECT_EQ(table, script().lastTypeValue.table);
    // The class context stays scripted throughout, so the null results come from the code and not
    // from a missing output.
    for (unsigned short rc : {2, 8, 1}) {
        script().rc[18] = rc;
        EXPECT_EQ(nullptr, SVC::ExprSearchForClass(kContext, _TYPE_INDEX(table, 3)));
    }
    // A failed search raises nothing; the trace line with the code is the only sign of it.
    EXPECT_NE(std::string::npos, scripted::joined().find(" SVC::ExprSearchForClass(")) << scripted::joined();
    EXPECT_NE(std::string::npos, scripted::joined().find("): rc = 8")) << scripted::joined();
}

TEST_F(SvcTest, TopOfStack) {
    script().item.context = kContext;
    script().item.first.bits = 32;
    script().item.first.value32 = 0x7ff0;
    CALLSTACK_ITEM2 item{};
    // No test function: assumed the top.
    DBG2_SERVICE_FUNCTIONS& t = scripted::table();
    // Set again because table() has just reset the script.
    script().item.context = kContext;
    script().item.first.bits = 32;
    script().item.first.value32 = 0x7ff0;
    t.entry[37] = nullptr;
    SVC::InitializeServiceFunctions(&t);
    EXPECT_EQ(1, SVC::Expr2GetTopStackEntry(kContext, &item));
    // The field starts at 0xffff, so 0 can only come from the call.
    EXPECT_EQ(0, script().lastIndex);
    EXPECT_EQ(0x7ff0u, item.first.value32);
    EXPECT_NE(std::string::npos, scripted::joined().find("No test function - assuming isTOS = 1"));
    // The engine's answer.
    SVC::InitializeServiceFunctions(&scripted::table());
    // Needed once more after another fresh table; the checks further down rely on this value.
    script().item.first.value32 = 0x7ff0;
    script().topFlag = 1;
    EXPECT_EQ(1, SVC::Expr2GetTopStackEntry(kContext, &item));
    EXPECT_NE(std::string::npos, scripted::joined().find("rc = 0; isTOS = 1"));
    script().topFlag = 0;
    EXPECT_EQ(0, SVC::Expr2GetTopStackEntry(kContext, &item));
    // A failing test function: not the top, no exception.
    script().rc[37] = 2;
    // The flag says top of stack while the code says failure; the expected 0 shows that the flag
    // counts only when the code is 0.
    script().topFlag = 1;
    // Cleared so that the address checked below must come from this call: the entry is delivered
    // even when the top-of-stack test fails.
    item = CALLSTACK_ITEM2{};
    EXPECT_EQ(0, SVC::Expr2GetTopStackEntry(kContext, &item));
    EXPECT_EQ(0x7ff0u, item.first.value32);
    EXPECT_NE(std::string::npos, scripted::joined().find("rc = 2; isTOS = 0"));
    // A failing entry 0 raises.
    script().rc[16] = 2;
    // Without entry 0 there is nothing to return, so this failure raises, unlike that of the test
    // function.
    EXPECT_EQ(int(InvalidOp::RTRC_IntfRoutineFailed), raised([&] { SVC::Expr2GetTopStackEntry(kContext, &item); }));
}

TEST_F(SvcTest, TraceLineFormat) {
    struct Case {
        unsigned indent;
        const char* function;
        const char* line;
    };
    // Indentation is at least one blank: 0 and 1 give the same line, and 4 gives four blanks after
    // the separator that follows the component. The function text is cut at its first parenthesis,
    // where the line number is put in; a name without one is used whole.
    const Case cases[] = {
        {0, "int f(int)", "DARAZUR2:  int f(12): x=5"},
        {1, "int f(int)", "DARAZUR2:  int f(12): x=5"},
        {4, "int f(int)", "DARAZUR2:     int f(12): x=5"},
        {0, "plain", "DARAZUR2:  plain(12): x=5"},
    };
    for (const Case& c : cases) {
        script().lines.clear();
        SVC::_traceIndent = c.indent;
        const int n = SVC::fTrace(c.function, 12, "x=%d", 5);
        ASSERT_EQ(1u, script().lines.size());
        EXPECT_EQ(c.line, script().lines[0]);
        // The 10 is the length of "DARAZUR2: ", which the scripted trace callback adds. The result
        // counts the rest, indentation included: " int f(12): x=5" gives 15.
        EXPECT_EQ(static_cast<int>(script().lines[0].size() - 10), n);
    }
    script().lines.clear();
    SVC::_traceIndent = 3;
    SVC::pTrace("a %s", "b");
    va_list none{};
    (void)none;
    EXPECT_EQ("DARAZUR2:    a b", script().lines[0]);
    // Debuggee text is an argument, never a format; a long line is cut at
    // the buffer.
    SVC::_traceIndent = 0;
    script().lines.clear();
    // Percent signs would be read as conversions if this text were ever used as the format.
    const std::string huge(20000, '%');
    SVC::pTrace("%s", huge.c_str());
    ASSERT_EQ(1u, script().lines.size());
    // At most 8191 characters are passed on, the leading blank included; the other 10 are the
    // component prefix.
    EXPECT_EQ(8191u + 10u, script().lines[0].size());
    // Tracing off: nothing.
    SVC::_traceEnabled = 0;
    script().lines.clear();
    // The switch was cleared directly and the table is still filled, so a line sent by mistake
    // would be captured and fail the next check.
    EXPECT_EQ(0, SVC::fTrace("f", 1, "x"));
    EXPECT_TRUE(script().lines.empty());
}

TEST_F(SvcTest, VTracePrefixes) {
    struct Case {
        const char* p1;
        const char* p2;
        const char* line;
    };
    // Prefixes that are present are joined by a blank and closed with a colon; when both are null
    // the colon goes too.
    const Case cases[] = {
        {"A", "B", "DARAZUR2:  A B: t"},
        {"A", nullptr, "DARAZUR2:  A: t"},
        {nullptr, "B", "DARAZUR2:  B: t"},
        {nullptr, nullptr, "DARAZUR2:  t"},
    };
    for (const Case& c : cases) {
        script().lines.clear();
        SVC::_traceIndent = 0;
        // vTrace takes a va_list, which only a function with variable arguments can make, hence
        // this small wrapper.
        const auto call = [&](const char* format, ...) {
            va_list args;
            va_start(args, format);
            SVC::vTrace(c.p1, c.p2, format, args);
            va_end(args);
        };
        call("%s", "t");
        ASSERT_EQ(1u, script().lines.size());
        EXPECT_EQ(c.line, script().lines[0]);
    }
}

TEST_F(SvcTest, InvalidOpNames) {
    struct Case {
        int code;
        const char* name;
    };
    // Codes 0 and 20 check that a number without a name prints as "Unknown" while the number
    // itself is kept.
    const Case cases[] = {{15, "RTRC_AssertFail"}, {19, "RTRC_FIXME"}, {0, "Unknown"}, {20, "Unknown"},
                          {7, "RTRC_IntfRoutineFailed"}};
    for (const Case& c : cases) {
        script().lines.clear();
        // Constructing the exception is enough to write the line; nothing has to be thrown.
        InvalidOp op(static_cast<InvalidOp::InvalidOperation>(c.code), "Where::it", 42, "detail");
        ASSERT_EQ(1u, script().lines.size());
        EXPECT_EQ(std::string("DARAZUR2:  InvalidOp ") + c.name + "(" + std::to_string(c.code) +
                      ") at Where::it(42)  detail",
                  script().lines[0]);
    }
    script().lines.clear();
    // Without a place the "at" part is left out together with its line number, and the two blanks
    // before the detail remain although there is none.
    InvalidOp bare(InvalidOp::RTRC_Other, nullptr, 0);
    EXPECT_EQ("DARAZUR2:  InvalidOp RTRC_Other(14)  ", script().lines.at(0));
    InvalidOp copy = bare;
    EXPECT_EQ(InvalidOp::RTRC_Other, copy.code());
    // A null text is stored as an empty string, so readers of the field need no null check.
    ParseError error(ParseError::t_noSymbol, nullptr);
    EXPECT_STREQ("", error.text);
}

TEST_F(SvcTest, AddressTexts) {
    // The longest text is "0x" and 16 digits, 19 bytes with the terminator, which fits the 24 that
    // formatAddress asks for.
    char buffer[24];
    EE_ADDR a{};
    a.bits = 32;
    a.value32 = 0x12;
    EXPECT_STREQ("0x00000012", SVC::formatAddress(a, buffer));
    // Cleared so that nothing of the 32-bit value is left in the 64-bit one.
    a = EE_ADDR{};
    a.bits = 64;
    a.value64 = 0x100000000ull;
    EXPECT_STREQ("0x0000000100000000", SVC::formatAddress(a, buffer));
    // The value is still set, so the empty text results from the width alone.
    a.bits = 16;
    EXPECT_STREQ("", SVC::formatAddress(a, buffer));
}

}  // namespace
