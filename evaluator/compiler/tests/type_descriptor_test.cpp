// The keyed hash table, and the type descriptors of the front-end services
// over a scripted debuggee: shared per run-time type, the kinds mapped both
// ways, declarations of predefined and derived types, classes, enumerations,
// arrays and functions, and the special and cached types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_keyed_hash_table.h"
#include "evaluator/compiler/ee_vxrui_literal_value.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

using TD = EE_TypeDescriptor;
using Table = EE_VxruiTypeDescriptorTable;
using world::World;

std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

// Element of the tables under test. The link lives in the element itself, so it can be in one
// table at a time, and it has to stay at its address while it is there.
struct Element {
    const void* key;
    int id;
    Element* link = nullptr;
    const void* tableKey() const { return key; }
    Element* tableLink() const { return link; }
    void setTableLink(Element* e) { link = e; }
};

// Keys 8 bytes apart hash to neighbouring buckets; 97 * 8 apart to the same.
const void* key(std::uintptr_t n) { return reinterpret_cast<const void*>(0x10000 + n * 8); }

using Chain = std::vector<int>;
// Reads the whole table in chain order, which runs through all buckets. The stop at 100 ids turns
// a looped chain into a failed comparison instead of a hang.
Chain chain(const EE_KeyedHashTable<Element, const void*, 97>& t) {
    Chain ids;
    for (Element* e = t.first(); e != nullptr && ids.size() < 100; e = e->link) ids.push_back(e->id);
    return ids;
}

TEST(KeyedHashTableTest, BucketsRunsEqualKeysAndRemoval) {
    EE_KeyedHashTable<Element, const void*, 97> t;
    EXPECT_EQ(nullptr, t.first());
    EXPECT_EQ(nullptr, t.find(key(1)));
    // The hash is the address without its low three bits: 0x10008 >> 3 is 8193, and 8193 % 97 is
    // bucket 45. key(98) gives 8290, bucket 45 again, while key(2) and key(3) fall into 46 and 47.
    EXPECT_EQ(std::uintptr_t(0x10000 + 8) >> 3, t.hashsum(key(1)));
    Element a{key(1), 1}, b{key(2), 2}, c{key(1 + 97), 3}, d{key(1), 4}, e{key(1), 5}, f{key(3), 6};
    t.add(a);  // bucket x
    t.add(b);  // a new bucket goes to the head of the chain
    EXPECT_EQ((Chain{2, 1}), chain(t));
    t.add(c);  // same bucket as a, another key: the bucket's new first
    EXPECT_EQ((Chain{2, 3, 1}), chain(t));
    t.add(d);  // a's key, found after the bucket's first: right before a
    EXPECT_EQ((Chain{2, 3, 4, 1}), chain(t));
    t.add(e);  // again before the first of that key
    EXPECT_EQ((Chain{2, 3, 5, 4, 1}), chain(t));
    EXPECT_EQ(&e, t.find(key(1)));  // the one just added, from the cache
    EXPECT_EQ(&c, t.find(key(1 + 97)));
    EXPECT_EQ(&e, t.find(key(1)));  // walked: the first of its key
    EXPECT_EQ(&d, t.findNext(e));
    EXPECT_EQ(&a, t.findNext(d));
    EXPECT_EQ(nullptr, t.findNext(a));
    // c's link leads to e in the same bucket, but e has another key, so the run of c ends here.
    EXPECT_EQ(nullptr, t.findNext(c));
    t.add(f);
    EXPECT_EQ((Chain{6, 2, 3, 5, 4, 1}), chain(t));

    // Removing repairs the buckets' first elements and predecessors.
    t.remove(c);  // the first of a bucket that is not the first bucket
    // Bucket 45 must now start at e, still with b as its predecessor; a stale first element would
    // lead lookups into the removed c.
    EXPECT_EQ((Chain{6, 2, 5, 4, 1}), chain(t));
    EXPECT_EQ(nullptr, t.find(key(1 + 97)));
    t.remove(f);  // the head of the chain
    EXPECT_EQ((Chain{2, 5, 4, 1}), chain(t));
    t.remove(b);  // the head again, the next bucket becomes the first
    EXPECT_EQ((Chain{5, 4, 1}), chain(t));
    t.add(c);     // the bucket's predecessor is none: c heads the chain
    EXPECT_EQ((Chain{3, 5, 4, 1}), chain(t));
    t.remove(a);  // the last of the chain
    t.remove(e);  // the middle
    EXPECT_EQ((Chain{3, 4}), chain(t));
    EXPECT_EQ(&d, t.find(key(1)));
    t.add(f);
    t.remove(d);
    EXPECT_EQ((Chain{6, 3}), chain(t));
    // c is still in this bucket, so an absent key is told by comparing keys, not by an empty
    // bucket.
    EXPECT_EQ(nullptr, t.find(key(1)));
    t.remove(d);  // not in the table: nothing happens
    EXPECT_EQ((Chain{6, 3}), chain(t));
    t.cleanup();
    EXPECT_EQ(nullptr, t.first());
    // f was in the table until cleanup; neither its bucket nor a remembered lookup may still
    // answer it.
    EXPECT_EQ(nullptr, t.find(key(3)));
}

// Random adds and removes against a plain list: every element stays in the
// one chain, a bucket's elements and equal keys stay together, and find
// answers the first element of its key.
TEST(KeyedHashTableTest, RandomAddsAndRemovesKeepTheChainWhole) {
    // A fixed seed gives the same sequence in each run, so a step number in a failure can be
    // reached again.
    std::mt19937 random(97);
    // A deque keeps its elements in place on push_back; a vector would move them and break the
    // links in the table. Removed elements stay in the pool, unused.
    std::deque<Element> pool;
    std::vector<Element*> present;
    EE_KeyedHashTable<Element, const void*, 97> t;
    // Repeats the table's own bucket choice, so it must change along with hashsum or the table
    // size.
    auto bucket = [](const void* k) { return (reinterpret_cast<std::uintptr_t>(k) >> 3) % 97; };
    for (int step = 0; step < 4000; ++step) {
        if (present.empty() || random() % 3 != 0) {
            // Few keys, many collisions: keys 0..300, 97 * 8 apart share buckets.
            pool.push_back(Element{key(random() % 300), step});
            t.add(pool.back());
            present.push_back(&pool.back());
        } else {
            const std::size_t at = random() % present.size();
            t.remove(*present[at]);
            present.erase(present.begin() + static_cast<long>(at));
        }
        // The check searches lists for each element, so it runs every 50 steps and once more after
        // the last.
        if (step % 50 != 0 && step != 3999) continue;
        std::vector<Element*> walked;
        // Allows one element more than expected, so a loop or a leftover element shows up as a
        // size mismatch below and not as an endless walk.
        for (Element* e = t.first(); e != nullptr && walked.size() <= present.size(); e = e->link) walked.push_back(e);
        ASSERT_EQ(present.size(), walked.size()) << step;
        std::vector<std::uintptr_t> doneBuckets;
        std::vector<const void*> doneKeys;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            const void* k = walked[i]->key;
            // A new run of equal keys starts here. If the key was met before, its elements were
            // split; otherwise find has to answer this first one.
            if (i == 0 || walked[i - 1]->key != k) {
                ASSERT_EQ(doneKeys.end(), std::find(doneKeys.begin(), doneKeys.end(), k)) << "key split, step " << step;
                doneKeys.push_back(k);
                EXPECT_EQ(walked[i], t.find(k));
            }
            // The same test for buckets: a lookup starts at a bucket's first element and would
            // miss a piece lying elsewhere.
            if (i == 0 || bucket(walked[i - 1]->key) != bucket(k)) {
                ASSERT_EQ(doneBuckets.end(), std::find(doneBuckets.begin(), doneBuckets.end(), bucket(k)))
                    << "bucket split, step " << step;
                doneBuckets.push_back(bucket(k));
            }
        }
        // The counts are equal, so finding each present element in the walk shows that both hold
        // the same set.
        for (Element* e : present) EXPECT_NE(walked.end(), std::find(walked.begin(), walked.end(), e));
    }
}

// Services over a scripted world, built anew for each test. services is constructed from w's
// scope, so w has to be declared first and is destroyed last. The helpers lead from a type item to
// its descriptor and back.
class TypeDescriptorTest : public ::testing::Test {
protected:
    TD& of(const TypeItem* t) { return services.findOrCreateTypeDescriptor(t); }
    static const TypeItem* item(const TD& d) { return EE_VxruiTypeDescriptor::of(d).typeItem(); }
    static std::string declared(const TD& d) { return d.declaration() != nullptr ? str(d.declaration()->name()) : "-"; }

    World w;
    EE_VxruiServices services{w.fileScope(), w.fileScope()};
};

TEST_F(TypeDescriptorTest, KindsMapBothWays) {
    // back is a column of its own because the mapping loses information: t_namedType becomes
    // k_void, and that leads back to t_void.
    struct Case {
        TypeKind type;
        TD::Kind descriptor;
        TypeKind back;
    };
    const Case cases[] = {
        {t_bool, TD::k_bool, t_bool},
        {t_char, TD::k_char, t_char},
        {t_signedInt, TD::k_int, t_signedInt},
        {t_signedLongInt, TD::k_long, t_signedLongInt},
        {t_unsignedLongLongInt, TD::k_unsignedLongLong, t_unsignedLongLongInt},
        {t_longDouble, TD::k_longDouble, t_longDouble},
        {t_complexLongDouble, TD::k_complexLongDouble, t_complexLongDouble},
        {t_pointer, TD::k_pointer, t_pointer},
        {t_array, TD::k_array, t_array},
        {t_enum, TD::k_enum, t_enum},
        {t_reference, TD::k_reference, t_reference},
        {t_wchar_t, TD::k_wchar_t, t_wchar_t},
        {t_function, TD::k_function, t_function},
        {t_void, TD::k_void, t_void},
        {t_namedType, TD::k_void, t_void},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(c.descriptor, Table::typeDescriptorKind(c.type));
        EXPECT_EQ(c.back, Table::vxruiTypeKind(c.descriptor));
    }
    // Both class kinds lead to one run-time value, so the way back cannot tell a class from a
    // union.
    EXPECT_EQ(26, static_cast<int>(Table::vxruiTypeKind(TD::k_class)));
    EXPECT_EQ(26, static_cast<int>(Table::vxruiTypeKind(TD::k_otherClass)));
    // The kinds from t_bool to t_complexLongDouble lie in the same order in both enumerations and
    // t_bool is 0, so k_bool + k is the counterpart. Inserting a kind into one of them alone
    // breaks this.
    for (int k = t_bool; k <= t_complexLongDouble; ++k) {
        EXPECT_EQ(TD::k_bool + k, Table::typeDescriptorKind(static_cast<TypeKind>(k)));
    }
}

TEST_F(TypeDescriptorTest, PredefinedDescriptorsAndTheirDeclarations) {
    // get is a pointer to the accessor under test. name is the full name in the declaration, text
    // the form used in signatures: signed short int against short.
    struct Case {
        TD& (EE_VxruiServices::*get)();
        TD::Kind kind;
        TypeKind type;
        const char* name;
        const char* text;
    };
    using S = EE_VxruiServices;
    const Case cases[] = {
        {&S::boolTypeDescriptor, TD::k_bool, t_bool, "bool", "bool"},
        {&S::charTypeDescriptor, TD::k_char, t_char, "char", "char"},
        {&S::signedCharTypeDescriptor, TD::k_signedChar, t_signedChar, "signed char", "signed char"},
        {&S::unsignedCharTypeDescriptor, TD::k_unsignedChar, t_unsignedChar, "unsigned char", "unsigned char"},
        {&S::signedShortIntTypeDescriptor, TD::k_short, t_signedShortInt, "signed short int", "short"},
        {&S::unsignedShortIntTypeDescriptor, TD::k_unsignedShort, t_unsignedShortInt, "unsigned short int",
         "unsigned short"},
        {&S::signedIntTypeDescriptor, TD::k_int, t_signedInt, "signed int", "int"},
        {&S::unsignedIntTypeDescriptor, TD::k_unsignedInt, t_unsignedInt, "unsigned int", "unsigned int"},
        {&S::signedLongIntTypeDescriptor, TD::k_long, t_signedLongInt, "signed long int", "long"},
        {&S::unsignedLongIntTypeDescriptor, TD::k_unsignedLong, t_unsignedLongInt, "unsigned long int",
         "unsigned long"},
        {&S::signedLongLongIntTypeDescriptor, TD::k_longLong, t_signedLongLongInt, "signed long long int",
         "long long"},
        {&S::unsignedLongLongIntTypeDescriptor, TD::k_unsignedLongLong, t_unsignedLongLongInt,
         "unsigned long long int", "unsigned long long"},
        {&S::floatTypeDescriptor, TD::k_float, t_float, "float", "float"},
        {&S::doubleTypeDescriptor, TD::k_double, t_double, "double", "double"},
        {&S::longDoubleTypeDescriptor, TD::k_longDouble, t_longDouble, "long double", "long double"},
        {&S::complexFloatTypeDescriptor, TD::k_complexFloat, t_complexFloat, "complex float", "complex float"},
        {&S::complexDoubleTypeDescriptor, TD::k_complexDouble, t_complexDouble, "complex double", "complex double"},
        {&S::complexLongDoubleTypeDescriptor, TD::k_complexLongDouble, t_complexLongDouble, "complex long double",
         "complex long double"},
        {&S::wchar_tTypeDescriptor, TD::k_wchar_t, t_wchar_t, "wchar_t", "wchar_t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TD& d = (services.*c.get)();
        EXPECT_EQ(c.kind, d.kind());
        EXPECT_EQ(w.predefined(c.type), item(d));
        // The accessor, the lookup by kind and the lookup by run-time type have to end at one
        // object, since these tests compare descriptors by address.
        EXPECT_EQ(&d, &(services.*c.get)());
        EXPECT_EQ(&d, &services.findOrCreatePredefinedTypeDescriptor(c.kind, 0));
        EXPECT_EQ(&d, &of(w.predefined(c.type)));
        ASSERT_NE(nullptr, d.declaration());
        EXPECT_EQ(c.name, str(d.declaration()->name()));
        EXPECT_EQ(1, d.declaration()->isType());
        EXPECT_EQ(&services.globalStore(), d.declaration()->enclosingDeclarationStore());
        EXPECT_EQ(&d, d.declaration()->typeDescriptor());
        EXPECT_EQ(c.text, str(d.signature()));
        EXPECT_EQ(0, d.isConst());
    }
    TD& v = services.findOrCreatePredefinedTypeDescriptor(TD::k_void, 0);
    EXPECT_EQ(w.predefined(t_void), item(v));
    EXPECT_EQ("void", declared(v));
    // The run time is asked once per kind.
    const unsigned asked = w.asked["findPredefinedType"];
    // The loop above has already fetched int, so this call has to be answered without a further
    // request.
    services.signedIntTypeDescriptor();
    EXPECT_EQ(asked, w.asked["findPredefinedType"]);
}

TEST_F(TypeDescriptorTest, TheFirstTypeOfAKindFixesItsPredefinedDescriptor) {
    const TypeItem* myInt = w.type(t_signedInt, "myint", 4);
    // Has to be the first request for an int in these services. The descriptor keeps myint as its
    // type item, and the predefined int asked for later gets the same descriptor; its declaration
    // still bears the standard name, not myint.
    TD& first = of(myInt);
    EXPECT_EQ(TD::k_int, first.kind());
    EXPECT_EQ(&first, &services.signedIntTypeDescriptor());
    EXPECT_EQ(myInt, item(first));
    EXPECT_EQ(&first, &of(w.predefined(t_signedInt)));
    EXPECT_EQ("signed int", declared(first));
}

TEST_F(TypeDescriptorTest, DerivedTypesShareTheirDescriptors) {
    const TypeItem* intType = w.predefined(t_signedInt);
    const TypeItem* p = w.type(t_pointer, "int *", 4, intType);
    TD& pointer = of(p);
    EXPECT_EQ(&pointer, &of(p));
    EXPECT_EQ(TD::k_pointer, pointer.kind());
    EXPECT_EQ(&services.signedIntTypeDescriptor(), pointer.base());
    // A pointer to int is declared "*" in the store of int's declaration.
    EXPECT_EQ("*", declared(pointer));
    EXPECT_EQ(&services.globalStore(), pointer.declaration()->enclosingDeclarationStore());
    EXPECT_EQ(&pointer, pointer.declaration()->typeDescriptor());
    EXPECT_EQ("int *", str(pointer.signature()));

    const TypeItem* r = w.type(t_reference, "int &", 4, intType);
    EXPECT_EQ(TD::k_reference, of(r).kind());
    // References get the declared name * just as pointers do; only kind and signature tell them
    // apart.
    EXPECT_EQ("*", declared(of(r)));
    EXPECT_EQ("int &", str(of(r).signature()));

    const TypeItem* a = w.type(t_array, "int [5]", 20, intType);
    TD& array = of(a);
    EXPECT_EQ(TD::k_array, array.kind());
    EXPECT_EQ(5, array.bound());
    EXPECT_EQ("[]", declared(array));
    EXPECT_EQ("int [5]", str(array.signature()));
    const TypeItem* pa = w.type(t_pointer, "int (*)[5]", 4, a);
    EXPECT_EQ("int (*)[5]", str(of(pa).signature()));
    // An array of void with size 0 has to give bound 0 and not a failure.
    const TypeItem* unsized = w.type(t_array, "void []", 0, w.predefined(t_void));
    EXPECT_EQ(0, of(unsized).bound());

    // Made by the services: the run time creates the type, the descriptor is shared.
    TD& made = services.findOrCreatePointerTypeDescriptor(services.charTypeDescriptor(), 0);
    EXPECT_EQ(&made, &services.pointerToCharTypeDescriptor());
    EXPECT_EQ(&made, &services.findOrCreateTypeDescriptor(TD::k_pointer, services.charTypeDescriptor(), 0));
    // created records what the run time was asked to make, by base type and a number: -1 for a
    // pointer, -2 for a reference, otherwise the array bound, as with 3 below.
    EXPECT_EQ((w.created[{w.predefined(t_char), -1}]), item(made));
    EXPECT_EQ("char *", str(made.signature()));
    TD& wide = services.pointerToWchartTypeDescriptor();
    EXPECT_EQ(&wide, &services.pointerToWchartTypeDescriptor());
    EXPECT_EQ(&services.wchar_tTypeDescriptor(), wide.base());
    TD& refMade = services.findOrCreateReferenceTypeDescriptor(services.doubleTypeDescriptor(), 0);
    EXPECT_EQ(TD::k_reference, refMade.kind());
    EXPECT_EQ((w.created[{w.predefined(t_double), -2}]), item(refMade));

    EE_StorageArena& arena = services.storageArena();
    // The bound is passed as an expression, so the text "3" of length 1 is wrapped in a literal.
    // Both objects live in the services' arena and are not deleted here.
    EE_VxruiLiteralValue& three = *new (arena) EE_VxruiLiteralValue(
        EE_VxruiLiteralValue::k_integral, &services.signedLongLongIntTypeDescriptor(), "3", 1, arena);
    EE_LiteralExpression& dimension = *new (arena) EE_LiteralExpression(three);
    TD& shorts = services.findOrCreateArrayTypeDescriptor(services.signedShortIntTypeDescriptor(), dimension);
    EXPECT_EQ(3, shorts.bound());
    EXPECT_EQ((w.created[{w.predefined(t_signedShortInt), 3}]), item(shorts));
    EXPECT_EQ("short [3]", str(shorts.signature()));
    EXPECT_EQ(6u, services.sizeOf(shorts));
}

TEST_F(TypeDescriptorTest, ClassesEnumerationsAndFunctions) {
    const TypeItem* s = w.classType("S", w.fileScope(), true);
    const TypeItem* c = w.classType("C", w.fileScope(), false);
    // The two bits decide the kind: s comes with one set by the last argument, c gets the other
    // here, and both end as k_class.
    World::of(c).info.isClass = 1;
    const TypeItem* u = w.classType("U", w.fileScope(), false);  // neither bit: a union
    const TypeItem* e = w.type(t_enum, "E", 4, w.predefined(t_unsignedInt));
    struct Case {
        const TypeItem* type;
        TD::Kind kind;
        const char* name;
    };
    for (const Case& k : {Case{s, TD::k_class, "S"}, Case{c, TD::k_class, "C"}, Case{u, TD::k_otherClass, "U"},
                          Case{e, TD::k_enum, "E"}}) {
        SCOPED_TRACE(k.name);
        TD& d = of(k.type);
        EXPECT_EQ(&d, &of(k.type));
        EXPECT_EQ(k.kind, d.kind());
        EXPECT_EQ(k.name, declared(d));
        EXPECT_EQ(&d, d.declaration()->typeDescriptor());
        EXPECT_EQ(1, d.declaration()->isType());
        // A pointer signature writes the class or enumeration with its scope, so a file-scope S
        // reads ::S *, although the declaration is named just S.
        EXPECT_EQ(std::string("::") + k.name + " *", str(services.findOrCreatePointerTypeDescriptor(d, 0).signature()));
        EXPECT_EQ(&d, &services.findOrCreateNamedTypeDescriptor(k.kind, *d.declaration(), 0));
    }
    // Only a class (kind 3) has a store of its members.
    EXPECT_NE(nullptr, of(s).declaration()->declarationStore());
    EXPECT_EQ(nullptr, of(u).declaration()->declarationStore());
    EXPECT_EQ(nullptr, of(e).declaration()->declarationStore());
    // An enumeration answers its base type and wchar_t the type the run time names in wcharT; int
    // and the pointer below answer themselves.
    EXPECT_EQ(&services.unsignedIntTypeDescriptor(), &services.underlyingTypeDescriptor(of(e)));
    EXPECT_EQ(&services.signedIntTypeDescriptor(), &services.underlyingTypeDescriptor(services.signedIntTypeDescriptor()));
    w.wcharT = w.predefined(t_signedLongInt);
    EXPECT_EQ(&services.signedLongIntTypeDescriptor(), &services.underlyingTypeDescriptor(services.wchar_tTypeDescriptor()));
    TD& sp = services.findOrCreatePointerTypeDescriptor(of(s), 0);
    EXPECT_EQ(&sp, &services.underlyingTypeDescriptor(sp));

    // A class without class information is first reduced.
    const TypeItem* opaque = w.classType("Opaque", w.fileScope());
    World::of(opaque).hasClassInfo = false;
    World::of(opaque).reduced = s;
    // Opaque gets no descriptor of its own: reduced leads to S, and the descriptor of S is
    // returned.
    EXPECT_EQ(&of(s), &of(opaque));
    const TypeItem* hidden = w.classType("Hidden", w.fileScope());
    World::of(hidden).hasClassInfo = false;
    EXPECT_EQ(TD::k_otherClass, of(hidden).kind());

    // Functions: the result, the parameters last first, a missing one without type.
    const TypeItem* f = w.function(w.predefined(t_double), {w.predefined(t_signedInt), nullptr, s});
    auto& fd = static_cast<EE_VxruiTypeDescriptor&>(of(f));
    EXPECT_EQ(TD::k_function, fd.kind());
    EXPECT_EQ(&services.doubleTypeDescriptor(), fd.base());
    EXPECT_EQ(3u, fd.parameterCount());
    EXPECT_EQ(0, fd.hasEllipsis());
    std::vector<TD*> params;
    for (EE_ParamType* p = fd.parameters(); p != nullptr; p = p->next) params.push_back(p->type);
    // The parameters int, none, S come back as S, null, int. The missing type keeps its place, so
    // the count stays 3.
    EXPECT_EQ((std::vector<TD*>{&of(s), nullptr, &services.signedIntTypeDescriptor()}), params);
    EXPECT_EQ(nullptr, fd.declaration());
    const TypeItem* pf = w.type(t_pointer, "double (*)()", 4, f);
    // A derived type is declared in the store of its base's declaration; a function has none, so
    // its pointer has none either.
    EXPECT_EQ(nullptr, of(pf).declaration());
    // A function without a result type counts as returning void, and the flag marks the ellipsis
    // even with no parameters.
    const TypeItem* g = w.function(nullptr, {});
    World::of(g).function.flag = true;
    auto& gd = static_cast<EE_VxruiTypeDescriptor&>(of(g));
    EXPECT_EQ(1, gd.hasEllipsis());
    EXPECT_EQ(0u, gd.parameterCount());
    EXPECT_EQ(&services.findOrCreatePredefinedTypeDescriptor(TD::k_void, 0), gd.base());
}

TEST_F(TypeDescriptorTest, SpecialTypesAndSizes) {
    TD& size = services.sizetTypeDescriptor();
    EXPECT_EQ(w.sizeT, item(size));
    EXPECT_EQ(&size, &services.sizetTypeDescriptor());
    EXPECT_EQ(w.ptrdiffT, item(services.ptrdifftTypeDescriptor()));
    EXPECT_EQ(4u, services.sizeOfInt());
    EXPECT_EQ(4u, services.sizeOfLongInt());
    // Cached: a later change of the run time's answer is not seen.
    World::of(w.predefined(t_signedInt)).size = 2;
    // sizeOfInt remembers its first answer, 4, while sizeOf, asked after the change, sees 2.
    // sizeOfInt therefore has to be called once before the change.
    EXPECT_EQ(4u, services.sizeOfInt());
    EXPECT_EQ(2u, services.sizeOf(services.signedIntTypeDescriptor()));
    EXPECT_EQ(1, services.isSameAs(services.charTypeDescriptor(), services.charTypeDescriptor()));
    EXPECT_EQ(0, services.isSameAs(services.charTypeDescriptor(), services.signedCharTypeDescriptor()));

    // The table's own descriptors of size_t-like types: none for classes, an
    // array without bound or declaration, a reference through the pointed type.
    World fresh;
    // A second world gives an empty table; it is used directly here, past the services that handle
    // classes, enumerations and array bounds.
    EE_VxruiServices other(fresh.fileScope(), fresh.fileScope());
    Table& table = other.typeDescriptorTable();
    const TypeItem* intType = fresh.predefined(t_signedInt);
    EXPECT_EQ(nullptr, table.findOrCreateTypeDescriptor(fresh.classType("K", fresh.fileScope())));
    EXPECT_EQ(nullptr, table.findOrCreateTypeDescriptor(fresh.type(t_enum, "E", 4, intType)));
    EE_VxruiTypeDescriptor* array = table.findOrCreateTypeDescriptor(fresh.type(t_array, "int [4]", 16, intType));
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(TD::k_array, array->kind());
    EXPECT_EQ(0, array->bound());
    // Asked directly, the table declares an array as * with bound 0, where the services give []
    // and the real bound.
    EXPECT_EQ("*", declared(*array));
    fresh.sizeT = fresh.type(t_unsignedLongInt, "size_t", 8);
    EXPECT_EQ(TD::k_unsignedLong, other.sizetTypeDescriptor().kind());
    // No unsigned long has been seen in this world, so this size_t becomes the type item of the
    // shared descriptor.
    EXPECT_EQ(fresh.sizeT, item(other.sizetTypeDescriptor()));
}

}  // namespace
