/*
 * Checks how FileName splits a path into directory, base name, extension and archive member, and
 * how its changing operations rebuild the text. The tests are mostly tables of strings: a row's
 * text becomes a FileName through the small helpers below, and the results are compared as UTF-8
 * bytes. Positions count characters from 1, and 0 stands for a part that is absent or a name that
 * was rejected. After a change, the expected text is often parsed afresh and its positions
 * compared, so that a position left over from the former text shows up.
 */
#include "foundation/file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"

namespace {

// The bytes go in with an explicit length and are labelled UTF-8 without a check here, which lets
// a test hand over malformed sequences.
EncodedString E(const std::string& s) {
    return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8);
}
FileName F(const std::string& s) { return FileName(E(s)); }
// Cuts the text at length(), so the comparisons with accented names rely on that being a byte
// count and not a character count.
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
std::string str(const FileName& f) { return str(f.text()); }

struct PartsCase {
    const char* text;
    const char* stored;
    // In "/usr/lib/libx.a(shr.o)" the base starts at character 10, the extension's full stop is
    // character 14 and the opening parenthesis is character 16.
    unsigned basePos, extPos, memberPos;
    const char* directory;
    const char* base;
    const char* extension;
    const char* member;
    // The base name up to its extension. Without an extension the member stays in: "libx(shr)" has
    // the base "libx" but the root "libx(shr)".
    const char* root;
    bool absolute;
};

TEST(FileNameTest, Parts) {
    // The less obvious rows fix the limits of each part. A separator inside the parentheses does
    // not start a new base name, and a full stop in a directory is no extension. An opening
    // parenthesis without a closing one belongs to the base, while "()" has a member position but
    // an empty member. A leading full stop counts as an extension, which leaves ".profile" with an
    // empty root.
    const PartsCase cases[] = {
        {"/usr/lib/libc.so.6", "/usr/lib/libc.so.6", 10, 17, 0, "/usr/lib/", "libc.so.6", ".6", "", "libc.so", true},
        {"/usr/lib/libx.a(shr.o)", "/usr/lib/libx.a(shr.o)", 10, 14, 16, "/usr/lib/", "libx.a", ".a", "shr.o", "libx", true},
        {"libx(shr)", "libx(shr)", 1, 0, 5, "", "libx", "", "shr", "libx(shr)", false},
        {"a/b.c/d", "a/b.c/d", 7, 0, 0, "a/b.c/", "d", "", "", "d", false},
        {"main.", "main.", 1, 5, 0, "", "main.", ".", "", "main", false},
        {"x.tar.gz", "x.tar.gz", 1, 6, 0, "", "x.tar.gz", ".gz", "", "x.tar", false},
        {".profile", ".profile", 1, 1, 0, "", ".profile", ".profile", "", "", false},
        {"/x", "/x", 2, 0, 0, "/", "x", "", "", "x", true},
        {"//usr///lib//x", "/usr/lib/x", 10, 0, 0, "/usr/lib/", "x", "", "", "x", true},
        {"a(b/c.o)", "a(b/c.o)", 1, 0, 2, "", "a", "", "b/c.o", "a(b/c.o)", false},
        {"lib/a(", "lib/a(", 5, 0, 0, "lib/", "a(", "", "", "a(", false},
        {"d/a()", "d/a()", 3, 0, 4, "d/", "a", "", "", "a()", false},
        {"x", "x", 1, 0, 0, "", "x", "", "", "x", false},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.text);
        const FileName f = F(c.text);
        EXPECT_EQ(str(f), c.stored);
        EXPECT_EQ(f.basePos(), c.basePos);
        EXPECT_EQ(f.extPos(), c.extPos);
        EXPECT_EQ(f.memberPos(), c.memberPos);
        EXPECT_EQ(str(f.directory()), c.directory);
        EXPECT_EQ(str(f.base()), c.base);
        EXPECT_EQ(str(f.extension()), c.extension);
        EXPECT_EQ(str(f.member()), c.member);
        EXPECT_EQ(str(f.root()), c.root);
        EXPECT_EQ(str(f.root_exe()), c.root);
        EXPECT_EQ(f.isAbsolute(), c.absolute);
        EXPECT_TRUE(FileName::is_valid_path(E(c.text)));
    }
}

TEST(FileNameTest, BaseNameIsAFileNameOfItsOwn) {
    const FileName b = F("/usr/lib/libx.a(shr.o)").base();
    EXPECT_EQ(b.basePos(), 1u);
    EXPECT_EQ(b.extPos(), 5u);
    EXPECT_EQ(b.memberPos(), 0u);
    // Indexing starts at 1 as well: the sixth character of "/usr/lib/libc.so.6" is the "l" of
    // "lib".
    EXPECT_EQ(F("/usr/lib/libc.so.6")[6], 'l');
    EXPECT_EQ(F("/usr/lib/libc.so.6")[1], '/');
}

TEST(FileNameTest, RejectedNames) {
    // A text that ends in a separator has no base name. Its parts are then all empty, it does not
    // count as absolute even with a leading separator, and "a//" keeps both separators because
    // nothing is rewritten.
    const char* rejected[] = {"/usr/lib/", "/", "a//"};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        FileName f = F(text);
        EXPECT_EQ(f.basePos(), 0u);
        EXPECT_EQ(str(f), text);  // kept as it was
        EXPECT_FALSE(FileName::is_valid_path(E(text)));
        EXPECT_EQ(str(f.directory()), "");
        EXPECT_EQ(str(f.base()), "");
        EXPECT_EQ(str(f.root()), "");
        EXPECT_FALSE(f.isAbsolute());
        // Changing operations leave it alone.
        f.change_extension(E(".o"));
        f.change_member(E("m"));
        f.change_path(E("/opt"));
        f.rationalizePath(E("/home"));
        EXPECT_EQ(str(f), text);
    }
    EXPECT_FALSE(FileName::is_valid_path(E("")));
    const FileName empty;
    EXPECT_EQ(empty.basePos(), 0u);
    EXPECT_EQ(str(empty), "");
    EXPECT_EQ(F("").basePos(), 0u);
}

TEST(FileNameTest, PositionsCountCharacters) {
    // "é" is two bytes of UTF-8 and one character.
    const FileName f = F("/home/\xC3\xA9t\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt");
    // Counted in bytes the base would start at 13 and the extension at 21, since each accented
    // letter before them adds one.
    EXPECT_EQ(f.basePos(), 11u);
    EXPECT_EQ(f.extPos(), 17u);
    EXPECT_EQ(str(f.directory()), "/home/\xC3\xA9t\xC3\xA9/");
    EXPECT_EQ(str(f.base()), "r\xC3\xA9sum\xC3\xA9.txt");
    EXPECT_EQ(str(f.root()), "r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(str(f.extension()), ".txt");

    FileName g = f;
    g.change_extension(E("\xC3\xA9"));
    EXPECT_EQ(str(g), "/home/\xC3\xA9t\xC3\xA9/r\xC3\xA9sum\xC3\xA9.\xC3\xA9");
    // The euro sign takes three bytes but is one character, so with the separator added after it
    // the base name starts at 4.
    g.change_path(E("/\xE2\x82\xAC"));
    EXPECT_EQ(str(g), "/\xE2\x82\xAC/r\xC3\xA9sum\xC3\xA9.\xC3\xA9");
    EXPECT_EQ(g.basePos(), 4u);

    // The wide constructor gives the same name.
    const FileName w(CharString(L"/home/\u00e9t\u00e9/r\u00e9sum\u00e9.txt"));
    EXPECT_EQ(str(w), str(f));
    EXPECT_EQ(w.basePos(), 11u);
}

TEST(FileNameTest, MalformedUtf8IsMadeWellFormed) {
    const FileName f = F("/a\xFF/b\xC3.c");
    // Each bad byte becomes one full stop. The lone lead byte before ".c" is replaced by itself
    // and the real full stop after it survives, so there are two in a row and the extension starts
    // at the second, character 7.
    EXPECT_EQ(str(f), "/a./b..c");
    EXPECT_EQ(f.basePos(), 5u);
    EXPECT_EQ(f.extPos(), 7u);
    EXPECT_TRUE(f.text().isValid());
}

TEST(FileNameTest, LongNames) {
    // Three of the letters give way to "/d/" and ".c" adds two, which brings the name to exactly
    // kMaxLength characters; one more must be rejected.
    std::string longest(FileName::kMaxLength - 2, 'a');
    longest = "/d/" + longest.substr(3) + ".c";
    ASSERT_EQ(longest.size(), FileName::kMaxLength);
    const FileName ok = F(longest);
    EXPECT_EQ(ok.basePos(), 4u);
    EXPECT_EQ(ok.extPos(), FileName::kMaxLength - 1);

    const FileName tooLong = F(longest + "x");
    EXPECT_EQ(tooLong.basePos(), 0u);

    // Runs of separators collapse in one pass, however long.
    const FileName slashes = F(std::string(1000000, '/') + "x");
    EXPECT_EQ(str(slashes), "/x");
    EXPECT_EQ(slashes.basePos(), 2u);
}

// A row shared by several tables. The argument is the new extension, member or directory, or the
// directory to resolve against; tables whose operation takes none leave it empty.
struct ChangeCase {
    const char* text;
    const char* argument;
    const char* result;
};

TEST(FileNameTest, ChangeExtension) {
    // The full stop of the new extension is optional, and an empty one removes the old. The
    // extension goes in front of a member: "libx(shr)" with ".o" gives "libx.o(shr)".
    const ChangeCase cases[] = {
        {"src/main.c", ".o", "src/main.o"},
        {"src/main.c", "o", "src/main.o"},
        {"src/main", ".o", "src/main.o"},
        {"main.c", "", "main"},
        {"main", "", "main"},
        {"libx(shr)", ".o", "libx.o(shr)"},
        {"libx.a(shr.o)", "so", "libx.so(shr.o)"},
        {"libx.a(shr.o)", "", "libx(shr.o)"},
        {"a.b/c", ".d", "a.b/c.d"},
        {"main.", ".c", "main.c"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " <- " + c.argument);
        FileName f = F(c.text);
        f.change_extension(E(c.argument));
        EXPECT_EQ(str(f), c.result);
        EXPECT_EQ(str(f.extension()), str(F(c.result).extension()));  // positions recomputed
        EXPECT_EQ(f.extPos(), F(c.result).extPos());
    }
}

TEST(FileNameTest, ChangeMember) {
    // Parentheses around the new member are accepted but not doubled, and an empty member takes
    // the old parentheses away too.
    const ChangeCase cases[] = {
        {"liba.a", "b.o", "liba.a(b.o)"},
        {"liba.a(b.o)", "", "liba.a"},
        {"liba.a(b.o)", "c.o", "liba.a(c.o)"},
        {"liba.a(b.o)", "(c.o)", "liba.a(c.o)"},
        {"liba.a", "(c.o)", "liba.a(c.o)"},
        {"liba.a", "", "liba.a"},
        {"/lib/liba.a(x)", "y", "/lib/liba.a(y)"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " <- " + c.argument);
        FileName f = F(c.text);
        f.change_member(E(c.argument));
        EXPECT_EQ(str(f), c.result);
        EXPECT_EQ(str(f.member()), str(F(c.result).member()));
        EXPECT_EQ(f.memberPos(), F(c.result).memberPos());
        EXPECT_EQ(f.basePos(), F(c.result).basePos());
        EXPECT_EQ(f.extPos(), F(c.result).extPos());
    }
}

TEST(FileNameTest, ChangePath) {
    // The separator before the base name is added when missing, and an empty directory leaves the
    // bare base name.
    const ChangeCase cases[] = {
        {"src/main.c", "/opt", "/opt/main.c"},
        {"src/main.c", "/opt/", "/opt/main.c"},
        {"src/main.c", "", "main.c"},
        {"/usr/lib/libx.a(shr.o)", "lib", "lib/libx.a(shr.o)"},
        {"main.c", "a//b", "a/b/main.c"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " <- " + c.argument);
        FileName f = F(c.text);
        f.change_path(E(c.argument));
        EXPECT_EQ(str(f), c.result);
        EXPECT_EQ(f.basePos(), F(c.result).basePos());
    }
}

TEST(FileNameTest, RationalizePath) {
    // A ".." cancels the component before it, as in "/a/./b/../c", which gives "/a/c". If a
    // relative directory cancels out completely, "./" remains. An absolute name that would climb
    // above the root stays wholly as it was. The last component is the base name, so a final ".."
    // is not resolved, and the member is left untouched.
    const ChangeCase cases[] = {
        {"/a/./b/../c", "", "/a/c"},
        {"a/../b", "", "./b"},
        {"../../b", "", "../../b"},
        {"/../b", "", "/../b"},
        {"/a/b/..", "", "/a/b/.."},
        {"./b", "", "./b"},
        {"a/.../b", "", "a/.../b"},
        {"b", "", "b"},
        {"/b", "", "/b"},
        {"../a/b", "", "../a/b"},
        {"a/../../b", "", "../b"},
        {"a/b/../../c", "", "./c"},
        {"/a/b/../../c", "", "/c"},
        {"/a/../../c", "", "/a/../../c"},
        {"x/./y/./z", "", "x/y/z"},
        {"/lib/../liba.a(d/../m.o)", "", "/liba.a(d/../m.o)"},
        // Already rational, or only doubled slashes.
        {"/usr/include/stdio.h", "", "/usr/include/stdio.h"},
        {"a/.b/c../d", "", "a/.b/c../d"},
        {"a//b", "", "a/b"},
        {"//a/b", "", "/a/b"},
        {"a/b//c", "", "a/b/c"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        FileName f = F(c.text);
        f.rationalizePath();
        EXPECT_EQ(str(f), c.result);
        EXPECT_EQ(f.basePos(), F(c.result).basePos());
    }
}

TEST(FileNameTest, RationalizePathAgainstDirectory) {
    // A relative name is joined to the directory before it is resolved: "../x.c" in "/home/u"
    // becomes "/home/u/../x.c" and then "/home/x.c". The last row stays joined although it cannot
    // be resolved.
    const ChangeCase cases[] = {
        {"src/../x.c", "/home/u", "/home/u/x.c"},
        {"src/../x.c", "/home/u/", "/home/u/x.c"},
        {"x.c", "/home/u", "/home/u/x.c"},
        {"../x.c", "/home/u", "/home/x.c"},
        {"/opt/./x.c", "/home/u", "/opt/x.c"},  // absolute: the directory has no effect
        {"src/../x.c", "", "./x.c"},
        {"../../../x.c", "/home", "/home/../../../x.c"},  // would climb above the root
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.argument);
        FileName f = F(c.text);
        f.rationalizePath(E(c.argument));
        EXPECT_EQ(str(f), c.result);
    }
}

TEST(FileNameTest, ChangesClearTheHash) {
    FileName f = F("abcde");
    // Sum of the big-endian words 61626364 and 65000000.
    EXPECT_EQ(f.computeHash(), 0x61626364u + 0x65000000u);
    FileName g = f;  // the copy keeps the cached hash
    EXPECT_EQ(g.computeHash(), 0x61626364u + 0x65000000u);
    // The hash has been computed before each change, so a cached value that survived the change
    // would show up as the hash of the former text.
    f.change_extension(E(".c"));
    EXPECT_EQ(f.computeHash(), E("abcde.c").hashValue());
    f.change_member(E("m"));
    EXPECT_EQ(f.computeHash(), E("abcde.c(m)").hashValue());
    f.change_member(E(""));
    EXPECT_EQ(f.computeHash(), E("abcde.c").hashValue());
    f.change_path(E("/x"));
    EXPECT_EQ(f.computeHash(), E("/x/abcde.c").hashValue());
    f.rationalizePath(E("/y"));
    EXPECT_EQ(f.computeHash(), E("/x/abcde.c").hashValue());
    EXPECT_EQ(FileName().computeHash(), 0u);
}

TEST(FileNameTest, EqualityToleratesOneLibraryVersion) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // One numeric suffix after ".so" is ignored when only one side ends in a number. "libm.so.6.1"
    // without its last number is "libm.so.6", which still differs from "libm.so".
    const Case cases[] = {
        {"libc.so.6", "libc.so", true},
        {"/usr/lib/libc.so.6", "/usr/lib/libc.so", true},
        {"libc.so.6", "libc.so.6", true},
        {"libc.so.6", "libc.so.7", false},
        {"libm.so.6.1", "libm.so", false},
        {"libm.so.6.1", "libm.so.6", false},  // both numeric: plain texts
        {"x.cc", "x.cc.1", false},
        {"/a/libc.so", "/b/libc.so.6", false},
        {"libc.so.", "libc.so", false},   // a full stop alone is not numeric
        {"libc.so.6x", "libc.so", false},
        {"libc.SO.6", "libc.so", false},  // case-sensitive
        {"libx.a(shr.o)", "libx.a(shr.o)", true},
        {"a", "b", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(F(c.a) == F(c.b), c.equal);
        // Either side may carry the version, so both orders are compared.
        EXPECT_EQ(F(c.b) == F(c.a), c.equal);
        EXPECT_EQ(F(c.a) != F(c.b), !c.equal);
    }
}

TEST(FileNameTest, StripPath) {
    // One trailing separator is set aside first, then the text is cut after the last one left:
    // "/usr/bin/" becomes "/usr/bin" and then "/usr/". From "a//" only one is set aside, which
    // leaves "a/".
    const ChangeCase cases[] = {
        {"/usr/bin/foo", "", "/usr/bin/"},
        {"/usr/bin/", "", "/usr/"},
        {"foo", "", ""},
        {"/foo", "", "/"},
        {"/", "", "/"},
        {"", "", ""},
        {"foo/", "", ""},
        {"a//", "", "a/"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(stripPath(E(c.text))), c.result);
    }
}

TEST(FileNameTest, CommonPathSuffix) {
    struct Case {
        const char* name;
        const char* dir;
        const char* suffix;
    };
    const Case cases[] = {
        // From after the first matching separator through the first
        // character of the base name.
        {"/home/u/src/main.c", "/other/src", "src/m"},
        {"/home/u/src/main.c", "/other/src/", "src/m"},
        {"/home/u/src/main.c", "/x/u/src", "u/src/m"},
        {"/home/u/src/main.c", "/home/u/src", "home/u/src/m"},
        {"/home/u/src/main.c", "/other/lib", ""},
        {"/home/u/src/main.c", "src", ""},  // no separator in common
        {"main.c", "/x/src", ""},
        {"/home/u/src/main.c", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + c.dir);
        // For "/home/u/src/main.c" and "/other/src" the directories share the tail "/src".
        // Dropping its leading separator and adding "/" and the "m" of the base name gives
        // "src/m".
        EXPECT_EQ(str(F(c.name).commonPathSuffix(F(c.dir))), c.suffix);
    }
    EXPECT_EQ(str(F("/a/b/c").commonPathPrefix(F("/a/b"))), "");
}

}  // namespace
