// The type dump over hand-made units with the reader's own type tables:
// the record of every node kind, the type-name texts and their ring, the
// types a unit's symbols reach, missing types and the statistics.
#include "tools/symlist/type_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "symbols/tests/type_table_fixtures.h"
#include "tools/symlist/dump_format.h"
#include "tools/symlist/error_list.h"

using namespace type_fixtures;

namespace {

// A record the test owns, added to a real table.
class PlainType : public RDR_Debug_Type {
public:
    // Keeps its own copy of the entry, so a test may build entries in local variables and reuse
    // them. List items an entry points to are not held here and must live until the printing is
    // done.
    explicit PlainType(const TYPE_ENTRY& e) : e_(e) {}
    const TYPE_ENTRY* type_entry() const override { return &e_; }

private:
    TYPE_ENTRY e_;
};

// Each test starts with a fresh module holding one unit, fills that unit's type table by hand and
// compares what the dump prints to stdout. The constructor binds unit to a reader made by m, so m
// has to be declared ahead of unit.
class TypeDump : public ::testing::Test {
protected:
    TypeDump() : unit(m.unit("unit.c")) { m.reader->gapsPossible = 0; }

    // Makes an index into this unit's table whether or not a type with that number has been added,
    // which is how the tests refer to missing types.
    _TYPE_INDEX own(unsigned int n) const { return _TYPE_INDEX(&unit.table, n); }
    void add(unsigned int n, const TYPE_ENTRY& e) { add(unit, n, e); }
    void add(TypesUnitReader& u, unsigned int n, const TYPE_ENTRY& e) {
        // types_ owns the record and the table gets its plain pointer. The heap object stays where
        // it is when the deque grows, so pointers handed out earlier remain valid.
        types_.emplace_back(new PlainType(e));
        u.table.add_type(types_.back().get(), n);
    }
    // What one record prints.
    std::string record(unsigned int n, int indent = 19) {
        // The indent is the column of continuation lines. It is 19 for numbers of up to three
        // digits: 8 for the number with its blanks and bracket, and 11 for the kind with its
        // colon. A fourth and a fifth digit add one column each.
        testing::internal::CaptureStdout();
        const int printed = symlist::printTypeRecord(unit, n, indent);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // The mark in front makes a comparison with the expected text fail when the printer
        // reports no record.
        return printed == 1 ? out : "(missing) " + out;
    }
    std::string dump(int number, const TypesUnitReader& u) {
        testing::internal::CaptureStdout();
        symlist::dumpTypes(number, u);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // A top-level static is the plainest way to make a type reachable: the dump starts from the
    // types of the unit's symbols, not from the table.
    IRDR_Symbol_Static* addStatic(const char* name, const _TYPE_INDEX& type) {
        IRDR_Symbol_Static* s = unit.named<IRDR_Symbol_Static>(name);
        s->entry().body.staticVariable.type = type;
        unit.addTopLevel(*s);
        return s;
    }

    TypesModule m;
    TypesUnitReader& unit;

private:
    std::deque<std::unique_ptr<PlainType>> types_;
};

// A format with one %s for the unit number, handed over as ready text. Unit 3 has to appear as
// "003", so the tests spell out the zero padding themselves.
const char* const kHeader = "\n\n   DSECT: TYPES (%s)\n   "
                            "----------------------------------------------------------------------------\n\n";

std::string header(const char* number) {
    char text[256];
    std::snprintf(text, sizeof text, kHeader, number);
    return text;
}

TEST_F(TypeDump, PrimitiveNamesAndPointersToThem) {
    const struct {
        unsigned int code;
        const char* text;
    } cases[] = {
        {128, "SBYTE1"}, {129, "SBYTE2"}, {130, "SBYTE4"}, {132, "UBYTE1"}, {133, "UBYTE2"}, {134, "UBYTE4"},
        {136, "REAL32"}, {137, "REAL64"}, {138, "REAL80"}, {140, "COMPLEX64"}, {141, "COMPLEX128"},
        {142, "COMPLEX160"}, {144, "BOOL8"}, {145, "BOOL16"}, {146, "BOOL32"}, {148, "CHAR8"}, {149, "CHAR16"},
        {150, "CHAR32"}, {151, "VOID"}, {155, "SBYTE8"}, {156, "UBYTE8"}, {157, "BOOL64"}, {158, "CRAY_PTR"},
        {0, "0"}, {130 | 32, "SBYTE4*"}, {151 | 32, "VOID*"}, {131, "????"}, {131 | 32, "????*"}, {7, "????"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, symlist::typeNameText(unit, _TYPE_INDEX(nullptr, c.code))) << c.code;
}

TEST_F(TypeDump, NumbersOfTheOwnTableAndOfOtherUnits) {
    add(7, TYPE_ENTRY(TE_AREA));
    TypesUnitReader& second = m.unit("second.c");
    add(second, 5, TYPE_ENTRY(TE_AREA));
    TypesModule other;  // a table no unit of this module owns
    TypesUnitReader& stranger = other.unit("stranger.c");

    EXPECT_STREQ("7", symlist::typeNameText(unit, own(7)));
    EXPECT_STREQ("**(9)", symlist::typeNameText(unit, own(9))) << "absent from the own table";
    EXPECT_STREQ("5/CU 2", symlist::typeNameText(unit, _TYPE_INDEX(&second.table, 5)));
    // Type 3 was never added, yet it prints as a plain number with its unit: existence is checked
    // just for the table of the unit being printed.
    EXPECT_STREQ("3/CU 1", symlist::typeNameText(second, own(3))) << "other tables are not looked into";
    EXPECT_STREQ("5", symlist::typeNameText(second, _TYPE_INDEX(&second.table, 5))) << "its own table";
    EXPECT_STREQ("**(5)", symlist::typeNameText(unit, _TYPE_INDEX(&stranger.table, 5)));
    // 0xFFFFFFFD is 2^32 - 3, which %d shows as -3.
    add(0xFFFFFFFDu, TYPE_ENTRY(TE_AREA));
    EXPECT_STREQ("-3", symlist::typeNameText(unit, own(0xFFFFFFFDu))) << "numbers print as %d";
}

// The returned pointers lead into five slots that are used in turn. A caller may therefore hold up
// to five results at once, for instance as arguments of one print call; a further call overwrites
// the oldest.
TEST_F(TypeDump, FiveResultsStayValidTogether) {
    const char* r[6];
    for (unsigned i = 0; i < 5; ++i) r[i] = symlist::typeNameText(unit, _TYPE_INDEX(nullptr, 128 + i));
    EXPECT_STREQ("SBYTE1", r[0]);
    EXPECT_STREQ("SBYTE2", r[1]);
    EXPECT_STREQ("SBYTE4", r[2]);
    EXPECT_STREQ("????", r[3]);
    EXPECT_STREQ("UBYTE1", r[4]);
    // The sixth takes the first slot; the other four are kept.
    r[5] = symlist::typeNameText(unit, _TYPE_INDEX(nullptr, 137));
    EXPECT_STREQ("REAL64", r[5]);
    EXPECT_STREQ("SBYTE2", r[1]);
    EXPECT_STREQ("SBYTE4", r[2]);
    EXPECT_STREQ("????", r[3]);
    EXPECT_STREQ("UBYTE1", r[4]);
}

TYPE_ENTRY entry(unsigned int kind) { return TYPE_ENTRY(kind); }

// Collects one entry for each variant, then adds and prints them one by one. Numbers run up from
// 100, which keeps them at three digits and the continuation lines at column 19. Fields a case
// does not set show what a fresh entry prints: zero numbers and the placeholder for a missing
// name.
TEST_F(TypeDump, RecordOfEveryNodeKind) {
    // Since 40 is present, own(40) prints "40", while 41 to 44 are absent and print in the form
    // "**(41)". Mixing both in one record shows which field landed in which place.
    add(40, entry(TE_AREA));  // a type the records below refer to
    unsigned int n = 100;
    struct Case {
        TYPE_ENTRY e;
        const char* text;
    };
    std::deque<Case> cases;
    // Applies the given lambda to a fresh entry of the kind and queues a copy with the expected
    // text. The generic parameter lets each case pass its own lambda type.
    auto with = [&](unsigned int kind, auto fill, const char* text) {
        TYPE_ENTRY e(kind);
        fill(e);
        cases.push_back(Case{e, text});
    };
    with(TE_AREA, [](TYPE_ENTRY& e) { e.area.size = 12; }, "Area     : Size:12\n");
    with(TE_ARRAY, [&](TYPE_ENTRY& e) {
        e.array.flags = 3;
        e.array.bytes = 4000000000u;
        e.array.type = own(40);
        e.array.name = "grid";
    }, "Array    : ColMjr Packed Bytes:4000000000 Bounds:0 Type:40\n                   Name:grid\n");
    with(TE_ARRAY, [&](TYPE_ENTRY& e) { e.array.bounds = _TYPE_INDEX(nullptr, 130); e.array.type = own(41); },
         "Array    : RowMjr Unpacked Bytes:0 Bounds:SBYTE4 Type:**(41)\n                   Name:<NoName>\n");
    with(TE_BASECLASS, [&](TYPE_ENTRY& e) {
        e.baseclass.prot = 1;
        e.baseclass.type = own(40);
        e.baseclass.offset = TN_NUMBER{8, 1};
    }, "BaseClass: Prot:protected Type:40 Not-virtual Offset: 8\n");
    with(TE_BASECLASS, [&](TYPE_ENTRY& e) {
        e.baseclass.flags = TNbaseclass::kVirtual | TNbaseclass::kOffsetExpression;
        e.baseclass.prot = 2;
        e.baseclass.type = own(40);
    }, "BaseClass: Prot:public Type:40 Is-virtual Offset: Dwarf offset string\n");
    with(TE_BITSTRING, [](TYPE_ENTRY& e) {
        e.bitstring.flags = 31;
        e.bitstring.offset = 5;
        e.bitstring.numBits = TN_NUMBER{11, 1};
    }, "BitString: Varying Signed Word-Align Displ-as-Value Desc-prov\n                   Offset:5 NumBits:11\n");
    with(TE_BITSTRING, [](TYPE_ENTRY& e) { e.bitstring.numBits = TN_NUMBER{3, 2}; },
         "BitString: Fixed Unsigned Byte-Align Displ-as-0/1-Str No-Desc-Req\n                   Offset:0 NumBits:????\n");
    with(TE_CLASS, [&](TYPE_ENTRY& e) {
        e.classType.flags = TNclass::kStruct | TNclass::kDTS | TNclass::kNoPassByValue;
        e.classType.bytes = 24;
        e.classType.items = 3;
        e.classType.itemList = own(40);
        e.classType.mangledName = "N1S";
        e.classType.name = "S";
        e.classType.somName = "som";
    }, "Class    : ItemList:40 Bytes:24 Items:3 Struct DTS No-Pass-By-Value\n"
       "                   Mangled Name: N1S\n                   Name: S\n                   SomName: som\n");
    with(TE_CLASS, [](TYPE_ENTRY& e) { e.classType.bytes = 4; },
         "Class    : ItemList:0 Bytes:4 Items:0 Class Not-DTS Pass-By-Value\n"
         "                   Mangled Name: <NoName>\n                   Name: <NoName>\n");
    with(TE_CLASSDEF, [&](TYPE_ENTRY& e) {
        e.classdef.prot = 0;
        e.classdef.type = own(40);
        e.classdef.defClass = own(42);
    }, "ClassDef : Prot:private Type:40 DefClass:**(42)\n");
    // 0x7F sets seven bits: the five words up to self-ptr, then BOB and "(Static)". Offset
    // FFFFFFFC hex in mode 0 is -4; the next case prints the same bits in mode 1 as 4294967292.
    with(TE_CLASSMEMBER, [&](TYPE_ENTRY& e) {
        e.classmember.flags = 0x7F;
        e.classmember.prot = 2;
        e.classmember.type = own(40);
        e.classmember.offset = TN_NUMBER{0xFFFFFFFCu, 0};
        e.classmember.name = "count";
        e.classmember.staticName = "_ZN1S5countE";
    }, "ClassMem : vtbl-ptr vbase-ptr const volatile self-ptr  BOB  Prot:public Type:40 Offset:-4(Static)\n"
       "                   Name:count\n                   Static Name:_ZN1S5countE\n");
    with(TE_CLASSMEMBER, [&](TYPE_ENTRY& e) {
        e.classmember.flags = TNclassmember::kBob;  // without the virtual-base bit: no mark
        e.classmember.prot = 9;
        e.classmember.type = _TYPE_INDEX(nullptr, 130 | 32);
        e.classmember.offset = TN_NUMBER{0xFFFFFFFCu, 1};
        e.classmember.name = "p";
    }, "ClassMem :  Prot:???? Type:SBYTE4* Offset:4294967292\n                   Name:p\n");
    // Three label kinds share one layout. The bit of value 1 selects 32 instead of 16, the bit of
    // value 2 Far instead of Near: 3 gives Far-32, 1 gives Near-32 and 0 gives Near-16.
    with(TE_CODELABEL, [](TYPE_ENTRY& e) { e.label.flags = 3; }, "Label    : Far-32\n");
    with(TE_LABEL, [](TYPE_ENTRY&) {}, "Label    : Near-16\n");
    with(TE_FORMATLABEL, [](TYPE_ENTRY& e) { e.label.flags = 1; }, "Label    : Near-32\n");
    with(TE_PROCEDURE, [&](TYPE_ENTRY& e) {
        e.procedure.flags = 15;
        e.procedure.args = 2;
        e.procedure.maxArgs = 65535;
        e.procedure.retType = own(40);
        e.procedure.typeList = own(43);
    }, "Function : Args(Pushed R->L, Caller Pops) Far-32 Args:2 MaxArgs:65535\n"
       "                   RetType:40 TypeList:**(43)\n");
    with(TE_ENTRY, [](TYPE_ENTRY& e) { e.procedure.retType = _TYPE_INDEX(nullptr, 151); },
         "Function : Args(Pushed L->R, Callee Pops) Near-16 Args:0 MaxArgs:0\n                   RetType:VOID TypeList:0\n");
    with(TE_FUNCTION, [](TYPE_ENTRY&) {},
         "Function : Args(Pushed L->R, Callee Pops) Near-16 Args:0 MaxArgs:0\n                   RetType:0 TypeList:0\n");
    // The limits are 64-bit values in two words. High FFFFFFFF and low FFFFFFFB hex in mode 0 make
    // -5. High 80000000 hex and low 0 make 2^63, which prints as a positive number because its
    // mode is 1.
    with(TE_ENUM, [&](TYPE_ENTRY& e) {
        e.enumType.type = _TYPE_INDEX(nullptr, 134);
        e.enumType.name = "colour";
        e.enumType.ndxList = own(40);
        e.enumType.minNdx = TN_NUMBER{0xFFFFFFFBu, 0};
        e.enumType.minNdxHigh = 0xFFFFFFFFu;
        e.enumType.maxNdx = TN_NUMBER{0, 1};
        e.enumType.maxNdxHigh = 0x80000000u;
    }, "Enum     : Type:UBYTE4 NdxList:40 MinNdx:-5 MaxNdx:9223372036854775808\n                   Name:colour\n");
    with(TE_MEMBERFUNCTION, [&](TYPE_ENTRY& e) {
        e.memberfunction.flags = 31;
        e.memberfunction.prot = 1;
        e.memberfunction.kind = 2;
        e.memberfunction.fcnInfo = own(40);
        e.memberfunction.virtNo = 3;
        e.memberfunction.mangledName = "_ZN1SD1Ev";
        e.memberfunction.demangledName = "S::~S()";
        e.memberfunction.name = "~S";
    }, "MemberFcn: static inline const volatile virtual Prot:protected Type:dtor FcnInfo:40 VirtNo:3\n"
       "                   Mangled name: _ZN1SD1Ev\n                   Demangled Name: S::~S()\n"
       "                   Name: ~S\n");
    with(TE_MEMBERFUNCTION, [](TYPE_ENTRY& e) { e.memberfunction.kind = 1; e.memberfunction.prot = 2; },
         "MemberFcn: Prot:public Type:ctor FcnInfo:0 VirtNo:0\n                   Mangled name: <NoName>\n"
         "                   Demangled Name: <NoName>\n                   Name: <NoName>\n");
    with(TE_MEMBERFUNCTION, [](TYPE_ENTRY& e) { e.memberfunction.kind = 7; },
         "MemberFcn: Prot:private Type:???? FcnInfo:0 VirtNo:0\n                   Mangled name: <NoName>\n"
         "                   Demangled Name: <NoName>\n                   Name: <NoName>\n");
    // The stored length limits the text: of "99V9999" the first 3 characters are printed.
    with(TE_PICTURE, [](TYPE_ENTRY& e) { e.picture.length = 3; e.picture.value = "99V9999"; },
         "Picture  : Length = 3; Value = \"99V\"\n");
    // Both width bits are set, and the 64-bit one wins.
    with(TE_POINTER, [&](TYPE_ENTRY& e) {
        e.pointer.flags = TNpointer::k64Bit | TNpointer::k32Bit | TNpointer::kFar;
        e.pointer.type = own(40);
        e.pointer.name = "p";
        e.pointer.ptrType = _TYPE_INDEX(nullptr, 156);
    }, "Pointer  : Far-64 Type:40 Name:p PtrType:UBYTE8\n");
    with(TE_POINTER, [](TYPE_ENTRY& e) { e.pointer.flags = TNpointer::k32Bit; },
         "Pointer  : Near-32 Type:0 Name:<NoName> PtrType:0\n");
    with(TE_POINTER, [](TYPE_ENTRY&) {}, "Pointer  : Near-16 Type:0 Name:<NoName> PtrType:0\n");
    with(TE_REFERENCE, [&](TYPE_ENTRY& e) { e.reference.type = own(40); }, "Reference: Type:40\n");
    with(TE_FORTRAN_F90_POINTER, [&](TYPE_ENTRY& e) { e.fortranType.type = own(40); }, "F90Ptr   : Type:40\n");
    with(TE_REF_PARAM, [&](TYPE_ENTRY& e) { e.fortranType.type = own(40); }, "RefParm  : Type:40\n");
    with(TE_FORTRAN_PADDED_TYPE, [&](TYPE_ENTRY& e) { e.fortranType.type = own(40); }, "F90Pad   : Type:40\n");
    with(TE_STRUCTURE, [&](TYPE_ENTRY& e) {
        e.structure.n = 2;
        e.structure.size = 16;
        e.structure.typeList = own(40);
        e.structure.nameList = own(44);
        e.structure.type = own(40);
        e.structure.name = "rec";
    }, "Structure: N:2 Size:16 TypeList:40 NameList:**(44) Type:40\n                   Name:rec\n");
    // The same word FFFFFFFF hex is -1 as the start and 4294967295 as the end; the mode alone
    // decides.
    with(TE_SUBRANGE, [&](TYPE_ENTRY& e) {
        e.subrange.type = own(40);
        e.subrange.start = TN_NUMBER{0xFFFFFFFFu, 0};
        e.subrange.end = TN_NUMBER{0xFFFFFFFFu, 1};
        e.subrange.name = "r";
    }, "Subrange : Type:40 Start:-1 End:4294967295 Name:r\n");
    with(TE_USERDEF, [](TYPE_ENTRY& e) { e.userdef.type = _TYPE_INDEX(nullptr, 130); e.userdef.name = "int"; },
         "Userdef  : Type:SBYTE4 Name:int\n");
    with(TE_FORTRAN_POINTEE, [&](TYPE_ENTRY& e) { e.fortranPointee.type = own(40); },
         "Pointee  : Type:40 Name:<NoName>\n");
    with(TE_USING_DECLARATION, [&](TYPE_ENTRY& e) {
        e.usingDeclaration.prot = 1;
        e.usingDeclaration.baseClass = own(40);
        e.usingDeclaration.name = "f";
    }, "UsngDcl  : Prot:protected BaseClass:40 Name:f\n");
    with(TE_FLOATING_POINT, [](TYPE_ENTRY& e) { e.floatingPoint.type = _TYPE_INDEX(nullptr, 136); },
         "Float    : Type:REAL128\n");
    with(TE_FLOATING_POINT, [](TYPE_ENTRY& e) { e.floatingPoint.type = _TYPE_INDEX(nullptr, 140); },
         "Float    : Type:COMPLEX256\n");
    with(TE_FLOATING_POINT, [](TYPE_ENTRY& e) { e.floatingPoint.type = _TYPE_INDEX(nullptr, 137); },
         "Float    : Type:????\n");
    with(TE_MULTIOCCUR, [](TYPE_ENTRY& e) { e.multioccur.type = _TYPE_INDEX(nullptr, 132); e.multioccur.length = 8; },
         "Multiple : Character Len:8\n");
    with(TE_MULTIOCCUR, [](TYPE_ENTRY& e) {
        e.multioccur.type = _TYPE_INDEX(nullptr, 130);
        e.multioccur.length = 12;
        e.multioccur.storage = 4;
    }, "Multiple : ???? (Value Stack) Offset:12\n");
    with(TE_MULTIOCCUR, [](TYPE_ENTRY& e) { e.multioccur.storage = 2; }, "Multiple : ????\n");
    with(TE_FORTRAN_EXP_ARRAY, [&](TYPE_ENTRY& e) {
        e.fortranExpArray.type = own(40);
        e.fortranExpArray.lowBound = -2;
        e.fortranExpArray.highBound = 7;
        e.fortranExpArray.lowFlag = 1;
        e.fortranExpArray.highFlag = 0xAB;
    }, "F90ArrEx : Type:40  LowBound = -2,  HighBound = 7   LowFlag= 0x01  HighFlag = 0xab\n");
    with(TE_FORTRAN_DSCR_ARRAY, [&](TYPE_ENTRY& e) {
        e.fortranDscrArray.type = own(40);
        e.fortranDscrArray.arrayKind = 1;
        e.fortranDscrArray.rank = 2;
    }, "F90ArrDs : Type:40 Rank:2 Allocatable\n");
    with(TE_FORTRAN_DSCR_ARRAY, [](TYPE_ENTRY& e) { e.fortranDscrArray.arrayKind = 2; },
         "F90ArrDs : Type:0 Rank:0 Pointer\n");
    with(TE_FORTRAN_DSCR_ARRAY, [](TYPE_ENTRY& e) { e.fortranDscrArray.arrayKind = 3; },
         "F90ArrDs : Type:0 Rank:0 ????\n");
    with(TE_FORTRAN_DSCR_ARRAY, [](TYPE_ENTRY&) {}, "F90ArrDs : Type:0 Rank:0 Automatic\n");
    with(TE_FORTRAN_ASSUMED_SHAPE_ARRAY, [&](TYPE_ENTRY& e) {
        e.fortranAssumedShapeArray.type = own(40);
        e.fortranAssumedShapeArray.offset = -16;
        e.fortranAssumedShapeArray.offsetKind = 1;
        e.fortranAssumedShapeArray.rank = 3;
    }, "F90ArrAs : Type:40 Offset: -16 Rank:3 Static_Offset\n");
    with(TE_FORTRAN_ASSUMED_SHAPE_ARRAY, [](TYPE_ENTRY&) {}, "F90ArrAs : Type:0 Offset: 0 Rank:0 Stack_Offset\n");
    with(TE_FORTRAN_ASSUMED_SHAPE_ARRAY, [](TYPE_ENTRY& e) { e.fortranAssumedShapeArray.offsetKind = 5; },
         "F90ArrAs : Type:0 Offset: 0 Rank:0 ????\n");
    // These records consist of their heading alone. 3 and 99 match no known kind, so the number is
    // printed to tell them apart.
    const struct {
        unsigned int kind;
        const char* text;
    } plain[] = {{TE_CHARSTRING, "CharStr  :\n"}, {TE_FILE, "File     :\n"},      {TE_GRAPHIC, "Graphic  :\n"},
                 {TE_LOGICAL, "Logical  :\n"},    {TE_MACRO, "Macro    :\n"},     {TE_MEMBERPOINTER, "MemberPtr:\n"},
                 {TE_SCALAR, "Scalar   :\n"},     {TE_SET, "Set      :\n"},       {TE_STACK, "Stack    :\n"},
                 {TE_TABLE, "TABLE    :\n"},      {TE_COMPILEOPT, "CompileOpt:\n"}, {3, "???? (3)\n"},
                 {99, "???? (99)\n"}};
    for (const auto& p : plain) with(p.kind, [](TYPE_ENTRY&) {}, p.text);

    for (const Case& c : cases) {
        add(n, c.e);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "   %3u) ", n);
        EXPECT_EQ(prefix + std::string(c.text), record(n)) << "kind " << c.e.NodeType;
        ++n;
    }
}

TEST_F(TypeDump, ListsByKindWithTheirItemsPerLine) {
    // Seven types: five on the first line, two on the next.
    _TN_TYPELIST types[7];
    // Links the array into a chain: each item points to the next and the last to null, which ends
    // the list. The seventh is a pointer to a primitive and needs no entry in the table.
    for (unsigned i = 0; i < 7; ++i) {
        types[i].type = i < 6 ? own(10 + i) : _TYPE_INDEX(nullptr, 130 | 32);
        types[i].next = i + 1 < 7 ? &types[i + 1] : nullptr;
    }
    TYPE_ENTRY typeList(TE_LIST);
    typeList.list.kind = TNlist::kTypeList;
    typeList.list.first.types = &types[0];
    for (unsigned i = 10; i < 16; ++i) add(i, TYPE_ENTRY(TE_AREA));
    add(1, typeList);
    EXPECT_EQ("     1) List     : Type:10 Type:11 Type:12 Type:13 Type:14\n"
              "                   Type:15 Type:SBYTE4*\n",
              record(1));

    // Members one to a line; offsets by their mode.
    _TN_NAMELIST names[3] = {{"a", TN_NUMBER{0, 1}, &names[1]}, {nullptr, TN_NUMBER{0xFFFFFFF8u, 0}, &names[2]},
                             {"c", TN_NUMBER{0xFFFFFFF8u, 1}, nullptr}};
    TYPE_ENTRY nameList(TE_LIST);
    nameList.list.kind = TNlist::kNameList;
    nameList.list.first.names = &names[0];
    add(1000, nameList);
    // A four-digit number pushes the text one column to the right, so continuation lines need an
    // indent of 20; the five-digit list below needs 21. The offsets of the last two members are
    // the same word, FFFFFFF8 hex: -8 in mode 0, 4294967288 in mode 1.
    EXPECT_EQ("   1000) List     : Name:a Offset:0\n                    Name:<NoName> Offset:-8\n"
              "                    Name:c Offset:4294967288\n",
              record(1000, 20));

    // Enumerators three to a line, 64-bit values of high and low words.
    _TN_INDEXLIST values[4] = {};
    const struct {
        const char* name;
        unsigned int low, high, mode;
    } v[4] = {{"BIG", 0x80000000u, 0, 0}, {"ALL", 0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {"U", 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
              {"Q", 1, 0, 5}};
    for (unsigned i = 0; i < 4; ++i) {
        values[i].name = v[i].name;
        values[i].value = TN_NUMBER{v[i].low, v[i].mode};
        values[i].valueHigh = v[i].high;
        values[i].next = i + 1 < 4 ? &values[i + 1] : nullptr;
    }
    TYPE_ENTRY indexList(TE_LIST);
    indexList.list.kind = TNlist::kIndexList;
    indexList.list.first.indexes = &values[0];
    add(10000, indexList);
    EXPECT_EQ("   10000) List     : Name:BIG Ndx:2147483648 Name:ALL Ndx:-1 Name:U Ndx:18446744073709551615\n"
              "                     Name:Q Ndx:????\n",
              record(10000, 21));

    // Parameters three to a line.
    _TN_PARMLIST parms[4] = {{1, own(10), &parms[1]}, {2, _TYPE_INDEX(nullptr, 137), &parms[2]},
                             {3, own(10), &parms[3]}, {0, own(10), nullptr}};
    // The first number of a parameter is a pair of bits: 1 means by value instead of by address, 2
    // means a descriptor is provided. So 1 is (Val,No-Dsc-Prov), 2 is (Addr,Dsc-Prov), 3 has both
    // bits and 0 neither.
    TYPE_ENTRY parmList(TE_LIST);
    parmList.list.kind = TNlist::kParameterList;
    parmList.list.first.parameters = &parms[0];
    add(2, parmList);
    EXPECT_EQ("     2) List     : Type:10 (Val,No-Dsc-Prov) Type:REAL64 (Addr,Dsc-Prov) Type:10 (Val,Dsc-Prov)\n"
              "                   Type:10 (Addr,No-Dsc-Prov)\n",
              record(2));

    TYPE_ENTRY empty(TE_LIST);
    empty.list.kind = TNlist::kTypeList;
    add(3, empty);
    EXPECT_EQ("     3) List     :\n", record(3));
    TYPE_ENTRY odd(TE_LIST);
    odd.list.kind = 9;
    add(4, odd);
    EXPECT_EQ("     4) List     : ????\n", record(4));
}

TEST_F(TypeDump, TypesReachedFromTheSymbolsInNumberOrder) {
    // The error list and the statistics are shared by the whole process, and other tests may add
    // to them. Both are therefore read before the dump and compared as differences; the statistics
    // are copied, since a reference could change along with the dump.
    ErrorList& errors = ErrorList::instance();
    const unsigned errorsBefore = errors.count();
    const symlist::Statistics before = symlist::statistics();

    // static v: pointer 10 -> class 20 -> item list 30 -> member 40 -> array
    // 1000 -> typedef 10000 -> int; member 41 of a missing type 77.
    TYPE_ENTRY pointer(TE_POINTER);
    pointer.pointer.type = own(20);
    // Type 90 exists and its number is printed, but it must not appear as a record of its own: the
    // dump follows a pointer's target, not its ptrType.
    pointer.pointer.ptrType = own(90);  // not followed
    add(10, pointer);
    TYPE_ENTRY cls(TE_CLASS);
    cls.classType.bytes = 8;
    cls.classType.items = 2;
    cls.classType.itemList = own(30);
    cls.classType.name = "S";
    add(20, cls);
    _TN_TYPELIST items[2] = {{own(40), &items[1]}, {own(41), nullptr}};
    TYPE_ENTRY list(TE_LIST);
    list.list.kind = TNlist::kTypeList;
    list.list.first.types = &items[0];
    add(30, list);
    TYPE_ENTRY member(TE_CLASSMEMBER);
    member.classmember.type = own(1000);
    member.classmember.name = "grid";
    add(40, member);
    TYPE_ENTRY missing(TE_CLASSMEMBER);
    // 77 is never added: the record of member 41 shows "**(77)", and the failed lookup becomes an
    // entry in the error list.
    missing.classmember.type = own(77);
    missing.classmember.name = "gone";
    add(41, missing);
    TYPE_ENTRY array(TE_ARRAY);
    array.array.type = own(10000);
    array.array.bytes = 16;
    add(1000, array);
    TYPE_ENTRY userdef(TE_USERDEF);
    userdef.userdef.type = _TYPE_INDEX(nullptr, 130);
    userdef.userdef.name = "int_t";
    add(10000, userdef);
    add(90, TYPE_ENTRY(TE_AREA));
    add(91, TYPE_ENTRY(TE_AREA));  // used by nothing
    addStatic("v", own(10));
    addStatic("w", own(10));                       // twice: printed once
    addStatic("x", _TYPE_INDEX(nullptr, 130));     // primitives are not types of the table
    TypesUnitReader& second = m.unit("second.c");
    addStatic("y", _TYPE_INDEX(&second.table, 5)); // nor those of other units

    // Records come out by number, whatever the order in which types are met. Type 1000 is four
    // digits wide, so its name line is indented by 20.
    const std::string out = dump(3, unit);
    EXPECT_EQ(header("003") +
                  "    10) Pointer  : Near-16 Type:20 Name:<NoName> PtrType:90\n"
                  "    20) Class    : ItemList:30 Bytes:8 Items:2 Class Not-DTS Pass-By-Value\n"
                  "                   Mangled Name: <NoName>\n"
                  "                   Name: S\n"
                  "    30) List     : Type:40 Type:41\n"
                  "    40) ClassMem :  Prot:private Type:1000 Offset:0\n"
                  "                   Name:grid\n"
                  "    41) ClassMem :  Prot:private Type:**(77) Offset:0\n"
                  "                   Name:gone\n"
                  "   1000) Array    : RowMjr Unpacked Bytes:16 Bounds:0 Type:10000\n"
                  "                    Name:<NoName>\n"
                  "   10000) Userdef  : Type:SBYTE4 Name:int_t\n",
              out);
    // Two symbols lead to the missing type, which is still reported once.
    ASSERT_EQ(errorsBefore + 1, errors.count());
    testing::internal::CaptureStdout();
    errors.print();
    std::fflush(stdout);
    const std::string texts = testing::internal::GetCapturedStdout();
    // A search, not a full comparison, as the list may hold texts of earlier tests.
    EXPECT_NE(std::string::npos, texts.find("Type 77 missing in CU unit.c\n")) << texts;

    const symlist::Statistics& after = symlist::statistics();
    // 10, 20, 30, 40, 41, 1000 and 10000 make seven.
    EXPECT_EQ(before.totalTypes + 7, after.totalTypes) << "the missing type is not counted";
    EXPECT_EQ(std::max(before.maxTypes, 7), after.maxTypes);
    EXPECT_EQ(before.unitsWithTypes + 1, after.unitsWithTypes);

    // A unit whose symbols use no type of its own table: the title alone,
    // and no unit with types.
    EXPECT_EQ(header("012"), dump(12, second));
    EXPECT_EQ(before.unitsWithTypes + 1, symlist::statistics().unitsWithTypes);
}

// Guards the step from symbol to type: the kinds keep their type in different parts of the body,
// and a kind the dump passed over would lose its types without any message.
TEST_F(TypeDump, EverySymbolKindWithTypesSeedsTheDump) {
    // Kinds with one type, and member functions and based symbols.
    unsigned int n = 200;
    // Adds a new type and returns its index, so no two fields share a number and a failing number
    // leads to the field that was passed over.
    auto next = [&]() {
        add(n, TYPE_ENTRY(TE_AREA));
        return own(n++);
    };
    auto top = [&](IRDR_SymbolEntry* s) { unit.addTopLevel(*s); };
    { auto* s = unit.function<IRDR_Symbol_Procedure>("f"); s->entry().body.procedure.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Auto>("a"); s->entry().body.autoVariable.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Public>("p"); s->entry().body.staticVariable.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Register>("r"); s->entry().body.registerVariable.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Constant>("c"); s->entry().body.constant.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Typedef>("t"); s->entry().body.typeDefinition.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Tag>("g"); s->entry().body.tag.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Table>("b"); s->entry().body.table.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_ScopedAuto>("sa"); s->entry().body.autoVariable.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_ScopedStatic>("ss"); s->entry().body.staticVariable.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Component>("co"); s->entry().body.component.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_EnumConst>("e"); s->entry().body.enumConst.type = next(); top(s); }
    { auto* s = unit.named<IRDR_Symbol_Based>("bs"); s->entry().body.based.type = next(); top(s); }
    {
        auto* s = unit.function<IRDR_Symbol_MemberFunction>("m");
        // A member function holds two types, its own and its class, and both have to start the
        // search.
        s->entry().body.memberFunction.type = next();
        s->entry().body.memberFunction.classType = next();
        top(s);
    }
    { auto* s = unit.function<IRDR_Symbol_NamespaceProc>("np"); s->entry().body.procedure.type = next(); top(s); }
    // First number not handed out. A type is added under it but no symbol refers to it, so it must
    // stay out of the dump.
    const unsigned int last = n;
    // Kinds without a type field hold nothing the dump takes.
    add(n, TYPE_ENTRY(TE_AREA));
    { auto* s = unit.named<IRDR_Symbol_Label>("l"); top(s); }

    const std::string out = dump(1, unit);
    for (unsigned int i = 200; i < last; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "   %3u) Area     :", i);
        EXPECT_NE(std::string::npos, out.find(line)) << i << "\n" << out;
    }
    char unused[32];
    std::snprintf(unused, sizeof unused, "   %3u) ", last);
    EXPECT_EQ(std::string::npos, out.find(unused)) << out;
}

// Follows the kinds that refer to several types. The three statics are entry points to separate
// groups, 50 to 63, 70 to 72 and 80 to 82, and each number added in a group has to appear.
TEST_F(TypeDump, MemberFunctionsAndEnumerationsReachTheirTypes) {
    TYPE_ENTRY fn(TE_MEMBERFUNCTION);
    fn.memberfunction.fcnInfo = own(60);
    // Unlike fcnInfo this is a bare number that names no table, so it is resolved within the table
    // being dumped.
    fn.memberfunction.classIndex = 61;  // the owning class, a number of this table
    add(50, fn);
    TYPE_ENTRY proc(TE_PROCEDURE);
    proc.procedure.retType = own(62);
    proc.procedure.typeList = own(63);
    add(60, proc);
    add(61, TYPE_ENTRY(TE_AREA));
    add(62, TYPE_ENTRY(TE_AREA));
    add(63, TYPE_ENTRY(TE_AREA));
    TYPE_ENTRY en(TE_ENUM);
    en.enumType.type = own(71);
    en.enumType.ndxList = own(72);
    add(70, en);
    add(71, TYPE_ENTRY(TE_AREA));
    add(72, TYPE_ENTRY(TE_AREA));
    TYPE_ENTRY st(TE_STRUCTURE);
    // The structure refers to itself, so the search can end just if types already taken are not
    // followed again.
    st.structure.type = own(80);
    st.structure.typeList = own(81);
    st.structure.nameList = own(82);
    add(80, st);
    add(81, TYPE_ENTRY(TE_AREA));
    add(82, TYPE_ENTRY(TE_AREA));
    addStatic("f", own(50));
    addStatic("e", own(70));
    addStatic("s", own(80));
    const std::string out = dump(1, unit);
    for (unsigned int i : {50u, 60u, 61u, 62u, 63u, 70u, 71u, 72u, 80u, 81u, 82u}) {
        char line[16];
        // The newline in front ties the match to the start of a line. The first record matches
        // too, because the title ends with a newline.
        std::snprintf(line, sizeof line, "\n   %3u) ", i);
        EXPECT_NE(std::string::npos, out.find(line)) << i << "\n" << out;
    }
}

}  // namespace
