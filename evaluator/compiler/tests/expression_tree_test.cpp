// Expression trees, names, declarations and type descriptors: the text
// forms of every node class and of types, qualified names over nested
// stores, member lookup chains, and the depth-first visitor; over
// test-only declarations, stores and literal values in one arena.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_depth_first_visitor.h"
#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_type_descriptor.h"
#include "evaluator/compiler/storage_arena.h"

namespace {

using TD = EE_TypeDescriptor;
using UK = EE_UnaryExpression;
using BK = EE_BinaryExpression;

// Copies by length, so the comparison does not rely on a terminating zero.
std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

// A store whose place in the nesting is whatever the test says. Its lookups find nothing, so the
// tests exercise only names, qualifiers and chains.
class TestStore : public EE_DeclarationStore {
public:
    TestStore(EE_Name* name, int global, EE_DeclarationStore* enclosing)
        : EE_DeclarationStore(name, global), enclosing_(enclosing) {}
    EE_DeclarationStore* enclosingDeclarationStore() override { return enclosing_; }
    EE_DeclarationStore* owningClass() override { return nullptr; }
    EE_Name* qualifiedScopeLookup(const char*, int) override { return nullptr; }
    EE_TypeDescriptor* findTypeInScope(const EE_String&) override { return nullptr; }
    // Lets a test change the nesting after construction, which is the only way to make two stores
    // enclose each other.
    void setEnclosing(EE_DeclarationStore* s) { enclosing_ = s; }
    void setName(EE_Name* n) { name_ = n; }

private:
    EE_DeclarationStore* enclosing_;
};

// The smallest concrete declaration: not a type, not a static member and without a store of its
// own. Its enclosing store may be null, for a name that belongs nowhere.
class TestDeclaration : public EE_Declaration {
public:
    TestDeclaration(const char* name, EE_DeclarationStore* enclosing, EE_StorageArena& arena)
        : EE_Declaration(name, enclosing, arena) {}
    EE_DeclarationStore* enclosingDeclarationStore() override { return enclosing_; }
    int isType() override { return 0; }
    EE_DeclarationStore* declarationStore() override { return nullptr; }
    int isStaticMember() override { return 0; }
    void setTypeDescriptor() override {}
    void analyze() override {}
};

// Keeps the caller's pointer without copying the text, so it is meant for string literals. It has
// no type, and its signature is the text as given.
class TestLiteral : public EE_LiteralValue {
public:
    explicit TestLiteral(const char* text) : text_(text) {}
    EE_TypeDescriptor* typeDescriptor() const override { return nullptr; }
    EE_String signature() const override { return EE_String(text_); }

private:
    const char* text_;
};

// Builds trees by hand, without parser or analysis. The helpers place their objects in the
// fixture's arena and return references, so nothing is deleted one by one and everything stays
// valid until the test ends.
class ExpressionTreeTest : public ::testing::Test {
protected:
    // The global store has no name and no enclosing store; the flag 1 is what marks it as the end
    // of a qualifier.
    ExpressionTreeTest() : global(new (arena) TestStore(nullptr, 1, nullptr)) {}

    TestDeclaration& declare(const char* name, EE_DeclarationStore* store) {
        return *new (arena) TestDeclaration(name, store, arena);
    }
    // Each call declares the text anew in the global store, so two uses of n("x") are separate
    // declarations that merely read the same.
    EE_Name& name(const char* text) { return *new (arena) EE_Name(arena, declare(text, global)); }
    EE_Expression& n(const char* text) { return *new (arena) EE_NameExpression(name(text)); }
    // A class store named after a class declared in the enclosing store.
    TestStore& classStore(const char* className, EE_DeclarationStore* enclosing) {
        // The class's declaration lives in the enclosing store and the new store is named after
        // it. That gives the chain of qualifiers its parts, and tests reach the declaration again
        // through name()->declaration().
        EE_Name* className_ = new (arena) EE_Name(arena, declare(className, enclosing));
        return *new (arena) TestStore(className_, 0, enclosing);
    }
    TD& builtin(TD::Kind k, int isConst = 0) { return *new (arena) TD(k, nullptr, nullptr, 0, isConst); }
    // The const flag belongs to the pointer itself: ptr(i, 1) is "int * const", while a constant
    // target needs builtin(k, 1) as the base and reads "const char *".
    TD& ptr(TD& base, int isConst = 0) { return *new (arena) TD(TD::k_pointer, &base, nullptr, 0, isConst); }
    TD& ref(TD& base) { return *new (arena) TD(TD::k_reference, &base); }
    // A bound of 0 stands for an array without a known size and is written "[]".
    TD& arr(TD& base, long long bound) { return *new (arena) TD(TD::k_array, &base, nullptr, bound); }
    TD& named(TD::Kind k, EE_Declaration& d, int isConst = 0) { return *new (arena) TD(k, nullptr, &d, 0, isConst); }
    EE_Expression& unary(UK::Kind k, EE_Expression& e) { return *new (arena) EE_UnaryExpression(k, e); }
    EE_Expression& binary(BK::Kind k, EE_Expression& l, EE_Expression& r) {
        return *new (arena) EE_BinaryExpression(k, l, r);
    }
    // A call with its arguments written in source order, linked as the
    // parser links them (the last argument first).
    EE_Expression& call(EE_Expression& f, std::vector<EE_Expression*> args) {
        EE_Parameter* list = nullptr;
        // Each argument is put in front of the list so far: {x, y} becomes y, then x, which is why
        // signatures read "f(y, x)" and the visitor meets y first. No arguments leave the list
        // null.
        for (EE_Expression* a : args) list = new (arena) EE_Parameter(*a, list);
        return *new (arena) EE_FunctionCallExpression(f, list);
    }

    // Must be declared before global, because members are initialised in this order and the
    // constructor allocates the global store from the arena.
    EE_StorageArena arena{EE_StorageArena::DefaultPool()};
    TestStore* global;
};

// The text forms of every node class, short and in full.
TEST_F(ExpressionTreeTest, NodeSignatures) {
    TD& intType = builtin(TD::k_int);
    TD& longType = builtin(TD::k_long);
    // A local outside the arena; it lives until the loop below has read the nodes that use it.
    TestLiteral five("5");
    // brief is the node's own mark, from signature(0); full is the whole expression, from
    // signature(1).
    struct Case {
        EE_Expression* node;
        const char* brief;
        const char* full;
    };
    // Assignment, concatenation and comma have an empty mark, so their operands stand side by side
    // as "ab". The dot puts parentheses round its object, "(s).m", and the arrow does not, "p->m".
    // The blanks in "post++" and "post --" differ and are expected exactly so.
    const Case cases[] = {
        {&n("a"), "a", "a"},
        {new (arena) EE_ThisExpression(&ptr(intType)), "this", "this"},
        {new (arena) EE_LiteralExpression(five), "5", "5"},
        {&unary(UK::k_complement, n("x")), "~", "~x"},
        {&unary(UK::k_not, n("x")), "!", "!x"},
        {&unary(UK::k_negate, n("x")), "unary -", "-x"},
        {&unary(UK::k_plus, n("x")), "unary +", "+x"},
        {&unary(UK::k_addressOf, n("x")), "&", "&x"},
        {&unary(UK::k_dereference, n("p")), "unary *", "*(p)"},
        {&unary(UK::k_sizeof, n("x")), "sizeof", "sizeof(x)"},
        {&unary(UK::k_typeid, n("x")), "typeid", "typeid(x)"},
        {&unary(UK::k_creal, n("z")), "creal", "creal(z)"},
        {&unary(UK::k_cimag, n("z")), "cimag", "cimag(z)"},
        {&unary(UK::k_preIncrement, n("x")), "pre ++", "++x"},
        {&unary(UK::k_postIncrement, n("x")), "post++", "x++"},
        {&unary(UK::k_preDecrement, n("x")), "pre --", "--x"},
        {&unary(UK::k_postDecrement, n("x")), "post --", "x--"},
        {&binary(BK::k_subtract, n("a"), n("b")), "-", "a-b"},
        {&binary(BK::k_logicalOr, n("a"), n("b")), "||", "a||b"},
        {&binary(BK::k_lessOrEqual, n("a"), n("b")), "<=", "a<=b"},
        {&binary(BK::k_shiftRight, n("a"), n("b")), ">>", "a>>b"},
        {&binary(BK::k_subscript, n("a"), n("i")), "[]", "a[i]"},
        {&binary(BK::k_assign, n("a"), n("b")), "", "ab"},
        {&binary(BK::k_concatenate, n("a"), n("b")), "", "ab"},
        {&binary(BK::k_comma, n("a"), n("b")), "", "ab"},
        {new (arena) EE_ConditionalExpression(n("c"), n("a"), n("b")), "?:", "c ? a : b"},
        {new (arena) EE_CastExpression(EE_CastExpression::k_cCast, intType, n("x")), "cast", "(int) (x)"},
        {new (arena) EE_CastExpression(EE_CastExpression::k_staticCast, longType, n("x")), "cast",
         "static_cast<long> (x)"},
        {new (arena) EE_CastExpression(EE_CastExpression::k_reinterpretCast, ptr(intType), n("x")), "cast",
         "reinterpret_cast<int *> (x)"},
        {new (arena) EE_CastExpression(EE_CastExpression::k_constCast, ptr(intType), n("x")), "cast",
         "const_cast<int *> (x)"},
        {new (arena) EE_SizeofTypeExpression(arr(intType, 3)), "sizeof", "sizeof(int [3])"},
        {new (arena) EE_TypeidOfTypeExpression(longType), "typeid", "typeid(long)"},
        {new (arena) EE_OffsetofExpression(name("m")), "offsetof", "offsetof"},
        {new (arena) EE_MemberExpression(EE_MemberExpression::k_dot, n("s"), name("m")), ".", "(s).m"},
        {new (arena) EE_MemberExpression(EE_MemberExpression::k_arrow, n("p"), name("m")), "->", "p->m"},
        {new (arena) EE_ParenthesesExpression(n("x")), "()", "(x)"},
        {new (arena) EE_ImaginaryExpression(), "__I", "__I"},
        {&call(n("f"), {}), "()", "f()"},
        {&call(n("f"), {&n("x")}), "()", "f(x)"},
        {&call(n("f"), {&n("x"), &n("y")}), "()", "f(y, x)"},
        // Children are written in full.
        {&binary(BK::k_add, unary(UK::k_dereference, binary(BK::k_subscript, n("a"), n("i"))),
                 *new (arena) EE_ParenthesesExpression(
                     *new (arena) EE_ConditionalExpression(n("c"), call(n("g"), {&n("u"), &n("v")}), n("w")))),
         "+", "*(a[i])+(c ? g(v, u) : w)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(c.brief, str(c.node->signature(0)));
        EXPECT_EQ(c.full, str(c.node->signature(1)));
        // Writing a node out must not count as analysing it.
        EXPECT_EQ(0, c.node->isAnalyzed());
    }
}

TEST_F(ExpressionTreeTest, KindTablesAndClassNumbers) {
    // The position in the table is the numeric value of the kind, so this order has to follow the
    // enumeration; a kind inserted in the middle shifts the texts after it.
    const char* unaryTexts[] = {"~",     "!",     "unary -", "unary +", "&",      "unary *", "sizeof",
                                "typeid", "creal", "cimag",   "pre ++",  "post++", "pre --",  "post --"};
    for (int k = 0; k < 14; ++k) {
        EXPECT_STREQ(unaryTexts[k], UK::unaryExpressionSignature(static_cast<UK::Kind>(k))) << k;
    }
    const char* binaryTexts[] = {"||", "&&", "|", "^", "&", "==", "!=", ">=", "<=", ">", "<",
                                 "<<", ">>", "+", "-", "*", "/",  "%",  "->*", ".*", "[]"};
    for (int k = 0; k < 34; ++k) {
        // Kinds 21 to 33 have no text and must give an empty string; the test on k also keeps the
        // index inside the table.
        EXPECT_STREQ(k < 21 ? binaryTexts[k] : "", BK::binaryExpressionSignature(static_cast<BK::Kind>(k))) << k;
    }
    // One past the last unary kind, and below one before the first binary kind: values outside the
    // enumeration give an empty text.
    EXPECT_STREQ("", UK::unaryExpressionSignature(static_cast<UK::Kind>(14)));
    EXPECT_STREQ("", BK::binaryExpressionSignature(static_cast<BK::Kind>(-1)));

    // Each node answers its own as... operation with itself, all others with none.
    TD& intType = builtin(TD::k_int);
    TestLiteral one("1");
    // Listed in the order of the class numbers, since the loop below compares each index with
    // nodeClass(). The answers array has to keep the same order.
    EE_Expression* nodes[] = {
        &n("a"),
        new (arena) EE_ThisExpression(&ptr(intType)),
        new (arena) EE_LiteralExpression(one),
        &unary(UK::k_not, n("a")),
        &binary(BK::k_add, n("a"), n("b")),
        new (arena) EE_ConditionalExpression(n("a"), n("b"), n("c")),
        new (arena) EE_CastExpression(EE_CastExpression::k_cCast, intType, n("a")),
        new (arena) EE_SizeofTypeExpression(intType),
        new (arena) EE_TypeidOfTypeExpression(intType),
        new (arena) EE_OffsetofExpression(name("m")),
        new (arena) EE_MemberExpression(EE_MemberExpression::k_dot, n("s"), name("m")),
        new (arena) EE_ParenthesesExpression(n("a")),
        new (arena) EE_ImaginaryExpression(),
        &call(n("f"), {}),
    };
    for (unsigned c = 0; c < 14; ++c) {
        EE_Expression& e = *nodes[c];
        SCOPED_TRACE(c);
        EXPECT_EQ(c, static_cast<unsigned>(e.nodeClass()));
        const void* answers[] = {e.asNameExpression(),        e.asThisExpression(),       e.asLiteralExpression(),
                                 e.asUnaryExpression(),       e.asBinaryExpression(),     e.asConditionalExpression(),
                                 e.asCastExpression(),        e.asSizeofTypeExpression(), e.asTypeidOfTypeExpression(),
                                 e.asOffsetofExpression(),    e.asMemberExpression(),     e.asParenthesesExpression(),
                                 e.asImaginaryExpression(),   e.asFunctionCallExpression()};
        // Compares plain addresses, so an answer must be the node itself and no other object, and
        // the other thirteen answers must be null. For c = 4 only asBinaryExpression may return
        // something.
        for (unsigned a = 0; a < 14; ++a) EXPECT_EQ(a == c ? static_cast<const void*>(&e) : nullptr, answers[a]) << a;
    }
    // A cast carries its target type from the start; other nodes start untyped.
    EXPECT_EQ(&intType, nodes[6]->typeDescriptor());
    EXPECT_EQ(nullptr, nodes[3]->typeDescriptor());
    // The this node is given its type on construction, so it has one before analysis as well.
    EXPECT_NE(nullptr, nodes[1]->typeDescriptor());
}

// Covers how a type is written around an unnamed declarator, how const is placed, and how classes
// and enumerations are qualified by the stores that enclose them.
TEST_F(ExpressionTreeTest, TypeSignatures) {
    TestStore& a = classStore("A", global);
    TestStore& b = classStore("B", &a);
    // classStore declared A itself, so the declaration behind the store's name is known to be a
    // TestDeclaration and the cast holds.
    TestDeclaration& classA = static_cast<TestDeclaration&>(*a.name()->declaration());
    TestDeclaration& classB = declare("C", &b);
    TestDeclaration& enumE = declare("E", global);
    // Without an enclosing store there is nothing to qualify with, so the text is "Orphan" without
    // a leading "::".
    TestDeclaration& orphan = declare("Orphan", nullptr);
    TD& i = builtin(TD::k_int);
    TD& c = builtin(TD::k_char);
    // A function is written by its return type alone: "int", and "int *" for a pointer to it. One
    // without a return type gives an empty text.
    TD& function = *new (arena) TD(TD::k_function, &i);
    struct Case {
        TD* type;
        const char* text;
    };
    // A pointer or reference to an array needs parentheses, as "[3]" would otherwise bind first:
    // ptr(arr(i, 3)) is "int (*)[3]" but arr(ptr(i), 3) is "int *[3]". Nested, arr(ptr(arr(i, 3)),
    // 2) gives "int (*[2])[3]". The bound 4294967296 is 2 to the 32nd and would be lost in 32
    // bits.
    const Case cases[] = {
        {&i, "int"},
        {&builtin(TD::k_int, 1), "const int"},
        {&ptr(i), "int *"},
        {&ptr(ptr(c), 1), "char ** const"},
        {&ptr(builtin(TD::k_char, 1)), "const char *"},
        {&ptr(i, 1), "int * const"},
        {&arr(ptr(i), 3), "int *[3]"},
        {&ptr(arr(i, 3)), "int (*)[3]"},
        {&ptr(ptr(arr(i, 3))), "int (**)[3]"},
        {&arr(ptr(arr(i, 3)), 2), "int (*[2])[3]"},
        {&ref(arr(i, 3)), "int (&)[3]"},
        {&arr(arr(i, 3), 2), "int [2][3]"},
        {&arr(i, 0), "int []"},
        {&arr(c, 4294967296LL), "char [4294967296]"},
        {&ref(named(TD::k_class, classA)), "::A &"},
        {&ptr(named(TD::k_class, classB)), "::A::B::C *"},
        {&named(TD::k_enum, enumE, 1), "const ::E"},
        {&named(TD::k_otherClass, orphan), "Orphan"},
        {&ptr(function), "int *"},
        {&function, "int"},
        {new (arena) TD(TD::k_function), ""},
    };
    for (const Case& t : cases) EXPECT_EQ(t.text, str(t.type->signature()));
    // Every built-in kind by its text.
    const char* texts[] = {"bool",        "char",        "signed char",    "unsigned char",     "short",
                           "unsigned short", "int",      "unsigned int",   "long",              "unsigned long",
                           "long long",   "unsigned long long", "float",   "double",            "long double",
                           "complex float", "complex double", "complex long double", "void",    "wchar_t"};
    // Relies on the built-in kinds being consecutive from k_bool to k_wchar_t, in the order of
    // texts. The pointer around each kind shows its text as part of a larger type, for example
    // "bool *".
    for (int k = TD::k_bool; k <= TD::k_wchar_t; ++k) {
        EXPECT_EQ(std::string(texts[k - TD::k_bool]) + " *", str(ptr(builtin(static_cast<TD::Kind>(k))).signature()));
    }
}

TEST_F(ExpressionTreeTest, QualifiedNamesOverNestedStores) {
    TestStore& a = classStore("A", global);
    TestStore& b = classStore("B", &a);
    // Has neither a name nor the global flag, like a block in a function. It adds an empty part
    // and a separator, so "::A::B::" becomes "::A::B::::".
    TestStore block(nullptr, 0, &b);
    TestDeclaration& x = declare("x", global);
    TestDeclaration& m = declare("m", &b);
    TestDeclaration& local = declare("local", &block);
    TestDeclaration& loose = declare("loose", nullptr);
    struct Case {
        EE_DeclarationStore* store;
        const char* qualifier;
    };
    const Case stores[] = {{global, "::"}, {&a, "::A::"}, {&b, "::A::B::"}, {&block, "::A::B::::"}};
    for (const Case& s : stores) {
        EE_String q;
        s.store->qualifierString(q);
        EXPECT_EQ(s.qualifier, str(q));
    }
    struct Name {
        EE_Declaration* d;
        const char* id;
        const char* full;
    };
    const Name names[] = {{&x, "x", "::x"}, {&m, "m", "::A::B::m"}, {&local, "local", "::A::B::::local"},
                          {&loose, "loose", "loose"}};
    for (const Name& t : names) {
        // Starts with "<" to show that id and fullyQualifiedName append to the string and keep
        // what it already holds.
        EE_String id("<");
        t.d->id(id);
        EE_String full("<");
        t.d->fullyQualifiedName(full);
        EXPECT_EQ(std::string("<") + t.id, str(id));
        EXPECT_EQ(std::string("<") + t.full, str(full));
    }
    // Goes from a member to the declaration of the class around it: m lies in B's store and gives
    // B, and B itself lies in A's store and gives A.
    EXPECT_EQ(b.name()->declaration(), m.classOfEnclosingMemberDeclarationStore());
    EXPECT_EQ(a.name()->declaration(), b.name()->declaration()->classOfEnclosingMemberDeclarationStore());
    // No class is found for a declaration in the global store, in a nameless block, even one
    // inside a class, or in no store at all.
    EXPECT_EQ(nullptr, x.classOfEnclosingMemberDeclarationStore());
    EXPECT_EQ(nullptr, local.classOfEnclosingMemberDeclarationStore());
    EXPECT_EQ(nullptr, loose.classOfEnclosingMemberDeclarationStore());
    EXPECT_EQ(nullptr, x.typeDescriptor());

    // The name is the arena's own copy.
    char text[] = "copied";
    TestDeclaration& copied = declare(text, global);
    // Had the declaration kept the caller's pointer, its name would now read "Xopied".
    text[0] = 'X';
    EXPECT_EQ("copied", str(copied.name()));

    // Stores without a way to the global store, even in a loop, end.
    TestStore& p = classStore("P", nullptr);
    TestStore& q = classStore("Q", &p);
    EE_String open;
    q.qualifierString(open);
    // The leading "::" comes from the global store, which this chain never reaches, so the text
    // starts with P.
    EXPECT_EQ("P::Q::", str(open));
    // P now encloses Q and Q encloses P. The walk has to notice that it is back where it began and
    // write each store once, as before the loop was made.
    p.setEnclosing(&q);
    EE_String loop;
    q.qualifierString(loop);
    EXPECT_EQ("P::Q::", str(loop));
}

TEST_F(ExpressionTreeTest, MemberNamesAndTheirChains) {
    TestStore& a = classStore("A", global);
    TestStore& b = classStore("B", global);
    TestDeclaration& m = declare("m", &b);
    // Each call makes a fresh component. Joining rewrites the next links, so chains that are to
    // start out separate must not share one.
    auto component = [this](EE_DeclarationStore& s) { return new (arena) EE_MemberLookupChainComponent(s); };
    auto stores = [](EE_Name& name) {
        std::vector<EE_DeclarationStore*> out;
        // The limit of 10 ends the walk if a faulty join made a loop, so the comparison fails and
        // the test does not hang.
        for (EE_MemberLookupChainComponent* c = name.memberLookupChain(); c != nullptr && out.size() < 10; c = c->next)
            out.push_back(c->store);
        return out;
    };

    EE_Name& plain = name("v");
    EXPECT_EQ(nullptr, plain.memberLookupChain());
    EXPECT_EQ(nullptr, plain.asMemberName());
    EXPECT_EQ("v", str(plain.signature()));
    EE_MemberName& other = *new (arena) EE_MemberName(arena, m, component(a));
    // A plain name has no chain to add and answers with itself, where a member name answers with
    // the other name.
    EXPECT_EQ(&plain, plain.prependChainOnChain(other));
    EXPECT_EQ(&arena, &plain.arena());

    // A chain of one class store: the member by its class's qualifier.
    EE_MemberName& inB = *new (arena) EE_MemberName(arena, m, component(b));
    EXPECT_EQ(&inB, inB.asMemberName());
    EXPECT_EQ("::B::m", str(inB.signature()));
    // A plain name cannot carry a chain, so there is nothing to join onto and the answer is null.
    EXPECT_EQ(nullptr, inB.prependChainOnChain(plain));
    EXPECT_EQ(std::vector<EE_DeclarationStore*>{&b}, stores(inB));

    // Without a chain of its own the name hands other back untouched.
    EE_MemberName& bare = *new (arena) EE_MemberName(arena, m);
    EXPECT_EQ(&other, bare.prependChainOnChain(other));
    EXPECT_EQ(std::vector<EE_DeclarationStore*>{&a}, stores(other));
    // The call returned other but gave bare no part of its chain.
    EXPECT_EQ(nullptr, bare.memberLookupChain());

    // Both with chains: other's runs first and on into this one's.
    EXPECT_EQ(&other, inB.prependChainOnChain(other));
    // A's component now links to B's and both names start at A's, so they see the same list and
    // end in the very same component, not in copies.
    const std::vector<EE_DeclarationStore*> joined{&a, &b};
    EXPECT_EQ(joined, stores(inB));
    EXPECT_EQ(joined, stores(other));
    EXPECT_EQ(inB.lastChainComponent(), other.lastChainComponent());
    // Each store in the chain writes its full qualifier, "::A::" and then "::B::", before the
    // member's name.
    EXPECT_EQ("::A::::B::m", str(inB.signature()));
    // Joining the same chains again makes no loop.
    EXPECT_EQ(&other, inB.prependChainOnChain(other));
    EXPECT_EQ(joined, stores(inB));
    // Both names already share one chain here; linking its end to its start again would close a
    // circle, so the end must still point to null.
    EXPECT_EQ(nullptr, inB.lastChainComponent()->next);
}

// Notes what the walk meets and in which order. An override that calls the base version lets the
// walk go on to the children; one that does not ends it at that node.
class Recorder : public EE_DepthFirstVisitor {
public:
    void visitNameExpression(EE_NameExpression& e) override {
        ++names;
        order.push_back(str(e.signature(0)));
    }
    void visitLiteralExpression(EE_LiteralExpression& e) override { order.push_back(str(e.signature(0))); }
    void visitParameter(EE_Parameter& p) override {
        ++parameters;
        // Without this call the argument's expression would not be visited and the count of names
        // would miss it.
        EE_DepthFirstVisitor::visitParameter(p);
    }
    void visitMemberExpression(EE_MemberExpression& e) override {
        // Recorded before descending, so "->" comes ahead of its object p in the expected order.
        order.push_back(str(e.signature(0)));
        EE_DepthFirstVisitor::visitMemberExpression(e);
    }
    unsigned names = 0;
    unsigned parameters = 0;
    std::vector<std::string> order;
};

TEST_F(ExpressionTreeTest, VisitorWalksChildrenLeftToRight) {
    {
        Recorder r;
        r.visitExpression(call(n("f"), {&n("a")}));
        // The callee counts as a name too: f and a.
        EXPECT_EQ(2u, r.names);
        EXPECT_EQ(1u, r.parameters);
    }
    {
        Recorder r;
        r.visitExpression(binary(BK::k_subscript, n("a"), n("b")));
        EXPECT_EQ(2u, r.names);
    }
    // Every node class with children; the arguments in list order (the last
    // written first); the member name and the leaves without children are
    // not descended into.
    TD& intType = builtin(TD::k_int);
    TestLiteral seven("7");
    // Stands for !c ? (f)(x, (int)y) : p->m + 7. The not, the parentheses, the cast and the
    // addition leave no entry in order, so what appears beneath them shows that the walk went
    // through.
    EE_Expression& tree = *new (arena) EE_ConditionalExpression(
        unary(UK::k_not, n("c")),
        call(*new (arena) EE_ParenthesesExpression(n("f")),
             {&n("x"), new (arena) EE_CastExpression(EE_CastExpression::k_cCast, intType, n("y"))}),
        binary(BK::k_add, *new (arena) EE_MemberExpression(EE_MemberExpression::k_arrow, n("p"), name("m")),
               *new (arena) EE_LiteralExpression(seven)));
    Recorder r;
    r.visitExpression(tree);
    // The condition gives c, the call gives f and then its list from the front, y before x, and
    // the sum gives "->", p and 7. The member m is missing because it is held as a name and not as
    // a child expression.
    const std::vector<std::string> expected{"c", "f", "y", "x", "->", "p", "7"};
    EXPECT_EQ(expected, r.order);
    EXPECT_EQ(2u, r.parameters);
    Recorder leaves;
    for (EE_Expression* leaf : std::vector<EE_Expression*>{
             new (arena) EE_SizeofTypeExpression(intType), new (arena) EE_TypeidOfTypeExpression(intType),
             new (arena) EE_OffsetofExpression(name("m")), new (arena) EE_ImaginaryExpression(),
             new (arena) EE_ThisExpression(&ptr(intType))}) {
        leaves.visitExpression(*leaf);
    }
    // The offsetof node holds the name m, but not as a name expression, so it does not count.
    EXPECT_EQ(0u, leaves.names);
}

// An argument list as long as a text of a megabyte allows is written out and
// walked without recursing per argument.
TEST_F(ExpressionTreeTest, LongArgumentListsDoNotRecurse) {
    // All arguments share this one name; only the expression and parameter nodes are made anew for
    // each.
    EE_Name& one = name("1");
    EE_Parameter* list = nullptr;
    // One nested call per argument would mean 100000 stack frames, enough to make recursion along
    // the list likely to exhaust the stack.
    constexpr unsigned kCount = 100000;
    // Links the list directly, each new parameter in front of the previous ones, which needs no
    // vector of all the arguments.
    for (unsigned k = 0; k < kCount; ++k) list = new (arena) EE_Parameter(*new (arena) EE_NameExpression(one), list);
    EE_FunctionCallExpression& f = *new (arena) EE_FunctionCallExpression(n("f"), list);
    const EE_String text = f.signature(1);
    // "f(" is 2 characters, the arguments 100000, the 99999 separators ", " 199998 and ")" 1,
    // together 300001.
    EXPECT_EQ(2u + kCount + (kCount - 1) * 2 + 1u, text.length());
    Recorder r;
    r.visitExpression(f);
    // One name for each argument and one for the callee f.
    EXPECT_EQ(kCount + 1, r.names);
}

}  // namespace
