// Arena allocation over a counting pool, and the front end's strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_string.h"
#include "evaluator/compiler/storage_arena.h"

namespace {

// Malloc behind the function pointers of a pool, with a record of the sizes asked for; a refused
// request is not recorded. The pool takes plain functions, so the state sits in function-local
// statics and outlives a test.
struct Heap {
    static std::vector<unsigned>& sizes() {
        static std::vector<unsigned> s;
        return s;
    }
    static bool& fail() {
        static bool f = false;
        return f;
    }
    static void* allocate(unsigned n) {
        if (fail()) return nullptr;
        sizes().push_back(n);
        return std::malloc(n);
    }
    static void release(void* p) { std::free(p); }
};

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The statics carry over between tests, and the exhausted-heap test leaves fail() on, so
        // both are reset before an arena asks for memory.
        Heap::sizes().clear();
        Heap::fail() = false;
    }
    EE_StoragePool pool_{Heap::allocate, Heap::release};
};

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 8 == 0; }

TEST_F(ArenaTest, RequestsAreRoundedAndAligned) {
    EE_StorageArena arena(pool_);
    char* a = static_cast<char*>(arena.alloc(1));
    char* b = static_cast<char*>(arena.alloc(9));
    // A request for 0 bytes consumes nothing: 1 rounds to 8 and 9 to 16, so c lies at offset 24
    // and d gets the same address.
    char* c = static_cast<char*>(arena.alloc(0));
    char* d = static_cast<char*>(arena.alloc(8));
    EXPECT_TRUE(aligned(a) && aligned(b) && aligned(c) && aligned(d));
    EXPECT_EQ(8, b - a);
    EXPECT_EQ(16, c - b);
    EXPECT_EQ(0, d - c);
    ASSERT_EQ(1u, Heap::sizes().size());
    EXPECT_EQ(65504u, Heap::sizes()[0]);
}

TEST_F(ArenaTest, FixedAndLargeBlocks) {
    EE_StorageArena arena(pool_);
    // 65,496 bytes fill a fixed block of their own.
    void* whole = arena.alloc(65496);
    EXPECT_EQ(1u, Heap::sizes().size());
    std::memset(whole, 0xab, 65496);
    // The next request needs a new block.
    arena.alloc(8);
    EXPECT_EQ(2u, Heap::sizes().size());
    // 65,497 bytes get a large block of n + 15.
    void* large = arena.alloc(65497);
    ASSERT_EQ(3u, Heap::sizes().size());
    EXPECT_EQ(65512u, Heap::sizes()[2]);
    EXPECT_TRUE(aligned(large));
    std::memset(large, 0xcd, 65497);
    // The fixed block goes on serving small requests.
    arena.alloc(16);
    EXPECT_EQ(3u, Heap::sizes().size());
}

TEST_F(ArenaTest, ReleasedBlocksServeTheNextArena) {
    {
        EE_StorageArena first(pool_);
        first.alloc(65000);
        first.alloc(65000);
        first.alloc(100000);
        EXPECT_EQ(3u, Heap::sizes().size());
    }
    // The arena's destructor hands its fixed blocks to the pool's free list; the large one is not
    // counted there.
    EXPECT_EQ(2u, pool_.freeCount());
    EE_StorageArena second(pool_);
    second.alloc(10);
    // 10 rounds to 16 and 65,490 to 65,496, too much for what is left, so both free blocks get
    // used.
    second.alloc(65490);
    EXPECT_EQ(3u, Heap::sizes().size());  // no heap call
    EXPECT_EQ(0u, pool_.freeCount());
    second.alloc(65000);
    EXPECT_EQ(4u, Heap::sizes().size());
}

TEST_F(ArenaTest, ExhaustedHeapThrowsTheCString) {
    EE_StorageArena arena(pool_);
    Heap::fail() = true;
    // The sizes cover a fixed block, a large block, and a size whose n + 15 no longer fits 32
    // bits.
    for (unsigned n : {8u, 70000u, 0xfffffff8u}) {
        try {
            arena.alloc(n);
            ADD_FAILURE() << n;
        } catch (const char* text) {
            // The error is a plain const char*, which a handler for std::exception would miss.
            EXPECT_STREQ("unable to allocate memory", text);
        }
    }
}

TEST_F(ArenaTest, NewMemoryWithAndWithoutArena) {
    EE_StorageArena arena(pool_);
    void* a = newMemory(&arena, 24);
    deleteMemory(&arena, a);  // stays in the arena
    void* h = newMemory(nullptr, 24);
    EXPECT_NE(nullptr, h);
    deleteMemory(nullptr, h);
    // Only the arena's block is counted; memory for a null arena bypasses the pool.
    EXPECT_EQ(1u, Heap::sizes().size());
}

std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

TEST(EEString, CapacityRule) {
    // Up to 111 characters stay inline. Longer text gets a capacity above its length, in steps of
    // 256: 234 gives 235, but 235 already gives 491.
    EXPECT_EQ(111u, EE_String::capacityFor(0));
    EXPECT_EQ(111u, EE_String::capacityFor(111));
    EXPECT_EQ(235u, EE_String::capacityFor(112));
    EXPECT_EQ(235u, EE_String::capacityFor(234));
    EXPECT_EQ(491u, EE_String::capacityFor(235));
    EXPECT_EQ(491u, EE_String::capacityFor(490));
    EXPECT_EQ(747u, EE_String::capacityFor(491));

    EE_String s(std::string(111, 'a').c_str());
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ(111u, s.capacity());
    s << 'b';
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(235u, s.capacity());
    EXPECT_EQ(112u, s.length());
    s << std::string(123, 'c').c_str();
    EXPECT_EQ(235u, s.length());
    EXPECT_EQ(491u, s.capacity());
    EXPECT_EQ('\0', s.text()[s.length()]);
    // Back inline when short again; the long text reuses its buffer.
    s = "short";
    EXPECT_TRUE(s.isInline());
    EXPECT_EQ("short", str(s));
    EE_String t(std::string(300, 'x').c_str());
    EE_String u(std::string(200, 'y').c_str());
    u = t;
    EXPECT_EQ(491u, u.capacity());
    EXPECT_EQ(str(t), str(u));
    u = u;
    EXPECT_EQ(300u, u.length());
    // The source lies inside u's own buffer. The 50 characters left fit inline, so they must be
    // copied before that buffer is given up.
    u = u.text() + 250;
    EXPECT_EQ(std::string(50, 'x'), str(u));
}

TEST(EEString, InArena) {
    EE_StoragePool pool(Heap::allocate, Heap::release);
    Heap::sizes().clear();
    EE_StorageArena arena(pool);
    // An object made by placement new is not deleted: its destructor is called by hand below, and
    // its memory goes back with the arena's blocks.
    EE_ArenaString* name = new (arena) EE_ArenaString(std::string(500, 'n').c_str(), arena);
    EXPECT_EQ(&arena, name->arena());
    EXPECT_EQ(500u, name->length());
    EXPECT_EQ(1u, Heap::sizes().size());  // the string and its text in one block
    name->~EE_ArenaString();
    EE_String joined;
    joined.construct("ab", "cd", &arena);
    EXPECT_EQ("abcd", str(joined));
    EE_String counted;
    counted.construct("abcdef", 3, &arena);
    EXPECT_EQ("abc", str(counted));
    EE_String none;
    none.construct(static_cast<const char*>(nullptr), &arena);
    EXPECT_EQ(0u, none.length());
    EXPECT_STREQ("", none.text());
}

TEST(EEString, NumbersAndPointers) {
    struct Case {
        std::string got;
        const char* want;
    };
    const auto text = [](auto v) {
        EE_String s;
        s << v;
        return str(s);
    };
    // The lowest long long is written as a subtraction because its magnitude does not fit the
    // type, which also rules out negating it to print digits. Pointers come out in hex without
    // prefix or padding.
    const Case cases[] = {
        {text(static_cast<long long>(-9223372036854775807LL - 1)), "-9223372036854775808"},
        {text(0), "0"},
        {text(7), "7"},
        {text(-12), "-12"},
        {text(static_cast<long>(-2147483647L - 1)), "-2147483648"},
        {text(4294967295u), "4294967295"},
        {text(18446744073709551615ull), "18446744073709551615"},
        {text(1.5), "1.5"},
        {text(1e20f), "1e+20"},
        {text(static_cast<long double>(0.25)), "0.25"},
        {text(static_cast<const void*>(reinterpret_cast<void*>(0xbeefu))), "beef"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
    if (sizeof(void*) == 8) {
        const void* high = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x12345678abcdef01ull));
        EXPECT_EQ("12345678abcdef01", text(high));
    }
}

TEST(EEString, PiecesAndComparisons) {
    const EE_String s("abcdef");
    // A negative count works from the end: take(-3) keeps the last three, drop(-3) removes them.
    // Counts past the length are cut to it.
    EXPECT_EQ("def", str(s.take(-3)));
    EXPECT_EQ("abc", str(s.take(3)));
    EXPECT_EQ("abc", str(s.drop(-3)));
    EXPECT_EQ("def", str(s.drop(3)));
    EXPECT_EQ("", str(s.drop(10)));
    EXPECT_EQ("abcdef", str(s.take(10)));
    EXPECT_EQ("ef", str(s.subString(4, 10)));
    EXPECT_EQ("", str(s.subString(7, 1)));
    EXPECT_EQ("", str(s.subString(2, 0)));
    EXPECT_EQ("ABCDEF", str(s.toUpper()));
    EXPECT_EQ("abc", str(EE_String("AbC").toLower()));
    EXPECT_EQ(0, stricmp(EE_String("ABC"), "abc"));
    // The expected 0 stands first, so EXPECT_GT demands a negative result and EXPECT_LT a positive
    // one.
    EXPECT_GT(0, stricmp(EE_String("abc"), "abd"));
    EXPECT_LT(0, stricmp(EE_String("abcd"), "abc"));
    EXPECT_EQ(0, strnicmp(EE_String("abcX"), "ABCy", 3));
    EXPECT_EQ(0, strnicmp(EE_String("a"), "b", 0));
    EXPECT_TRUE(EE_String("ab") < EE_String("abc"));
    EXPECT_FALSE(EE_String("abc") < EE_String("ab"));
    EXPECT_TRUE(EE_String("b") > EE_String("abc"));
    std::ostringstream out;
    // The explicit length keeps the embedded NUL, which is written out as a backslash and a 0.
    out << EE_String("a\0b", 3);
    EXPECT_EQ("a\\0b", out.str());
    EE_String self("xy");
    // Source and target are the same string, so the length to append must be fixed before self
    // grows.
    self << self;
    EXPECT_EQ("xyxy", str(self));
}

}  // namespace
