/*
 * Checks the memory a module hands out: placement new, the list heap and the interned strings.
 * Where memory came from is told by inPool, which walks the areas of the module's pool; whether a
 * text is shared is told by comparing addresses, not contents. The pointers belong to the module,
 * so each test keeps its handle alive while it uses them.
 */
#include "symbols/module_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/list_memory.h"
#include "symbols/irdr_module.h"
#include "symbols/string_heap.h"

namespace {

EncodedString text(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// A module of the platform-independent kind; the heaps do not read its file.
class PlainModule : public IRDR_Module {
public:
    explicit PlainModule(const char* name) : IRDR_Module(CUL_File_Name(text(name)), -1) {}
};

struct ModuleDeleter {
    void operator()(IRDR_Module* m) const { m->destroy(); }
};
using ModuleHandle = std::unique_ptr<IRDR_Module, ModuleDeleter>;

// A raw new takes no reference, so clone() takes the one that the handle's deleter gives back.
ModuleHandle makeModule(const char* name) {
    IRDR_Module* m = new PlainModule(name);
    m->clone();
    return ModuleHandle(m);
}

// Whether p lies in one of the pool's areas.
bool inPool(const Pool& pool, const void* p) {
    const char* c = static_cast<const char*>(p);
    for (const PoolArea* a = pool.firstArea(); a != nullptr; a = a->next)
        if (c >= a->data && c < a->data + a->size) return true;
    return false;
}

struct Record {
    int a;
    double b;
};

TEST(ModuleHeap, PlacementTakesAlignedMemoryFromTheModulesPool) {
    ModuleHandle m = makeModule("/nonexistent/placement");
    const RDR_Module& owner = *m;
    std::vector<void*> seen;
    // Sizes such as 1, 3 and 13 would leave the next block misaligned if the pool did not round
    // up.
    for (unsigned int size : {1u, 3u, 8u, 13u, 100u, 70000u}) {
        SCOPED_TRACE(size);
        void* p = ::operator new(size, owner);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        EXPECT_TRUE(inPool(m->pool(), p));
        std::memset(p, 0x5A, size);  // every byte handed out is usable
        for (void* q : seen) EXPECT_NE(p, q);
        seen.push_back(p);
    }
    // Never deleted: the memory stays the pool's, and Record has no destructor that would have to
    // run.
    Record* r = new (owner) Record{7, 2.5};
    EXPECT_TRUE(inPool(m->pool(), r));
    EXPECT_EQ(r->a, 7);
}

TEST(ModuleHeap, ListHeapServesContainersFromThePool) {
    ModuleHandle m = makeModule("/nonexistent/listheap");
    RDR_ListHeap heap(*m);
    // Elements of 24 bytes, ten to a block, so the 25 taken below need 10 + 10 + 5.
    SearchListMemoryManager elements(&heap, 24, 10);
    std::vector<void*> got;
    for (int i = 0; i < 25; ++i) {  // three blocks
        void* e = elements.getElement();
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(inPool(m->pool(), e));
        got.push_back(e);
    }
    heap.freeMemory(got[0]);  // gives nothing back: still pool memory
    EXPECT_TRUE(inPool(m->pool(), got[0]));
}

TEST(ModuleHeap, EmptyTextsShareOneString) {
    ModuleHandle m = makeModule("/nonexistent/empty");
    const char* empty = IRDR_Allocator::makeString(*m, "");
    EXPECT_STREQ(empty, "");
    // The cast selects the const char* overload, since makeString takes a ByteString as well.
    EXPECT_EQ(IRDR_Allocator::makeString(*m, static_cast<const char*>(nullptr)), empty);
    EXPECT_EQ(IRDR_Allocator::makeString(*m, ByteString()), empty);
    EXPECT_EQ(empty, IRDR_EmptyString);
    // A default RDR_String has been given no module, yet it points to the same shared empty text.
    RDR_String s;
    EXPECT_EQ(s.text(), empty);
    s.setString(*m, EncodedString());
    EXPECT_EQ(s.text(), empty);
}

TEST(ModuleHeap, TextsAreInternedOncePerModule) {
    ModuleHandle first = makeModule("/nonexistent/first");
    ModuleHandle second = makeModule("/nonexistent/second");
    std::string name = "main";
    const char* a = IRDR_Allocator::makeString(*first, name.c_str());
    name[0] = 'x';  // the heap holds its own copy
    EXPECT_STREQ(a, "main");
    EXPECT_TRUE(inPool(first->pool(), a));
    EXPECT_EQ(IRDR_Allocator::makeString(*first, "main"), a);
    const unsigned char bytes[] = {'m', 'a', 'i', 'n'};
    // These four bytes have no NUL after them, so the lookup has to go by the given length and
    // still find the copy made from a C string.
    EXPECT_EQ(IRDR_Allocator::makeString(*first, ByteString(bytes, 4)), a);
    const char* b = IRDR_Allocator::makeString(*second, "main");
    // Each module interns for itself, so addresses may be compared only between texts of one
    // module.
    EXPECT_NE(b, a);
    EXPECT_STREQ(b, "main");
    EXPECT_NE(IRDR_Allocator::makeString(*first, "mai"), a);

    // "main" is already interned here. The others include the same letters in another order, a
    // text with its own prefix, and bytes outside ASCII.
    const struct {
        const char* value;
    } texts[] = {{"main"}, {"ab"}, {"ba"}, {"abcde"}, {"abcd"}, {"_ZN3foo3barEv"}, {"\xC3\xA9t\xC3\xA9"}};
    std::vector<const char*> interned;
    for (const auto& t : texts) interned.push_back(IRDR_Allocator::makeString(*first, t.value));
    for (size_t i = 0; i < interned.size(); ++i) {
        EXPECT_STREQ(interned[i], texts[i].value);
        RDR_String viaString;
        viaString.setString(*first, texts[i].value);
        // setString leads to the same copy as makeString, from a C string and, below, from an
        // EncodedString.
        EXPECT_EQ(viaString.text(), interned[i]);
        RDR_String viaEncoded;
        viaEncoded.setString(*first, text(texts[i].value));
        EXPECT_EQ(viaEncoded.text(), interned[i]);
    }
}

// Many texts in one bucket chain and many buckets: each is found again, and
// the buckets have grown with them so that chains stay short.
TEST(ModuleHeap, ManyTextsAreEachFoundAgain) {
    ModuleHandle m = makeModule("/nonexistent/many");
    std::vector<std::string> names;
    // The multiples of 7919 are all different, so there are 20000 distinct names; the largest
    // number, 158372081, still fits an int.
    for (int i = 0; i < 20000; ++i) names.push_back("symbol_" + std::to_string(i * 7919));
    std::vector<const char*> first;
    for (const std::string& n : names) first.push_back(IRDR_Allocator::makeString(*m, n.c_str()));
    for (size_t i = 0; i < names.size(); ++i) {
        // Looked up only after all names are in, so the early ones must have outlived every growth
        // of the buckets at the same address.
        ASSERT_EQ(IRDR_Allocator::makeString(*m, names[i].c_str()), first[i]) << names[i];
        ASSERT_STREQ(first[i], names[i].c_str());
    }
    const IRDR_StringHeap& heap = m->stringHeap();
    // Equality shows that the second round of lookups added nothing and that the new module held
    // no texts before.
    EXPECT_EQ(names.size(), heap.count());
    // At least one bucket for each text keeps the average chain at one entry or less.
    EXPECT_GE(heap.bucketCount(), heap.count());
}

// Texts of one hash and one length (their 4-byte groups swapped), a text
// that differs from them in one byte, and a text and its prefixes: each keeps its own copy,
// also after the buckets have grown.
TEST(ModuleHeap, TextsOfOneHashStayApart) {
    ModuleHandle m = makeModule("/nonexistent/collisions");
    const std::vector<std::string> groups[] = {
        {"abcdefgh", "efghabcd"},
        {"_ZN4mock_ZN7test", "_ZN7test_ZN4mock", "_ZN4mock_ZN7tesu"},
        {"name", "nam", "na", "names"},
    };
    for (const auto& group : groups) {
        std::vector<const char*> made;
        for (const std::string& t : group) made.push_back(IRDR_Allocator::makeString(*m, t.c_str()));
        for (size_t i = 0; i < group.size(); ++i) {
            EXPECT_STREQ(group[i].c_str(), made[i]);
            // j stays below i, so each pair is compared once and no text with itself.
            for (size_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]) << group[i] << " / " << group[j];
        }
    }
    // These two checks keep the test meaningful: if hashValue changes and they fail, the groups
    // above no longer collide and other texts of equal hash are needed.
    EXPECT_EQ(IRDR_StringHeapItem::hashValue("abcdefgh", 8), IRDR_StringHeapItem::hashValue("efghabcd", 8));
    EXPECT_EQ(IRDR_StringHeapItem::hashValue("_ZN4mock_ZN7test", 16), IRDR_StringHeapItem::hashValue("_ZN7test_ZN4mock", 16));
    // Enough others to grow the buckets; the same texts come back.
    std::vector<const char*> before;
    for (const auto& group : groups)
        for (const std::string& t : group) before.push_back(IRDR_Allocator::makeString(*m, t.c_str()));
    for (int i = 0; i < 10000; ++i) IRDR_Allocator::makeString(*m, ("filler_" + std::to_string(i)).c_str());
    size_t k = 0;
    // Walks the groups in the order in which before was filled, so k stays in step with the texts.
    for (const auto& group : groups)
        for (const std::string& t : group) EXPECT_EQ(before[k++], IRDR_Allocator::makeString(*m, t.c_str())) << t;
}

// Host threads intern into one module at the same time.
TEST(ModuleHeap, InterningIsSafeFromSeveralThreads) {
    ModuleHandle m = makeModule("/nonexistent/threads");
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread appends only to its own inner vector and the
    // outer one never moves.
    std::vector<std::vector<const char*>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All threads intern the same 2000 names in the same order, so they often race to be
            // the first to add one.
            for (int i = 0; i < 2000; ++i)
                results[t].push_back(IRDR_Allocator::makeString(*m, ("name" + std::to_string(i)).c_str()));
        });
    }
    for (std::thread& th : threads) th.join();
    // This compares pointers, not texts: had two threads each added a copy of one name, their
    // addresses would differ.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]);
}

}  // namespace
