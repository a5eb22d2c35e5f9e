// Scopes over a scripted tree of engine contexts: containers found lazily
// from a block nested in a member function out to the file scope, "this"
// found through the inner scope and kept by the member function scope only,
// class scopes shared across units, class and structure members, class
// descriptors with their bases last-declared first.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/runtime/symbol_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using R = TypeRecords;

// A zero-filled symbol entry (the reader's constructor is not linked here).
struct SymbolRecord {
    // The alignment makes the cast in entry() valid for SYMBOL_ENTRY, and fields a test does not
    // set read as zero. Maps hold the address of these bytes, so a record must stay where it is
    // while it is in use.
    alignas(SYMBOL_ENTRY) unsigned char bytes[sizeof(SYMBOL_ENTRY)] = {};
    SYMBOL_ENTRY& entry() { return *reinterpret_cast<SYMBOL_ENTRY*>(bytes); }
};

// The engine's contexts: types, containers, block symbols, symbols by name
// (searched outward like the engine does), class contexts.
struct Contexts {
    std::map<CONTEXT_INFO*, unsigned short> type;
    // The second value is reported as the isUnit flag: 1 when the container is a compilation unit,
    // as for F inside U, and 0 for a block inside a block or function.
    std::map<CONTEXT_INFO*, std::pair<CONTEXT_INFO*, unsigned>> up;
    std::map<CONTEXT_INFO*, const SYMBOL_ENTRY*> block;
    std::map<std::pair<CONTEXT_INFO*, std::string>, const SYMBOL_ENTRY*> symbols;
    std::vector<std::pair<std::string, unsigned>> searches;  // name, mask
    CONTEXT_INFO* classContext = nullptr;

    // One shared instance, because the engine calls are plain static functions with no object to
    // carry state. SetUp replaces it, so nothing scripted by one test reaches the next.
    static Contexts& the() {
        static Contexts c;
        return c;
    }
    static CONTEXT_INFO* at(int n) {
        static char places[16];
        return reinterpret_cast<CONTEXT_INFO*>(&places[n]);
    }

    static std::uint16_t contextType(CONTEXT_INFO* c, std::uint16_t* out) {
        const auto f = the().type.find(c);
        // Across these functions 2 means the context is unknown and 8 means it was asked properly
        // but nothing was found. In both cases of a map miss the output is left untouched.
        if (f == the().type.end()) return 2;
        *out = f->second;
        return 0;
    }
    static std::uint16_t containing(CONTEXT_INFO* c, CONTEXT_INFO** out, std::uint32_t* isUnit) {
        const auto f = the().up.find(c);
        if (f == the().up.end()) return 2;
        *out = f->second.first;
        *isUnit = f->second.second;
        return 0;
    }
    static std::uint16_t blockSymbol(CONTEXT_INFO* c, const SYMBOL_ENTRY** out) {
        const auto f = the().block.find(c);
        if (f == the().block.end()) return 8;
        *out = f->second;
        return 0;
    }
    static std::uint16_t search(CONTEXT_INFO* c, const unsigned char* name, unsigned, unsigned mask,
                                const SYMBOL_ENTRY** out) {
        const std::string n(reinterpret_cast<const char*>(name));
        the().searches.emplace_back(n, mask);
        // Climbs until a context holds the name or has no container. Asked for "this" from B2, it
        // tries B2, B1 and then F, where the fixture puts it; asked for an undeclared name it also
        // tries U and returns 8.
        for (CONTEXT_INFO* at = c; at != nullptr;) {
            const auto f = the().symbols.find({at, n});
            if (f != the().symbols.end()) {
                *out = f->second;
                return 0;
            }
            const auto u = the().up.find(at);
            at = u != the().up.end() ? u->second.first : nullptr;
        }
        return 8;
    }
    static std::uint16_t searchClass(CONTEXT_INFO*, const _TYPE_INDEX*, CONTEXT_INFO** out) {
        *out = the().classContext;
        // A null classContext is the way to script "no class context", which makes a class scope
        // fall back to the context of the file.
        return the().classContext != nullptr ? 0 : 8;
    }
};

// Gives every test the same four nested contexts and an engine that answers from Contexts. Tests
// then add what differs, mostly the symbol at F through memberFunctionAt(), and create scopes that
// register themselves with the handle's state.
class ScopesTest : public TypesTest {
protected:
    void SetUp() override {
        TypesTest::SetUp();
        Contexts::the() = Contexts();
        DBG2_SERVICE_FUNCTIONS& t = SVC::_serviceFunctions;
        t.entry[12] = scripted::entry<ServiceCall::GetContextWord>(Contexts::contextType);
        t.entry[13] = scripted::entry<ServiceCall::GetContainingContext>(Contexts::containing);
        t.entry[17] = scripted::entry<ServiceCall::SearchForSymbolEntry>(Contexts::search);
        t.entry[18] = scripted::entry<ServiceCall::SearchForClass>(Contexts::searchClass);
        t.entry[19] = scripted::entry<ServiceCall::GetBlockSymbol>(Contexts::blockSymbol);
        // The unit U (0) holds the member function F (1), which holds the
        // block B1 (2), which holds the block B2 (3).
        Contexts& c = Contexts::the();
        // U alone has type 1, and that is what marks it as the unit when the file scope is looked
        // for. F has type 2 like the blocks; its block symbol is what sets it apart.
        c.type = {{U, 1}, {F, 2}, {B1, 2}, {B2, 2}};
        c.up = {{F, {U, 1}}, {B1, {F, 0}}, {B2, {B1, 0}}};
        plainBlock_.entry().kind = SE_BLOCK;
        // F is left out on purpose of the test at hand: until memberFunctionAt() gives it a
        // symbol, asking for its block symbol returns 8.
        c.block = {{B1, &plainBlock_.entry()}, {B2, &plainBlock_.entry()}};
        self_.entry().kind = SE_AUTO;
        // Placed at F and not at the blocks, so a block can reach "this" just by searching
        // outward.
        c.symbols[{F, "this"}] = &self_.entry();
        // The starting point for ScopeItem::fileScope(), which has to climb B2, B1, F and U to get
        // its answer.
        state_._context = B2;
    }
    // A scope unlinks itself when destroyed, so deleting the head moves the list on and the loop
    // ends. This runs before the base class tears down the state that the scopes are linked into.
    void TearDown() override {
        while (state_._scopes != nullptr) delete state_._scopes;
        TypesTest::TearDown();
    }

    // class S { int a; void f(); static void g(); } with f's record.
    _TYPE_INDEX classS(R& u, bool staticF) {
        // The record numbers matter to callers, who fetch them with u.at(): 10 is the class, 20
        // and 23 are the function records of f and g, 21 and 22 their member records. fcnInfo ties
        // 21 to 20 and 22 to 23, so a symbol typed by a bare function record can still be matched
        // to its member.
        const _TYPE_INDEX fn = u.function(20, R::pre(151));
        TYPE_ENTRY f(TE_MEMBERFUNCTION), g(TE_MEMBERFUNCTION);
        f.memberfunction.fcnInfo = fn;
        f.memberfunction.name = "f";
        f.memberfunction.flags = staticF ? TNmemberfunction::kStatic : 0u;
        g.memberfunction.fcnInfo = u.function(23, R::pre(130));
        g.memberfunction.name = "g";
        g.memberfunction.flags = TNmemberfunction::kStatic;
        // The last argument agrees with the length of the type list: a, f and g make 3.
        return u.classType(10, "S", 4,
                           u.typeList(11, {u.member(12, "a", R::pre(130), 0), u.add(21, f), u.add(22, g)}), false, 3);
    }
    // There is one method_ record, so a second call changes what every context given it earlier
    // reports. The two fields name the class and either a member record or a function record in
    // it.
    void memberFunctionAt(CONTEXT_INFO* context, _TYPE_INDEX cls, _TYPE_INDEX type) {
        method_.entry().kind = SE_MEMBER_FUNCTION;
        method_.entry().body.memberFunction.classType = cls;
        method_.entry().body.memberFunction.type = type;
        Contexts::the().block[context] = &method_.entry();
    }
    static unsigned searchesFor(const char* name) {
        unsigned n = 0;
        // The comparison adds 0 or 1 per logged search. Tests use the count to tell a kept symbol
        // from one asked for again.
        for (const auto& s : Contexts::the().searches) n += s.first == name;
        return n;
    }

    CONTEXT_INFO* const U = Contexts::at(0);
    CONTEXT_INFO* const F = Contexts::at(1);
    CONTEXT_INFO* const B1 = Contexts::at(2);
    CONTEXT_INFO* const B2 = Contexts::at(3);
    SymbolRecord plainBlock_, self_, method_;
};

// Starts at the innermost block and asks for one container at a time, checking after each step
// what was created and what was searched for. Building the block scope alone must not create the
// file scope.
TEST_F(ScopesTest, ContainersFromANestedBlockOutToTheFile) {
    R u(1);
    const _TYPE_INDEX s = classS(u, false);
    memberFunctionAt(F, s, u.at(21));
    // Not deleted here: a new scope is linked into state_._scopes, and TearDown frees it from
    // there.
    ScopeItem* inner = new ScopeItem(B2, 0);
    EXPECT_TRUE(inner->isBlock());
    EXPECT_EQ(nullptr, state_._fileScope);

    ScopeItem* outer = inner->container();
    ASSERT_NE(nullptr, outer);
    EXPECT_EQ(B1, outer->context());
    EXPECT_TRUE(outer->isBlock());
    EXPECT_FALSE(outer->isMemberFunction());
    EXPECT_EQ(outer, inner->container());  // kept

    ScopeItem* method = outer->container();
    ASSERT_NE(nullptr, method);
    EXPECT_TRUE(method->isMemberFunction());
    EXPECT_FALSE(method->isStaticMember());
    // A member function scope answers yes to isBlock() too, so code that tells the two apart has
    // to test isMemberFunction().
    EXPECT_TRUE(method->isBlock());
    // "this" was found through the outer block, which did not keep it.
    EXPECT_EQ(1u, searchesFor("this"));
    // With 0 as second argument findVariable() looks just at what the scope already keeps. Null
    // from outer and a symbol from method show that "this" was moved, and the unchanged count
    // shows that neither call went to the engine.
    EXPECT_EQ(nullptr, outer->findVariable("this", 0));
    ASSERT_NE(nullptr, method->findVariable("this", 0));
    EXPECT_EQ(1u, searchesFor("this"));
    // The mask used for scopes other than the file scope, since the search ran through the outer
    // block; a file scope would have passed 0x400210.
    EXPECT_EQ(0x400058u, Contexts::the().searches.back().second);

    ScopeItem* cls = method->container();
    ASSERT_NE(nullptr, cls);
    EXPECT_TRUE(cls->isClass());
    EXPECT_STREQ("class S", cls->type().demangledTypeName());
    EXPECT_EQ(U, cls->context());  // no class context: the file's

    ScopeItem* file = cls->container();
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->isFile());
    EXPECT_EQ(file, state_._fileScope);
    EXPECT_EQ(file, ScopeItem::fileScope());
    // The file scope ends the chain, so a loop over container() stops here.
    EXPECT_EQ(nullptr, file->container());

    // Finding the text at position 0 checks the prefix and leaves the rest of the name open. For
    // the class, the 10 in brackets is the record number classS() gave it.
    EXPECT_EQ(0u, std::string(method->name()).find("-Member Function Scope ("));
    EXPECT_EQ(0u, std::string(inner->name()).find("-Block Scope ("));
    EXPECT_EQ(0u, std::string(file->name()).find("-File Scope ("));
    EXPECT_NE(std::string::npos, std::string(cls->name()).find(") = \"class S\" = [10]-")) << cls->name();
}

// A "this" the inner block already holds stays the inner block's.
TEST_F(ScopesTest, ThisAlreadyKeptByTheInnerScopeIsNotTaken) {
    R u(1);
    memberFunctionAt(F, classS(u, false), u.at(21));
    ScopeItem* outer = new ScopeItem(B1, 0);
    // Must come before container(): asking with 1 makes the outer block keep "this" as its own. In
    // the opposite order the member function scope would take it, as in the test above.
    SymbolItem* self = outer->findVariable("this", 1);
    ASSERT_NE(nullptr, self);
    ScopeItem* method = outer->container();
    EXPECT_TRUE(method->isMemberFunction());
    EXPECT_EQ(self, outer->findVariable("this", 0));
    EXPECT_EQ(nullptr, method->findVariable("this", 0));
}

// The symbol of a member function may point at the member record or straight at the function
// record, and the static flag must be found either way. Record 20 appears twice, once with f
// static and once not, so the answer has to come from the member that refers to it.
TEST_F(ScopesTest, StaticMemberFunctionsHoldNoThis) {
    const struct {
        const char* what;
        bool staticF;
        unsigned symbolType;  // the symbol's type: 21 the member record, 20 f's function, 23 g's function
        bool isStatic;
    } cases[] = {
        {"member record", false, 21, false},
        {"static member record", true, 21, true},
        {"function record of f", false, 20, false},
        {"function record of g", false, 23, true},
        {"function record of a static f", true, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        while (state_._scopes != nullptr) delete state_._scopes;
        // Cleared so that the count of searches for "this" below belongs to this case alone.
        Contexts::the().searches.clear();
        state_._typeCache.clearCache();  // the records of the last case are gone
        R u(1);
        memberFunctionAt(F, classS(u, c.staticF), u.at(c.symbolType));
        // The scope is reached through B1 because the search for "this" runs through the inner
        // scope that asks for its container.
        ScopeItem* method = (new ScopeItem(B1, 0))->container();
        ASSERT_NE(nullptr, method);
        EXPECT_TRUE(method->isMemberFunction());
        EXPECT_EQ(c.isStatic, method->isStaticMember());
        // For a static member the engine is not even asked, though "this" is declared at F and
        // would be found.
        EXPECT_EQ(c.isStatic ? 0u : 1u, searchesFor("this"));
        EXPECT_EQ(c.isStatic, method->findVariable("this", 0) == nullptr);
    }
}

// Builds the member function scope directly from symbols whose class or type cannot be matched.
// Number 99 was never added, 30 is a pointer, 31 is a function record that neither f nor g refers
// to, and in the last row the type is good but the class is a pointer.
TEST_F(ScopesTest, MemberFunctionRecordsThatDoNotFit) {
    R u(1);
    const _TYPE_INDEX s = classS(u, false);
    ScopeItem& from = *new ScopeItem(B1, 0);
    const struct {
        const char* what;
        _TYPE_INDEX cls, type;
    } cases[] = {
        {"no record", s, u.at(99)},
        {"a pointer record", s, u.pointer(30, R::pre(130))},
        {"a function no member has", s, u.function(31, R::pre(137))},
        {"a class that is no class", u.pointer(32, R::pre(130)), u.at(20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memberFunctionAt(F, c.cls, c.type);
        // When a constructor throws, new releases the storage itself, so there is no object to
        // delete. The lambda needs method_ to be filled for this row first.
        EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { new ScopeItem(F, method_.entry(), from); }));
    }
}

// Both units declare the same S, so s1 and s2 have different indexes but compare equal. Class
// scopes are looked up by that equality, and one scope serves both.
TEST_F(ScopesTest, ClassScopesAreSharedAcrossUnits) {
    R a(1), b(2);
    const TypeItem s1(classS(a, false)), s2(classS(b, false));
    // With a class context scripted the scope takes B1 as its context, where the first test saw it
    // fall back to U.
    Contexts::the().classContext = B1;
    // Created with no container, which leaves room for the later call to supply one.
    ScopeItem* scope = ScopeItem::getClassScope(s1, nullptr);
    ASSERT_NE(nullptr, scope);
    EXPECT_EQ(B1, scope->context());
    ScopeItem* given = new ScopeItem(U, 1);
    EXPECT_EQ(scope, ScopeItem::getClassScope(s2, given));
    EXPECT_EQ(given, scope->container());  // taken as it had none
    EXPECT_EQ(scope, ScopeItem::findClassScopeByType(s2));
    // Types that are no class give null and not an exception: first a predefined number, then a
    // pointer record.
    EXPECT_EQ(nullptr, ScopeItem::getClassScope(TypeItem(130u), nullptr));
    EXPECT_EQ(nullptr, ScopeItem::getClassScope(TypeItem(a.pointer(40, R::pre(130))), nullptr));
    EXPECT_NE(std::string::npos, scripted::joined().find("Found invalid type 25"));
}

// Each row pairs a name with a selector and expects the number of the record returned. A data
// member or function gives its member record, 23 for x and 28 for run. A nested type gives the
// type behind the definition: T is 25 and not 24, N is 27 and not 26. The name "inherited" gives
// the empty type, as the search does not enter base classes.
TEST_F(ScopesTest, ClassMembersBySelector) {
    R u(1);
    // class Base { int inherited; }; class D : Base { int x; typedef int T; class N; void run(); };
    const _TYPE_INDEX base =
        u.classType(1, "Base", 4, u.typeList(2, {u.member(3, "inherited", R::pre(130), 0)}), false, 1);
    TYPE_ENTRY bc(TE_BASECLASS), fn(TE_MEMBERFUNCTION), nested(TE_CLASS);
    bc.baseclass.type = base;
    fn.memberfunction.name = "run";
    fn.memberfunction.fcnInfo = u.function(9, R::pre(151));
    nested.classType.mangledName = nested.classType.name = "N";
    const _TYPE_INDEX d = u.classType(
        20, "D", 8,
        u.typeList(21, {u.add(22, bc), u.member(23, "x", R::pre(130), 4, TNclassmember::kConst),
                        u.classdef(24, "T", u.userdef(25, "T", R::pre(130))), u.classdef(26, "N", u.add(27, nested)),
                        u.add(28, fn)}),
        false, 5);
    ScopeItem* scope = ScopeItem::getClassScope(TypeItem(d), nullptr);
    ASSERT_NE(nullptr, scope);
    const struct {
        const char* name;
        ScopeItem::FindClassSet which;
        int code;  // 0: the empty type
    } cases[] = {
        {"x", ScopeItem::FindDataMember, 23},        {"x", ScopeItem::FindDataMemberOrType, 23},
        {"x", ScopeItem::FindType, 0},               {"inherited", ScopeItem::FindDataMember, 0},
        {"T", ScopeItem::FindType, 25},              {"T", ScopeItem::FindDataMemberOrType, 25},
        {"T", ScopeItem::FindDataMember, 0},         {"N", ScopeItem::FindType, 27},
        {"run", ScopeItem::FindMemberFunction, 28},  {"run", ScopeItem::FindDataMember, 0},
        {"missing", ScopeItem::FindDataMemberOrType, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.which));
        const TypeItem found = scope->findClassMember(c.name, c.which);
        if (c.code == 0) EXPECT_TRUE(found.index().isEmpty());
        else EXPECT_TRUE(found.index() == u.at(c.code));
    }
    // The member's record gives its type and offset.
    const TYPE_ENTRY* x = TypeItem::rawEntry(scope->findClassMember("x", ScopeItem::FindDataMember).index());
    ASSERT_NE(nullptr, x);
    // The 4 bytes of Base come first, so x starts at 4.
    EXPECT_EQ(4u, x->classmember.offset.low);
    long long offset = 0;
    // Class and structure lookups are not interchangeable: asking a class scope for a structure
    // member raises, and so does asking for a class member in a scope that has no class at all.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { scope->findStructMember("x", offset); }));
    EXPECT_EQ(InvalidOp::RTRC_Other,
              raised([] { ScopeItem(Contexts::at(9), 1).findClassMember("x", ScopeItem::FindDataMember); }));
}

TEST_F(ScopesTest, StructureMembersAndTheirOffsets) {
    R u(1);
    // Declared last to first because each node takes the address of the one after it. The
    // resulting order is v, before, back, and the type list below runs in the same order, so
    // position pairs a name with its type.
    TN_NAMELIST third{"back", {0xFFFFFFF8u, 1}, nullptr}, second{"before", {0xFFFFFFF8u, 0}, &third},
        first{"v", {4, 0}, &second};
    TYPE_ENTRY names(TE_LIST), st(TE_STRUCTURE);
    names.list.kind = TNlist::kNameList;
    names.list.first.names = &first;
    st.structure.name = "P";
    st.structure.size = 8;
    st.structure.nameList = u.add(1, names);
    st.structure.typeList = u.typeList(2, {R::pre(130), R::pre(137), R::pre(129)});
    ScopeItem* scope = ScopeItem::getClassScope(TypeItem(u.add(3, st)), nullptr);
    ASSERT_NE(nullptr, scope);
    EXPECT_TRUE(scope->isStruct());
    const struct {
        const char* name;
        unsigned type;
        long long offset;
    } cases[] = {{"v", 130, 4}, {"before", 137, -8}, {"back", 129, 0xFFFFFFF8ll}, {"none", 0, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long long offset = 77;
        const TypeItem t = scope->findStructMember(c.name, offset);
        EXPECT_TRUE(t.index() == c.type);
        EXPECT_EQ(c.offset, offset);
    }
    // The reverse of the class case: a structure scope refuses the class member lookup.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { scope->findClassMember("v", ScopeItem::FindDataMember); }));
    const ClassInfoBlock* info = scope->classInfo();
    EXPECT_EQ(8, info->size);
    EXPECT_TRUE(info->isStructure);
    EXPECT_FALSE(info->isClass);
}

// C holds A at 0, B at 8 and k at 16, 20 bytes in all. Its descriptor chains the bases from the
// last to the first, so B at offset 8 heads the list and A at 0 ends it.
TEST_F(ScopesTest, ClassDescriptorListsBasesLastDeclaredFirst) {
    R u(1);
    const _TYPE_INDEX a = u.classType(1, "A", 4, u.typeList(2, {u.member(3, "i", R::pre(130), 0)}), false, 1);
    const _TYPE_INDEX b = u.classType(4, "B", 8, u.typeList(5, {u.member(6, "d", R::pre(137), 0)}), false, 1);
    TYPE_ENTRY ba(TE_BASECLASS), bb(TE_BASECLASS);
    ba.baseclass.type = a;
    bb.baseclass.type = b;
    bb.baseclass.offset.low = 8;
    const _TYPE_INDEX c =
        u.classType(10, "C", 20, u.typeList(11, {u.add(12, ba), u.add(13, bb), u.member(14, "k", R::pre(130), 16)}),
                    false, 3);
    ScopeItem* scope = ScopeItem::getClassScope(TypeItem(c), nullptr);
    const ClassInfoBlock* info = scope->classInfo();
    // The same pointer again: the descriptor is built once and kept with the scope.
    EXPECT_EQ(info, scope->classInfo());
    EXPECT_EQ(20, info->size);
    EXPECT_TRUE(info->isClass);
    ASSERT_NE(nullptr, info->bases);
    ASSERT_NE(nullptr, info->bases->type);
    EXPECT_STREQ("class B", info->bases->type->demangledTypeName());
    EXPECT_EQ(8, info->bases->offset);
    ASSERT_NE(nullptr, info->bases->next);
    EXPECT_STREQ("class A", info->bases->next->type->demangledTypeName());
    EXPECT_EQ(0, info->bases->next->offset);
    EXPECT_EQ(nullptr, info->bases->next->next);
    // The descriptor points at the type held by the class scope of B itself, not at a copy, so the
    // addresses can be compared.
    EXPECT_EQ(info->bases->type, &ScopeItem::getClassScope(TypeItem(b), nullptr)->type());

    // Block scopes share one empty descriptor.
    const ClassInfoBlock* empty = (new ScopeItem(B1, 0))->classInfo();
    EXPECT_EQ(empty, (new ScopeItem(B2, 0))->classInfo());
    EXPECT_EQ(nullptr, empty->bases);
    EXPECT_EQ(0, empty->size);
    EXPECT_FALSE(empty->isClass || empty->isStructure);
}

TEST_F(ScopesTest, SymbolLookupsAndTheirChains) {
    SymbolRecord typedefEntry;
    typedefEntry.entry().kind = SE_TYPEDEF;
    typedefEntry.entry().body.typeDefinition.type = _TYPE_INDEX(nullptr, 130);
    // The lookup just needs some entry to be found, so "count" can borrow the record of "this".
    // Two names on one entry still become two symbols.
    Contexts::the().symbols[{B1, "count"}] = &self_.entry();
    Contexts::the().symbols[{U, "size_t"}] = &typedefEntry.entry();
    ScopeItem* scope = new ScopeItem(B1, 0);
    EXPECT_EQ(nullptr, scope->findVariable("count", 0));
    EXPECT_TRUE(Contexts::the().searches.empty());  // never asks without creation
    SymbolItem* count = scope->findVariable("count", 1);
    ASSERT_NE(nullptr, count);
    EXPECT_EQ(count, scope->findVariable("count", 1));
    // Two calls with creation but one search: the first result is kept in the scope and answers
    // the second.
    EXPECT_EQ(1u, searchesFor("count"));
    EXPECT_EQ(nullptr, scope->findVariable("absent", 1));
    EXPECT_EQ(nullptr, scope->findType("count", 0));  // types and variables are apart

    ScopeItem* file = ScopeItem::fileScope();
    ASSERT_NE(nullptr, file);
    SymbolItem* size = file->findType("size_t", 1);
    ASSERT_NE(nullptr, size);
    EXPECT_TRUE(size->isType());
    EXPECT_EQ(size, file->findType("size_t", 0));
    // The defining scope is found by the address of the type inside the symbol. An equal copy at
    // another address therefore finds nothing.
    EXPECT_EQ(file, ScopeItem::findDefiningScope(size->type()));
    const TypeItem copy(size->type());
    EXPECT_EQ(nullptr, ScopeItem::findDefiningScope(copy));  // by address only

    // A null name raises whether or not creation is asked for.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { scope->findVariable(nullptr, 1); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { scope->findType(nullptr, 0); }));
    // A symbol already in a chain cannot be chained again.
    SymbolItem* other = scope->findVariable("this", 1);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { other->chainSymbol(*count); }));
}

TEST_F(ScopesTest, FileScopeClimbsFromTheHandlesContext) {
    // Asking about a context that is no unit answers 0 and creates no file scope, as the next line
    // confirms.
    EXPECT_EQ(0, ScopeItem::isCUcontext(B1));
    EXPECT_EQ(nullptr, state_._fileScope);
    ScopeItem* file = ScopeItem::fileScope();
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(U, file->context());
    EXPECT_TRUE(file->isFile());
    EXPECT_EQ(file, ScopeItem::fileScope());
    EXPECT_EQ(1, ScopeItem::isCUcontext(U));
    EXPECT_EQ(file, state_._fileScope);
    delete file;
    // The file scope was just deleted, so asking about U makes a new one. The old pointer is dead
    // at this point, and the test reads the new one from the state.
    EXPECT_EQ(1, ScopeItem::isCUcontext(U));
    EXPECT_NE(std::string::npos, scripted::joined().find("Creating file scope"));
    file = state_._fileScope;
    ASSERT_NE(nullptr, file);
    // Destroying a scope unlinks it and forgets it as the file scope.
    ScopeItem* block = new ScopeItem(B1, 0);
    delete file;
    EXPECT_EQ(nullptr, state_._fileScope);
    EXPECT_EQ(block, state_._scopes);
    EXPECT_EQ(nullptr, block->nextScope());
}

}  // namespace

namespace {

// The type declared as wchar_t in the unit selects the answer. With none declared it is 150 of 4
// bytes; the 2-byte type 133 gives 149, and 130 gives 150 whether named directly or through two
// typedefs. Type 155 is returned as it is, with 8 bytes.
TEST_F(ScopesTest, WideCharacterTypeOfTheUnit) {
    R u(1);
    SymbolRecord entry;
    entry.entry().kind = SE_TYPEDEF;
    const struct {
        const char* what;
        bool declared;
        _TYPE_INDEX type;
        unsigned number;  // of the answer
        unsigned size;
    } cases[] = {
        {"none declared", false, {}, 150, 4},
        {"a typedef over int", true, u.userdef(1, "wchar_t", u.userdef(2, "int", R::pre(130))), 150, 4},
        {"a base type of 2 bytes", true, u.userdef(3, "wchar_t", R::pre(133)), 149, 2},
        {"unsigned short itself", true, R::pre(133), 149, 2},
        {"int itself", true, R::pre(130), 150, 4},
        {"long long itself", true, R::pre(155), 155, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        while (state_._scopes != nullptr) delete state_._scopes;
        // Both places that remember an answer must be emptied between rows: the scopes, which keep
        // a found symbol, and this pointer. Otherwise a row would see the result of the one
        // before.
        state_._wcharType = nullptr;
        Contexts::the().searches.clear();
        // Removed on each pass, so a row with declared false could stand anywhere in the table.
        Contexts::the().symbols.erase({U, "wchar_t"});
        if (c.declared) {
            entry.entry().body.typeDefinition.type = c.type;
            Contexts::the().symbols[{U, "wchar_t"}] = &entry.entry();
        }
        const TypeItem* w = TypeItem::wcharType();
        ASSERT_NE(nullptr, w);
        EXPECT_TRUE(w->index() == c.number);
        EXPECT_EQ(c.size, w->typeSize());
        EXPECT_EQ(w, TypeItem::wcharType());  // kept by the handle
        // Still 1 after two calls, also when nothing was declared: a failed search is not repeated
        // either.
        EXPECT_EQ(1u, searchesFor("wchar_t"));
        EXPECT_EQ(0x9100u, Contexts::the().searches.back().second);
    }
}

}  // namespace
