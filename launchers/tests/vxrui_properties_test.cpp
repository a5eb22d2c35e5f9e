// The properties file of vxrui and its hash table: the line syntax, keys
// and values, numbers, files that cannot be read, and many keys, each in
// the bucket of a hash that the test computes from the key's bytes.
#include "launchers/properties.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/std_exception.h"

namespace {

// The bytes pass through c_str(), so a text ends at its first zero byte; text() below goes by
// length() instead.
EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// A file with the given bytes, removed with the object.
class TempFile {
public:
    // mkstemp() replaces the X's inside path_, so path_ holds the real name afterwards and the
    // destructor removes that file. Failures are reported with EXPECT, since gtest's ASSERT macros
    // return from the function and cannot stand in a constructor.
    explicit TempFile(const std::string& bytes) {
        const char* dir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        path_ = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/vxrui_properties_XXXXXX";
        const int fd = ::mkstemp(&path_[0]);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    FileName name() const { return FileName(utf8(path_)); }

private:
    std::string path_;
};

// The bucket of a key as the table must find it: the key's bytes taken as
// big-endian 32-bit words (the last one padded with zero bytes at its low
// end), summed modulo 2 to the 32nd, modulo 257.
unsigned expectedBucket(const std::string& key) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < key.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word <<= 8;
            // The shift above also runs for bytes past the end, which puts a short last word at
            // the high end: "e" alone gives 0x65000000. Without the cast, a byte above 0x7F could
            // be negative and set the bits above it.
            if (i + k < key.size()) word |= static_cast<unsigned char>(key[i + k]);
        }
        sum += word;
    }
    return sum % 257u;
}

}  // namespace

// Each line of the file stands for one rule, and the cases name what must come out of it: blanks
// around key and value go but inner ones stay, a # starts a comment, the first run of equals signs
// splits the line, and the later of two equal keys wins.
TEST(VxruiProperties, LineSyntax) {
    const TempFile file(
        "  key one  =  a value  with blanks \n"
        "# a comment line = x\n"
        "   # indented comment\n"
        "\n"
        "    \t \n"
        "= starts with equals\n"
        "only.key\n"
        "cut = before # after\n"
        "runs ===  value\n"
        "blank = = belongs\n"
        "same = first\n"
        "same = second\n"
        "Same = other case\n"
        "quotes = \"a\\b\"\r\n"
        "tabs\t=\tt\r\n"
        "last = no line feed");
    Properties p(nullptr);
    const FileName name = file.name();
    EXPECT_EQ(0, p.set(name));
    struct Case {
        const char* key;
        bool present;
        const char* value;
    } cases[] = {
        {"key one", true, "a value  with blanks"},
        {"# a comment line", false, ""},
        {"", false, ""},
        {"only.key", true, ""},
        {"cut", true, "before"},
        {"runs", true, "value"},
        {"blank", true, "= belongs"},
        {"same", true, "second"},
        {"Same", true, "other case"},
        {"SAME", false, ""},
        {"quotes", true, "\"a\\b\""},
        {"tabs", true, "t"},
        {"last", true, "no line feed"},
    };
    for (const Case& c : cases) {
        // An absent key also reads as the empty text, so the value alone cannot tell "only.key"
        // (present, empty) from "SAME" (absent); both questions are asked.
        EXPECT_EQ(c.present, p.hasProperty(utf8(c.key))) << c.key;
        EXPECT_EQ(c.value, text(p.getProperty(utf8(c.key)))) << c.key;
    }
    // Thirteen cases less the three absent ones; "same" stands twice in the file but counts once.
    EXPECT_EQ(10u, p.numItems());
    EXPECT_FALSE(p.isEmpty());
}

TEST(VxruiProperties, CarriageReturnsReadLikeLineFeeds) {
    // The third line has no equals sign, so its whole text is the key, and a carriage return left
    // on it would keep "c" from being found.
    const TempFile lf("a = 1\nb=2\n  c  \n"), crlf("a = 1\r\nb=2\r\n  c  \r\n");
    Properties one(nullptr), two(nullptr);
    const FileName n1 = lf.name(), n2 = crlf.name();
    one.set(n1);
    two.set(n2);
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(two.hasProperty(utf8(key))) << key;
        EXPECT_EQ(text(one.getProperty(utf8(key))), text(two.getProperty(utf8(key)))) << key;
    }
    EXPECT_EQ(one.numItems(), two.numItems());
}

TEST(VxruiProperties, FilesAddUpAndAMissingOneChangesNothing) {
    const TempFile first("a = 1\nb = 2\n"), second("b = 3\nc = 4");
    const FileName n1 = first.name(), n2 = second.name();
    Properties p(&n1);
    EXPECT_EQ(2u, p.numItems());
    EXPECT_EQ(1, p.set(FileName(utf8("/nonexistent/vxrui.cfg"))));
    EXPECT_EQ(2u, p.numItems());
    // The second file is laid over the first: b changes from 2 to 3, c is added, and a, which it
    // does not mention, stays.
    EXPECT_EQ(0, p.set(n2));
    EXPECT_EQ("1", text(p.getProperty(utf8("a"))));
    EXPECT_EQ("3", text(p.getProperty(utf8("b"))));
    EXPECT_EQ("4", text(p.getProperty(utf8("c"))));
    Properties empty(nullptr);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.hasProperty(utf8("a")));
    EXPECT_EQ("", text(empty.getProperty(utf8("a"))));
    // An empty key is dropped without an error, so the table stays empty.
    empty.setProperty(EncodedString(), utf8("x"));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(VxruiProperties, Integers) {
    Properties p(nullptr);
    struct Case {
        const char* value;
        bool valid;
        int number;
    } cases[] = {
        {"42", true, 42},   {"-17", true, -17}, {"+5", true, 5},      {" 8", true, 8},
        {"12x", false, 0},  {"0x1F", false, 0}, {"", false, 0},       {"1 2", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        p.setProperty(utf8("n"), utf8(c.value));
        if (c.valid) {
            EXPECT_EQ(c.number, p.getInteger(utf8("n"))) << c.value;
        } else {
            // EXPECT_THROW would check the type alone; the message text is compared here as well.
            try {
                p.getInteger(utf8("n"));
                ADD_FAILURE() << c.value << " read as a number";
            } catch (const StdException& e) {
                EXPECT_STREQ("Invalid property format.", e.text()) << c.value;
            }
        }
    }
    EXPECT_THROW(p.getInteger(utf8("absent")), StdException);
}

TEST(VxruiProperties, ManyKeysInTheBucketsOfTheirHash) {
    // Enough keys to grow the chains past one block of 500 elements; keys
    // of every length modulo 4 and with bytes above 0x7F.
    const TempFile file([] {
        std::string lines;
        // The i % 4 letters x vary the key length: i = 5 gives "key5x = v5", i = 8 gives "key8 =
        // v8".
        for (int i = 0; i < 1200; ++i) lines += "key" + std::to_string(i) + std::string(i % 4, 'x') + " = v" +
                                                std::to_string(i) + "\n";
        return lines;
    }());
    Properties p(nullptr);
    const FileName name = file.name();
    ASSERT_EQ(0, p.set(name));
    std::vector<std::string> high;
    for (int i = 0; i < 300; ++i) high.push_back("\xC3\xA9t\xC3\xA9" + std::to_string(i) + "\xE2\x82\xAC");
    // These keys bypass the file and enter through setProperty(), so both ways in are held to the
    // same hash.
    for (const std::string& k : high) p.setProperty(utf8(k), utf8("high " + k));
    EXPECT_EQ(1500u, p.numItems());
    for (int i = 0; i < 1200; ++i) {
        const std::string key = "key" + std::to_string(i) + std::string(i % 4, 'x');
        ASSERT_EQ("v" + std::to_string(i), text(p.getProperty(utf8(key)))) << key;
    }
    for (const std::string& k : high) ASSERT_EQ("high " + k, text(p.getProperty(utf8(k))));

    // Every element sits in the bucket of its key's hash.
    using TableCursor = Cursor_HashTable<Properties::HashElement, EncodedString>;
    Properties::Table& table = p.table();
    Cursor<Properties::HashElement, EncodedString>& cursor = table.cursor();
    // 1000 lies outside the buckets 0 to 256, so the first element counts as a new bucket.
    unsigned seen = 0, usedBuckets = 0, lastBucket = 1000;
    for (Properties::HashElement* e = cursor.first(); e != nullptr; e = cursor.next()) {
        const unsigned bucket = static_cast<TableCursor&>(cursor).bucket;
        EXPECT_EQ(expectedBucket(text(*e)), bucket) << text(*e);
        // Counts the changes of bucket along the cursor's path, which is the number of used
        // buckets when the cursor finishes one chain before it starts the next.
        if (bucket != lastBucket) ++usedBuckets;
        lastBucket = bucket;
        ++seen;
    }
    EXPECT_EQ(1500u, seen);
    EXPECT_GT(usedBuckets, 50u);
    EXPECT_EQ(257u, table.bucketsInUse());
    // A short key's bucket by hand: "abcde" is 0x61626364 + 0x65000000.
    p.setProperty(utf8("abcde"), utf8("1"));
    // find() has to leave the table's cursor on the element it found, because the next line reads
    // the bucket from there.
    ASSERT_NE(nullptr, table.find(utf8("abcde")));
    // The sum is 0xC6626364, which is 158 modulo 257.
    EXPECT_EQ((0x61626364u + 0x65000000u) % 257u, static_cast<TableCursor&>(table.cursor()).bucket);
}
