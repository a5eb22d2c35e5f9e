// The front-end services' node factories, literal values, type predicates,
// labels and code emission over a scripted debuggee: each operation's
// instructions as the run-time calls receive them from the stream.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_vxrui_literal_value.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/compiler/preprocessor.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"
#include "evaluator/compiler/tests/runtime_calls_for_tests.h"
#include "evaluator/services/invalid_op.h"

namespace {

using TD = EE_TypeDescriptor;
using L = EE_VxruiLiteralValue;
using world::World;

// Copies by length and not up to a terminating zero, so the text of an EE_String is compared in
// full whatever follows it in memory.
std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }
// Gives the address as bare hexadecimal digits, without a 0x prefix, because the expected lines
// are compared with the recorded ones as whole strings. A 64-bit address takes 16 digits and a
// terminator, well within the 32 characters.
std::string hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return text;
}

// GoogleTest builds a new fixture for each test, so the world, the services and what they number
// or cache start afresh. Label numbers can therefore be expected from 1, and a test that sets
// w.wcharT does not affect another.
class FrontEndServicesTest : public ::testing::Test {
protected:
    // The body runs after services has been constructed, so the types and symbols are added to a
    // world the services already refer to. The member b is declared in B and not in D, which makes
    // access through D need a base step.
    FrontEndServicesTest() {
        d = w.classType("D", w.fileScope());
        b = w.classType("B", w.fileScope());
        w.derive(d, {b});
        member = w.variable(World::of(b).scope, "b", w.predefined(t_double));
        global = w.variable(w.fileScope(), "g", w.predefined(t_signedInt));
        method = w.memberFunction(w.fileScope(), d);
    }
    // What the operation emitted, as the run-time calls receive it.
    std::vector<std::string> emitted(const std::function<void(EE_VxruiServices&)>& emit) {
        // The stream is local, so it is attached only while emit runs and detached before it is
        // executed and destroyed. The result therefore holds the instructions of this one
        // operation.
        EE_InstructionStream stream;
        services.setInstructionStream(&stream);
        emit(services);
        // The end must be written before execute reads the stream. It adds no line of its own:
        // unaryPlus, which emits nothing, gives an empty list.
        stream.genEnd();
        services.setInstructionStream(nullptr);
        // The recorder is shared by successive runs. Without clearing it here, lines from an
        // earlier case would stand before those of this one.
        recorded_calls::clear();
        stream.execute();
        return recorded_calls::lines();
    }
    const TypeItem* item(TD& t) { return EE_VxruiTypeDescriptor::of(t).typeItem(); }
    // The literal value of the first token of the text.
    EE_LiteralValue* literal(const char* text) {
        // Room for one token per character and one more, so even an empty text has an element to
        // pass and to read. Each call refills the vector, so tokens from an earlier call do not
        // survive it.
        tokens.assign(std::strlen(text) + 1, EE_Token());
        unsigned count = 0;
        Preprocessor(services, text).preprocess(tokens.data(), count);
        // Only the first token counts; the number of tokens written is not looked at.
        return services.findOrCreateLiteralValue(tokens[0]);
    }

    // Must stay declared before services: members are initialized in order of declaration, and the
    // initializer of services calls w.fileScope().
    World w;
    // Both scopes are the file scope, so these services stand outside any member function. The
    // test of "this" builds its own services with the method's scope as the first argument.
    EE_VxruiServices services{w.fileScope(), w.fileScope()};
    const TypeItem* d;
    const TypeItem* b;
    const SymbolItem* member;
    const SymbolItem* global;
    const ScopeItem* method;
    std::vector<EE_Token> tokens;
};

using Lines = std::vector<std::string>;

// Each row is run through emitted() on its own stream, so a row's lines do not depend on the rows
// before it. An operation with several forms has a row for each form, such as shiftRight for
// signed and unsigned operands.
TEST_F(FrontEndServicesTest, EmissionOneOperationEach) {
    TD& i = services.signedIntTypeDescriptor();
    TD& u = services.unsignedIntTypeDescriptor();
    TD& c = services.charTypeDescriptor();
    TD& dbl = services.doubleTypeDescriptor();
    TD& lng = services.signedLongIntTypeDescriptor();
    // The size_t type appears in the lines by address, so its text is built from the world and not
    // written out.
    const std::string size = hex(w.sizeT);
    struct Case {
        const char* name;
        std::function<void(EE_VxruiServices&)> emit;
        Lines lines;
    };
    using S = EE_VxruiServices&;
    // The operand type shows in the instruction only where it matters: index passes the element
    // size, 4 for int and 8 for double, and convertTo passes the target type, while add emits the
    // same line whatever it is given. shiftRight chooses by signedness: int shifts arithmetically
    // and keeps its sign, unsigned int and plain char shift logically and fill with zeros.
    const Case cases[] = {
        {"logicalNot", [&](S s) { s.logicalNot(i); }, {"genNot"}},
        {"negate", [&](S s) { s.negate(i); }, {"genNegate"}},
        {"unaryPlus", [&](S s) { s.unaryPlus(i); }, {}},
        {"dereference", [&](S s) { s.dereference(dbl); }, {"genLoadIndirect 0 " + hex(w.predefined(t_double))}},
        {"index int", [&](S s) { s.index(i); }, {"genIndex 4"}},
        {"index double", [&](S s) { s.index(dbl); }, {"genIndex 8"}},
        {"realPart", [&](S s) { s.realPart(dbl); }, {"genRealPart"}},
        {"imaginaryPart", [&](S s) { s.imaginaryPart(dbl); }, {"genImaginaryPart"}},
        {"convertTo", [&](S s) { s.convertTo(lng); }, {"genConvert " + hex(w.predefined(t_signedLongInt))}},
        {"add", [&](S s) { s.add(i); }, {"genAdd"}},
        {"subtract", [&](S s) { s.subtract(i); }, {"genSubtract"}},
        {"multiply", [&](S s) { s.multiply(i); }, {"genMult"}},
        {"divide", [&](S s) { s.divide(i); }, {"genDivide"}},
        {"remainder", [&](S s) { s.remainder(i); }, {"genModulus"}},
        {"concatenate", [&](S s) { s.concatenate(i); }, {"genConcatenate"}},
        {"addressAdd", [&](S s) { s.addressAdd(i); }, {"genPointerAdd"}},
        {"addressSubtract", [&](S s) { s.addressSubtract(i); }, {"genPointerSubtract"}},
        {"bitwiseNot", [&](S s) { s.bitwiseNot(i); }, {"genComplement"}},
        {"bitwiseOr", [&](S s) { s.bitwiseOr(i); }, {"genBitOr"}},
        {"bitwiseXor", [&](S s) { s.bitwiseXor(i); }, {"genBitXor"}},
        {"bitwiseAnd", [&](S s) { s.bitwiseAnd(i); }, {"genBitAnd"}},
        {"shiftLeft", [&](S s) { s.shiftLeft(i); }, {"genLogicalShiftLeft"}},
        {"shiftRight int", [&](S s) { s.shiftRight(i); }, {"genArithmeticShiftRight"}},
        {"shiftRight unsigned", [&](S s) { s.shiftRight(u); }, {"genLogicalShiftRight"}},
        {"shiftRight char", [&](S s) { s.shiftRight(c); }, {"genLogicalShiftRight"}},
        {"compareNotEqual", [&](S s) { s.compareNotEqual(i); }, {"genNE"}},
        {"compareEqual", [&](S s) { s.compareEqual(i); }, {"genEQ"}},
        {"compareGreater", [&](S s) { s.compareGreater(i); }, {"genGT"}},
        {"compareLess", [&](S s) { s.compareLess(i); }, {"genLT"}},
        {"compareGreaterOrEqual", [&](S s) { s.compareGreaterOrEqual(i); }, {"genGE"}},
        {"compareLessOrEqual", [&](S s) { s.compareLessOrEqual(i); }, {"genLE"}},
        {"loadThisPointer", [&](S s) { s.loadThisPointer(); }, {"genLoadThis"}},
        {"loadSizeOf", [&](S s) { s.loadSizeOf(dbl); }, {"genLoadIntegralConstant 8 " + size + " 0 4"}},
        // One and zero: the size_t type and 8 bytes whatever the operand.
        {"loadOneLiteral", [&](S s) { s.loadOneLiteral(services.floatTypeDescriptor()); },
         {"genLoadIntegralConstant 1 " + size + " 0 8"}},
        {"loadZeroLiteral", [&](S s) { s.loadZeroLiteral(i); }, {"genLoadIntegralConstant 0 " + size + " 0 8"}},
        // The imaginary unit: the size of one component.
        {"loadImaginaryILiteral float", [&](S s) { s.loadImaginaryILiteral(services.complexFloatTypeDescriptor()); },
         {"genLoadI 4"}},
        {"loadImaginaryILiteral double", [&](S s) { s.loadImaginaryILiteral(services.complexDoubleTypeDescriptor()); },
         {"genLoadI 8"}},
        {"store", [&](S s) { s.store(); }, {"genStore"}},
        {"duplicate", [&](S s) { s.duplicate(); }, {"genDupValue"}},
        {"pop", [&](S s) { s.pop(); }, {"genPop"}},
        {"functionCall", [&](S s) { s.functionCall(3); }, {"genCall 3"}},
    };
    for (const Case& k : cases) EXPECT_EQ(k.lines, emitted(k.emit)) << k.name;

    // A wchar_t shifts as its underlying type does.
    w.wcharT = w.predefined(t_signedLongInt);
    // The underlying type is signed long here, so the arithmetic shift is expected. The descriptor
    // is requested only after w.wcharT has been set, inside the lambda.
    EXPECT_EQ((Lines{"genArithmeticShiftRight"}), emitted([&](S s) { s.shiftRight(s.wchar_tTypeDescriptor()); }));
    // Without a stream nothing is emitted.
    EXPECT_THROW(services.add(i), InvalidOp);
}

// Covers operations that name a symbol, those that first walk from a derived class to a base, and
// jumps that name a label.
TEST_F(FrontEndServicesTest, SymbolsMembersAndLabels) {
    using S = EE_VxruiServices&;
    EE_String g("g");
    // With a null store the lookup starts from the scopes the services were built with, and finds
    // g at file scope.
    EE_Declaration& gd = *services.lookup(g, nullptr, 0)->declaration();
    EXPECT_EQ((Lines{"genLoad " + hex(global)}), emitted([&](S s) { s.load(gd); }));
    EXPECT_EQ((Lines{"genLoadAddress " + hex(global)}), emitted([&](S s) { s.loadAddress(gd); }));
    EXPECT_EQ((Lines{"genStoreMember " + hex(global)}), emitted([&](S s) { s.storeMember(gd); }));

    // D's member b lives in its base B: one step from D to B, then the member.
    EE_String name("b");
    // Looking b up in D's own store yields a name that carries the chain from D to B. The member
    // operations below replay that chain before they touch the member, so the name must come from
    // this lookup and not from createName.
    EE_Name& inBase = *services.lookup(name, &services.findOrCreateDeclarationStore(World::of(d).scope), 0);
    TD& dt = services.findOrCreateTypeDescriptor(d);
    // The base comes first and the derived class second in this line, the reverse of the direction
    // in which the step is taken.
    const std::string step = "genLoadBaseAddress " + hex(b) + " " + hex(d);
    EXPECT_EQ((Lines{step, "genLoadMemberSym " + hex(member)}), emitted([&](S s) { s.loadMember(inBase, dt); }));
    // Emitted in a statement of its own, before the expected lines are built. Those read w.created
    // with at(), which throws for an absent key, so the pointer type the conversion needs must
    // exist by then, and the order of evaluation inside EXPECT_EQ cannot be relied on.
    const Lines address = emitted([&](S s) { s.loadMemberAddress(inBase, dt); });
    // The address is computed in four parts: step to the base, load the member's offset, add it to
    // the pointer, then convert the result to a pointer to the member's type, double.
    EXPECT_EQ((Lines{step, "genLoadMemberOffset " + hex(member), "genPointerAdd",
                     "genConvert " + hex(w.created.at({w.predefined(t_double), -1}))}),
              address);
    EXPECT_EQ((Lines{step}), emitted([&](S s) { s.loadBaseAddress(inBase, dt); }));
    // A name without a chain takes no steps.
    EXPECT_EQ((Lines{}), emitted([&](S s) { s.loadBaseAddress(services.createName(gd), dt); }));

    // Labels are numbered 1, 2, 3 within the build.
    EE_Label& one = services.createLabel();
    EE_Label& two = services.createLabel();
    EE_Label& three = services.createLabel();
    EXPECT_EQ(1u, one.number);
    EXPECT_EQ(2u, two.number);
    EXPECT_EQ(3u, three.number);
    // Label 1 is jumped to before it is defined, as a forward skip needs. The recorder lists the
    // calls in stream order without following the jumps, so all four lines appear, and labels 2
    // and 3 need no definition here.
    EXPECT_EQ((Lines{"genTrueJump 1", "genFalseJump 2", "genJump 3", "genLabel 1"}), emitted([&](S s) {
                  s.skipIfTrueUntil(one);
                  s.skipIfFalseUntil(two);
                  s.skipUntil(three);
                  s.defineLabel(one);
              }));
}

// The token's type settles the kind of literal value, and the value keeps the source spelling
// without converting it.
TEST_F(FrontEndServicesTest, LiteralValuesFromTokens) {
    struct Case {
        const char* text;
        int kind;
        // The text between the quotes, without quotes or the L prefix. Escapes stay as written, so
        // '\n' gives two characters, a backslash and an n.
        const char* value;
        // The full spelling with prefix and quotes for strings and the plain spelling for numbers;
        // character literals have an empty signature.
        const char* signature;
        TD* type;
    };
    // Without a suffix that narrows it, a number gets the widest type of its family: 0x1F is
    // signed long long and 2. is long double. The u in 12u changes only the signedness, while the
    // f in 1.5f selects float.
    const Case cases[] = {
        {"\"ab\"", L::k_string, "ab", "\"ab\"", &services.pointerToCharTypeDescriptor()},
        {"L\"ab\"", L::k_wideString, "ab", "L\"ab\"", &services.pointerToWchartTypeDescriptor()},
        {"'a'", L::k_character, "a", "", &services.charTypeDescriptor()},
        {"'\\n'", L::k_character, "\\n", "", &services.charTypeDescriptor()},
        {"L'x'", L::k_wideCharacter, "x", "", &services.wchar_tTypeDescriptor()},
        {"12u", L::k_integral, "12u", "12u", &services.unsignedLongLongIntTypeDescriptor()},
        {"0x1F", L::k_integral, "0x1F", "0x1F", &services.signedLongLongIntTypeDescriptor()},
        {"1.5f", L::k_floating, "1.5f", "1.5f", &services.floatTypeDescriptor()},
        {"2.", L::k_floating, "2.", "2.", &services.longDoubleTypeDescriptor()},
        {"\"\"", L::k_string, "", "\"\"", &services.pointerToCharTypeDescriptor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EE_LiteralValue* v = literal(c.text);
        ASSERT_NE(nullptr, v);
        const L& value = static_cast<const L&>(*v);
        EXPECT_EQ(c.kind, value.kind());
        EXPECT_EQ(c.value, str(value.text()));
        EXPECT_EQ(c.signature, str(value.signature()));
        // Compares addresses, so the literal must carry the very descriptor the services hand out
        // for that type, not an equal one.
        EXPECT_EQ(c.type, value.typeDescriptor());
        EXPECT_NE(v, literal(c.text));  // a new value per call
    }
    // Tokens without a literal type of those kinds give none.
    EXPECT_EQ(nullptr, literal("true"));
    EXPECT_EQ(nullptr, literal("g"));
    // A token made by hand, with a type that the numbers in the table above do not get. The
    // spelling 5 would do as a number, but with type int it yields no value, so the type decides
    // and not the text.
    EE_Token intToken;
    intToken.spelling = "5";
    intToken.length = 1;
    intToken.literalType = &services.signedIntTypeDescriptor();
    EXPECT_EQ(nullptr, services.findOrCreateLiteralValue(intToken));
    // Being a pointer is not enough either: string literals are typed as pointers to char or
    // wchar_t, and a pointer to int gives null.
    intToken.literalType = &services.findOrCreatePointerTypeDescriptor(services.signedIntTypeDescriptor(), 0);
    EXPECT_EQ(nullptr, services.findOrCreateLiteralValue(intToken));

    // Unlike values made from tokens, true and false exist once per services object, so repeated
    // calls return the same address. Their signatures are the digits 1 and 0, from which
    // integerValue can read the number.
    EE_LiteralValue& t = services.findOrCreateTrueLiteralValue();
    EE_LiteralValue& f = services.findOrCreateFalseLiteralValue();
    EXPECT_EQ(&t, &services.findOrCreateTrueLiteralValue());
    EXPECT_EQ(&f, &services.findOrCreateFalseLiteralValue());
    EXPECT_EQ("1", str(t.signature()));
    EXPECT_EQ("0", str(f.signature()));
    EXPECT_EQ(&services.boolTypeDescriptor(), t.typeDescriptor());
    EXPECT_EQ(1, services.integerValue(t));

    struct Number {
        const char* text;
        std::int64_t value;
    };
    EE_StorageArena& arena = services.storageArena();
    // The text is read as blanks, an optional sign, then decimal digits up to the first other
    // character, so "+3x" gives 3. 0x1F stops at the x and gives 0, and "- 5" gives 0 because a
    // blank follows the sign. Results beyond 64 signed bits are held at the nearest limit:
    // 9223372036854775808 is one above INT64_MAX and becomes INT64_MAX, even when a u suffix
    // follows such a number.
    const Number numbers[] = {
        {"12", 12}, {"  -7", -7}, {"+3x", 3}, {"abc", 0}, {"0x1F", 0}, {"", 0}, {"- 5", 0},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN},
        {"99999999999999999999u", INT64_MAX},
    };
    for (const Number& n : numbers) {
        // Allocated in the services' arena, so it is not deleted here. The type is null, which
        // shows that integerValue works from the text alone.
        L& v = *new (arena) L(L::k_integral, nullptr, n.text, static_cast<unsigned>(std::strlen(n.text)), arena);
        EXPECT_EQ(n.value, services.integerValue(v)) << n.text;
    }
}

TEST_F(FrontEndServicesTest, ConstantsAndTheirLimits) {
    using S = EE_VxruiServices&;
    struct Case {
        const char* text;
        Lines lines;
    };
    // Numbers go into the instruction as their source text, so 2.5e3 is not evaluated. For
    // characters and strings the count is that of the undecoded spelling: '\x41' is sent as 4
    // characters, though it denotes one.
    const Case cases[] = {
        {"12", {"genLoadIntegralValue 12"}},
        {"2.5e3", {"genLoadRealValue 2.5e3"}},
        {"'a'", {"genLoadChar 1 [a]"}},
        {"'\\x41'", {"genLoadChar 4 [\\x41]"}},
        {"L'x'", {"genLoadWChar 1 [x]"}},
        {"\"ab\"", {"genString 2 [ab]"}},
        {"L\"ab\"", {"genWideString 2 [ab]"}},
    };
    for (const Case& c : cases) {
        EE_LiteralValue* v = literal(c.text);
        ASSERT_NE(nullptr, v) << c.text;
        EXPECT_EQ(c.lines, emitted([&](S s) { s.loadConstant(*v); })) << c.text;
    }
    // A literal too long for one instruction is a literal error, and nothing is emitted.
    for (const std::string& text : {std::string(5000, '7'), "\"" + std::string(5000, 'x') + "\"",
                                    std::string(4091, '1') + ".5"}) {
        // The three texts are a 5000-digit integer, a string of 5000 characters and a real number
        // of 4091 + 2 = 4093 characters, so the limit is tried for each of these kinds.
        EE_LiteralValue* v = literal(text.c_str());
        ASSERT_NE(nullptr, v);
        // Uses its own stream and not emitted(), because the exception would leave that helper
        // early and the stream's size must be read after the failure.
        EE_InstructionStream stream;
        services.setInstructionStream(&stream);
        try {
            services.loadConstant(*v);
            ADD_FAILURE() << "accepted " << text.size();
        } catch (const EE_ParseException& e) {
            EXPECT_EQ(3u, e.kind);
        }
        // The length is checked before anything is written, so a refused literal leaves no partial
        // instruction behind.
        EXPECT_EQ(0u, stream.size());
        // Detached before the stream goes out of scope at the end of this pass; otherwise the
        // services would keep a pointer to a destroyed object.
        services.setInstructionStream(nullptr);
    }
    // The longest that fits is emitted whole.
    const std::string longest(EE_InstructionStream::longestText - 1, '9');
    // The length is derived from the stream's own constant, so this case follows if the limit is
    // changed, whereas the lengths refused above are fixed and must stay beyond it.
    EXPECT_EQ((Lines{"genLoadIntegralValue " + longest}),
              emitted([&](S s) { s.loadConstant(*literal(longest.c_str())); }));
}

TEST_F(FrontEndServicesTest, NodeFactoriesAndThis) {
    TD& i = services.signedIntTypeDescriptor();
    EE_String gText("g");
    EE_Name& g = *services.lookup(gText, nullptr, 0);
    // This one node serves as operand in nearly all the nodes below. That works because they are
    // only built and printed here, not analyzed.
    EE_Expression& n = services.createNameExpression(g);
    EE_LiteralValue& one = services.findOrCreateTrueLiteralValue();
    // The null ends the parameter list. Passing &p to a second createParameter links the two,
    // which gives the two arguments in "g(g, g)".
    EE_Parameter& p = services.createParameter(n, nullptr);
    struct Case {
        EE_Expression* node;
        EE_Expression::NodeClass nodeClass;
        const char* text;
    };
    // The texts fix the exact spacing: binary operators have none, the conditional and the
    // argument list do. The offsetof node prints just its keyword, without the operand.
    const Case cases[] = {
        {&n, EE_Expression::c_name, "g"},
        {&services.createLiteralExpression(one), EE_Expression::c_literal, "1"},
        {&services.createUnaryExpression(EE_UnaryExpression::k_negate, n), EE_Expression::c_unary, "-g"},
        {&services.createBinaryExpression(EE_BinaryExpression::k_add, n, n), EE_Expression::c_binary, "g+g"},
        {&services.createConditionalExpression(n, n, n), EE_Expression::c_conditional, "g ? g : g"},
        {&services.createSizeofTypeExpression(i), EE_Expression::c_sizeofType, "sizeof(int)"},
        {&services.createTypeidOfTypeExpression(i), EE_Expression::c_typeidOfType, "typeid(int)"},
        {&services.createOffsetofExpression(g), EE_Expression::c_offsetof, "offsetof"},
        {&services.createMemberExpression(EE_MemberExpression::k_arrow, n, g), EE_Expression::c_member, "g->g"},
        {&services.createParenthesesExpression(n), EE_Expression::c_parentheses, "(g)"},
        {&services.createImaginaryExpression(), EE_Expression::c_imaginary, "__I"},
        {&services.createFunctionCallExpression(n, &services.createParameter(n, &p)), EE_Expression::c_functionCall,
         "g(g, g)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.nodeClass, c.node->nodeClass());
        EXPECT_EQ(c.text, str(c.node->signature(1)));
        // A factory only links the operands. These nodes have no type and are not marked as
        // analyzed when they are created, so code that needs a type cannot take it from a fresh
        // node.
        EXPECT_EQ(nullptr, c.node->typeDescriptor());
        EXPECT_EQ(0, c.node->isAnalyzed());
    }
    EE_Expression& cast = services.createCastExpression(EE_CastExpression::k_cCast, i, n);
    // A cast names its type in the source, so the type is there from the start. It is still not
    // analyzed, hence a type that is not null does not prove that analysis has run.
    EXPECT_EQ(&i, cast.typeDescriptor());
    EXPECT_EQ(0, cast.isAnalyzed());

    // "this" only inside a class's member function, typed as the pointer to it.
    try {
        services.createThisExpression();
        ADD_FAILURE() << "this outside a member function";
    } catch (const EE_Exception& e) {
        EXPECT_EQ(2, e.code());
        // The exception carries no node, since the expression was refused and there is none to
        // point at.
        EXPECT_EQ(nullptr, e.node());
    }
    // The member function's scope comes first and the file scope second. From the method the
    // services find its class D and give "this" the type pointer to D.
    EE_VxruiServices inMethod(method, w.fileScope());
    EE_Expression& self = inMethod.createThisExpression();
    EXPECT_EQ(EE_Expression::c_this, self.nodeClass());
    ASSERT_NE(nullptr, self.typeDescriptor());
    EXPECT_EQ("::D *", str(self.typeDescriptor()->signature()));
}

TEST_F(FrontEndServicesTest, TypePredicates) {
    struct Case {
        TD::Kind kind;
        // Each predicate is compared with exactly 0 or 1. Pointers and arrays count as arithmetic
        // but not as integral, and complex types count as arithmetic but not as floating.
        int arithmetic, integral, isSigned, floating, complex;
        // The component type of a complex kind. For any other kind the result is k_longDouble,
        // even for int or void, so it means something only when isComplex holds.
        TD::Kind nonComplex;
    };
    const Case cases[] = {
        {TD::k_pointer, 1, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_reference, 0, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_array, 1, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_class, 0, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_function, 0, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_otherClass, 0, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_enum, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_bool, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_char, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_signedChar, 1, 1, 1, 0, 0, TD::k_longDouble},
        {TD::k_unsignedChar, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_short, 1, 1, 1, 0, 0, TD::k_longDouble},
        {TD::k_unsignedShort, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_int, 1, 1, 1, 0, 0, TD::k_longDouble},
        {TD::k_unsignedInt, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_long, 1, 1, 1, 0, 0, TD::k_longDouble},
        {TD::k_unsignedLong, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_longLong, 1, 1, 1, 0, 0, TD::k_longDouble},
        {TD::k_unsignedLongLong, 1, 1, 0, 0, 0, TD::k_longDouble},
        {TD::k_float, 1, 0, 0, 1, 0, TD::k_longDouble},
        {TD::k_double, 1, 0, 0, 1, 0, TD::k_longDouble},
        {TD::k_longDouble, 1, 0, 0, 1, 0, TD::k_longDouble},
        {TD::k_complexFloat, 1, 0, 0, 0, 1, TD::k_float},
        {TD::k_complexDouble, 1, 0, 0, 0, 1, TD::k_double},
        {TD::k_complexLongDouble, 1, 0, 0, 0, 1, TD::k_longDouble},
        {TD::k_void, 0, 0, 0, 0, 0, TD::k_longDouble},
        {TD::k_wchar_t, 1, 1, 0, 0, 0, TD::k_longDouble},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Built from the kind alone, without a symbol behind it, which is enough for these
        // predicates except for the signedness of wchar_t.
        const TD t(c.kind);
        EXPECT_EQ(c.arithmetic, services.isArithmetic(t));
        EXPECT_EQ(c.integral, services.isIntegral(t));
        // The signedness of wchar_t depends on the underlying type set in the world, so it is
        // checked after the loop and the 0 in its row is not used.
        if (c.kind != TD::k_wchar_t) {
            EXPECT_EQ(c.isSigned, services.isSigned(t));
        }
        EXPECT_EQ(c.floating, services.isFloatingPoint(t));
        EXPECT_EQ(c.complex, services.isComplex(t));
        EXPECT_EQ(c.nonComplex, services.nonComplexKind(t));
    }
    // wchar_t is as signed as its underlying type.
    w.wcharT = w.predefined(t_unsignedInt);
    EXPECT_EQ(0, services.isSigned(services.wchar_tTypeDescriptor()));
    // A second world with services of its own, so the answer already obtained for the unsigned
    // case cannot carry over. It is declared before signedWide, which refers to its scopes.
    World other;
    other.wcharT = other.predefined(t_signedLongInt);
    EE_VxruiServices signedWide(other.fileScope(), other.fileScope());
    EXPECT_EQ(1, signedWide.isSigned(signedWide.wchar_tTypeDescriptor()));
}

}  // namespace
