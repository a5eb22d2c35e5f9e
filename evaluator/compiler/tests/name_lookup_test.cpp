// Declarations, declaration stores and name lookup of the front-end services
// over a scripted debuggee: variables hide types, locals hide members and
// members globals, bases are searched last-declared first with their member
// lookup chains, qualified lookups, base paths, the enclosing class, and
// loops in malformed scopes and class hierarchies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

using TD = EE_TypeDescriptor;
using world::World;

std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

class NameLookupTest : public ::testing::Test {
protected:
    NameLookupTest() {
        // struct A { int a, both; }; struct B { int b, both; };
        // struct D : A, B { int d; void f() { int local; } }; int g, d;
        intType = w.predefined(t_signedInt);
        a = w.classType("A", w.fileScope());
        b = w.classType("B", w.fileScope());
        d = w.classType("D", w.fileScope());
        w.derive(d, {a, b});
        w.variable(scopeOf(a), "a", intType);
        w.variable(scopeOf(a), "both", intType);
        w.variable(scopeOf(b), "b", intType);
        w.variable(scopeOf(b), "both", w.predefined(t_double));
        w.variable(scopeOf(d), "d", intType);
        w.variable(scopeOf(d), "count", intType, true);
        w.variable(w.fileScope(), "g", intType);
        w.variable(w.fileScope(), "d", w.predefined(t_char));
        method = w.memberFunction(w.fileScope(), d);
        body = w.block(method);
        w.variable(body, "local", intType);
        w.variable(method, "a", w.predefined(t_float));  // a parameter named like A's member
    }
    static const ScopeItem* scopeOf(const TypeItem* t) { return World::of(t).scope; }

    EE_Name* find(EE_VxruiServices& s, const char* name, EE_DeclarationStore* qualifier = nullptr, int typesOnly = 0) {
        EE_String text(name);
        return s.lookup(text, qualifier, typesOnly);
    }
    // The class names of the stores of a member name's chain.
    static std::vector<std::string> chain(EE_Name& n) {
        std::vector<std::string> out;
        for (EE_MemberLookupChainComponent* c = n.memberLookupChain(); c != nullptr && out.size() < 10; c = c->next) {
            out.push_back(c->store->name() != nullptr ? str(c->store->name()->declaration()->name()) : "?");
        }
        return out;
    }
    static const SymbolItem* symbolOf(EE_Name& n) {
        return static_cast<EE_VxruiDeclaration*>(n.declaration())->symbol();
    }
    static std::string scopeName(EE_Name& n) {
        const SymbolItem* s = symbolOf(n);
        return s != nullptr ? World::of(s).name + " in " + (World::of(World::of(s).scope).className.empty() ? "-" : World::of(World::of(s).scope).className) : "type";
    }

    World w;
    const TypeItem* intType;
    const TypeItem* a;
    const TypeItem* b;
    const TypeItem* d;
    const ScopeItem* method;
    const ScopeItem* body;
};

TEST_F(NameLookupTest, UnqualifiedFromAMemberFunction) {
    EE_VxruiServices s(body, w.fileScope());
    struct Case {
        const char* name;
        const char* found;  // the symbol and the class of its scope
        std::vector<std::string> chain;
        bool member;
    };
    const Case cases[] = {
        {"local", "local in -", {}, false},
        {"a", "a in -", {}, false},          // the member function's own name hides A::a
        {"d", "d in D", {"D"}, true},        // a member hides the global d
        {"count", "count in D", {"D"}, true},
        {"b", "b in B", {"D", "B"}, true},    // through a base: the chain from D down to B
        {"both", "both in B", {"D", "B"}, true},  // in both bases: the last-declared wins, no ambiguity
        {"g", "g in -", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EE_Name* n = find(s, c.name);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.found, scopeName(*n));
        EXPECT_EQ(c.chain, chain(*n));
        EXPECT_EQ(c.member, n->asMemberName() != nullptr);
        EXPECT_EQ(0, n->declaration()->isType());
    }
    EXPECT_EQ(nullptr, find(s, "nothing"));
    EXPECT_EQ(1, find(s, "count")->declaration()->isStaticMember());
    EXPECT_EQ(0, find(s, "d")->declaration()->isStaticMember());
    // A symbol's declaration is new on every hit; its type comes from the symbol.
    EE_Name* both = find(s, "both");
    EXPECT_NE(both->declaration(), find(s, "both")->declaration());
    both->declaration()->setTypeDescriptor();
    EXPECT_EQ(&s.doubleTypeDescriptor(), both->declaration()->typeDescriptor());
    EXPECT_EQ("::D::::B::both", str(both->signature()));
    // The declaration's enclosing store is its symbol's scope's.
    EE_DeclarationStore* store = both->declaration()->enclosingDeclarationStore();
    EXPECT_EQ(&s.findOrCreateDeclarationStore(scopeOf(b)), store);
    EXPECT_EQ(both->declaration()->classOfEnclosingMemberDeclarationStore(), store->name()->declaration());

    // The class around the current store is D, by the member function.
    TD* self = s.typeDescriptorOfClosestEnclosingClass();
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(TD::k_class, self->kind());
    EXPECT_EQ("::D", str(self->signature()));
}

TEST_F(NameLookupTest, VariablesHideTypesUnlessTypesAreAsked) {
    const TypeItem* t = w.classType("T", w.fileScope());
    w.typedefName(w.fileScope(), "T", t);
    w.variable(w.fileScope(), "T", intType);
    w.typedefName(w.fileScope(), "myint", intType);
    EE_VxruiServices s(w.fileScope(), w.fileScope());
    EE_Name* variable = find(s, "T");
    ASSERT_NE(nullptr, variable);
    EXPECT_EQ(0, variable->declaration()->isType());
    EE_Name* type = find(s, "T", nullptr, 1);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(1, type->declaration()->isType());
    EXPECT_EQ(TD::k_class, type->declaration()->typeDescriptor()->kind());
    // A type's declaration is made once, with its descriptor.
    EXPECT_EQ(type->declaration(), find(s, "T", nullptr, 1)->declaration());
    EXPECT_EQ(&s.signedIntTypeDescriptor(), s.globalStore().findTypeInScope(EE_String("myint")));
    EXPECT_EQ(nullptr, s.globalStore().findTypeInScope(EE_String("g")));
    EXPECT_EQ(nullptr, s.typeDescriptorOfClosestEnclosingClass());
    // analyze() of a declaration without a type takes the type of its name.
    EE_VxruiDeclaration& named = s.findOrCreateDeclaration(static_cast<const SymbolItem*>(nullptr), "myint",
                                                           &s.globalStore());
    named.analyze();
    EXPECT_EQ(&s.signedIntTypeDescriptor(), named.typeDescriptor());
}

TEST_F(NameLookupTest, QualifiedLookupsAndTypesOnly) {
    EE_VxruiServices s(w.fileScope(), w.fileScope());
    EE_DeclarationStore& storeD = s.findOrCreateDeclarationStore(scopeOf(d));
    EXPECT_EQ(&storeD, &s.findOrCreateDeclarationStore(scopeOf(d)));
    EXPECT_EQ(&s.globalStore(), &s.findOrCreateDeclarationStore(w.fileScope()));
    EXPECT_EQ(&s.globalStore(), storeD.enclosingDeclarationStore());
    EXPECT_EQ(nullptr, storeD.owningClass());
    EXPECT_EQ(w.fileScope(), s.globalScopeHandle());
    EE_String q;
    storeD.qualifierString(q);
    EXPECT_EQ("::D::", str(q));

    // D::d, D::b through B, and the global d from the global store.
    EE_Name* member = find(s, "d", &storeD);
    ASSERT_NE(nullptr, member);
    EXPECT_EQ((std::vector<std::string>{"D"}), chain(*member));
    EXPECT_EQ("d in D", scopeName(*member));
    EE_Name* inBase = find(s, "b", &storeD);
    ASSERT_NE(nullptr, inBase);
    EXPECT_EQ((std::vector<std::string>{"D", "B"}), chain(*inBase));
    EE_Name* global = find(s, "d", &s.globalStore());
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(nullptr, global->asMemberName());
    EXPECT_EQ("d in -", scopeName(*global));
    EXPECT_EQ(nullptr, find(s, "local", &storeD));
    EXPECT_EQ(nullptr, find(s, "local"));

    // Types only: member names without chains, also through bases.
    const TypeItem* nested = w.classType("N", scopeOf(b));
    w.typedefName(scopeOf(b), "N", nested);
    EE_Name* type = find(s, "N", &storeD, 1);
    ASSERT_NE(nullptr, type);
    EXPECT_NE(nullptr, type->asMemberName());
    EXPECT_EQ(nullptr, type->memberLookupChain());
    EXPECT_EQ("::B::N", str(type->declaration()->typeDescriptor()->signature()));
    EXPECT_EQ(nullptr, find(s, "b", &storeD, 1));

    // Unqualified from a class store: members, then bases, then outward.
    s.setCurrentStore(storeD);
    EE_Name* fromClass = find(s, "both");
    ASSERT_NE(nullptr, fromClass);
    EXPECT_EQ((std::vector<std::string>{"D", "B"}), chain(*fromClass));
    EXPECT_EQ("g in -", scopeName(*find(s, "g")));
    EXPECT_EQ(&storeD, &s.setCurrentStore(s.globalStore()));
    EXPECT_EQ(&s.globalStore(), &s.currentStore());
}

TEST_F(NameLookupTest, BasePathsAndTheEnclosingClass) {
    // struct E : D {}; the path from E to A runs E, D, A.
    const TypeItem* e = w.classType("E", w.fileScope());
    w.derive(e, {d});
    EE_VxruiServices s(w.fileScope(), w.fileScope());
    TD& descA = s.findOrCreateTypeDescriptor(a);
    TD& descE = s.findOrCreateTypeDescriptor(e);
    EE_MemberName* path = s.lookupBase(descA, descE);
    ASSERT_NE(nullptr, path);
    EXPECT_EQ((std::vector<std::string>{"E", "D", "A"}), chain(*path));
    EXPECT_EQ("A", str(path->declaration()->name()));
    EE_MemberName* self = s.lookupBase(descE, descE);
    ASSERT_NE(nullptr, self);
    EXPECT_EQ((std::vector<std::string>{"E"}), chain(*self));
    EXPECT_EQ(nullptr, s.lookupBase(descE, descA));
    EXPECT_EQ(nullptr, s.lookupBase(descA, s.signedIntTypeDescriptor()));

    // From a block inside a class's member function, and from a nested class.
    EE_VxruiServices inBody(body, w.fileScope());
    EXPECT_EQ("::D", str(inBody.typeDescriptorOfClosestEnclosingClass()->signature()));
    const TypeItem* inner = w.classType("Inner", scopeOf(d));
    EE_VxruiServices inInner(scopeOf(inner), w.fileScope());
    EXPECT_EQ("::D::Inner", str(inInner.typeDescriptorOfClosestEnclosingClass()->signature()));
    EE_String q;
    inInner.currentStore().qualifierString(q);
    EXPECT_EQ("::D::Inner::", str(q));
}

TEST_F(NameLookupTest, LoopsInMalformedScopesAndClassesEnd) {
    // A class that is its own base twice, and two classes that derive from each other.
    const TypeItem* self = w.classType("Self", w.fileScope());
    w.derive(self, {self, self});
    const TypeItem* p = w.classType("P", w.fileScope());
    const TypeItem* q = w.classType("Q", w.fileScope());
    w.derive(p, {q, q});
    w.derive(q, {p, p});
    // Two block scopes that contain each other.
    const ScopeItem* x = w.block(nullptr);
    const ScopeItem* y = w.block(x);
    World::of(x).container = y;
    EE_VxruiServices s(y, w.fileScope());
    EXPECT_EQ(nullptr, find(s, "missing"));
    EXPECT_EQ(nullptr, find(s, "missing", &s.findOrCreateDeclarationStore(scopeOf(self))));
    EXPECT_EQ(nullptr, find(s, "missing", &s.findOrCreateDeclarationStore(scopeOf(p))));
    EXPECT_EQ(nullptr, s.lookupBase(s.findOrCreateTypeDescriptor(a), s.findOrCreateTypeDescriptor(p)));
    EXPECT_EQ(nullptr, s.typeDescriptorOfClosestEnclosingClass());
    EE_String text;
    s.currentStore().qualifierString(text);
    EXPECT_EQ("::::", str(text));
}

}  // namespace
