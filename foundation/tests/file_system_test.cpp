/*
 * Checks how file names recorded in a build are mapped to the files at hand, how the list of
 * search paths is kept, and how files are found and read. The lookup tests build a small tree in a
 * temporary directory, create a UNIX_File_System and compare the names it returns. Environment
 * variables and debugger settings belong to the whole process, so scope guards change them and put
 * them back at the end of a scope. The settings must be in place before the file system object is
 * created, while PATH and LD_LIBRARY_PATH may change between searches.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/test_support.h"

#include "foundation/debugger_settings.h"
#include "foundation/file_system.h"

namespace {

using namespace testing_support;

FileName fn(const std::string& s) { return FileName(es(s)); }


// Sets or removes an environment variable for one scope.
class EnvVar {
public:
    // A null value removes the variable for the scope.
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // The old value is copied because setenv and unsetenv may invalidate the storage that
        // getenv points into.
        if (had_) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was not set from one that was set to an empty string, so that the
    // destructor restores the right state.
    bool had_;
};

// Sets one setting for one scope.
class SettingValue {
public:
    // The old value is read in the initializer list, before the body overwrites the setting.
    SettingValue(const wchar_t* name, const std::string& value)
        : name_(name), old_(DebuggerSettings::instance()->getNamedSetting(name)) {
        DebuggerSettings::instance()->setNamedSetting(name, es(value));
    }
    ~SettingValue() { DebuggerSettings::instance()->setNamedSetting(name_, old_); }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // guard, as a string literal does.
    const wchar_t* name_;
    EncodedString old_;
};

std::vector<std::string> paths(const CUL_File_System& fs) {
    std::vector<std::string> v;
    for (const EncodedString* p : fs.searchPaths) v.push_back(str(*p));
    return v;
}

// Lists the rules in their stored order, which the order test depends on.
std::vector<std::pair<std::string, std::string>> rules(const CUL_FileRemap& r) {
    std::vector<std::pair<std::string, std::string>> v;
    for (unsigned i = 0; i < r.count(); ++i) v.emplace_back(str(r.key(i).text()), str(r.replacement(i)));
    return v;
}

// ---- remapping rules

TEST(FileRemap, RulesFromRecordedAndActualNames) {
    // The common tail of both names is cut off at a separator, and what is left forms the rule:
    // "/build/src/x.c" and "/home/u/proj/src/x.c" share "/src/x.c", which leaves "/build" and
    // "/home/u/proj". The shared letters of "asrc" and "bsrc" are not split off, because only
    // whole components count. No rule is made when nothing is left for the key.
    struct Case {
        const char* recorded;
        const char* actual;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"/build/src/x.c", "/home/u/proj/src/x.c", {{"/build", "/home/u/proj"}}},
        {"/a/x.c", "/b/x.c", {{"/a", "/b"}}},
        {"/build/src/x.c", "/home/u/proj/src/y.c", {}},   // base names differ
        {"/src/x.c", "/home/src/x.c", {}},                // empty key
        {"/same/dir/x.c", "/same/dir/x.c", {}},
        {"/old/asrc/x.c", "/new/bsrc/x.c", {{"/old/asrc", "/new/bsrc"}}},  // common tail only "/"
        {"/a/b/c/x.c", "/z/b/c/x.c", {{"/a", "/z"}}},
    };
    for (const Case& c : cases) {
        CUL_FileRemap r;
        r.addRemap(fn(c.recorded), fn(c.actual));
        EXPECT_EQ(c.expected, rules(r)) << c.recorded << " -> " << c.actual;
    }
}

TEST(FileRemap, OrderReplacementAndMatching) {
    CUL_FileRemap r;
    // A name that no rule matches gives an empty name, not the name itself.
    EXPECT_EQ("", str(r.remap(fn("/a/b/c/f.c")).text()));  // no rules
    r.addRemap(fn("/a/b/s/x.c"), fn("/ab/s/x.c"));        // /a/b -> /ab
    r.addRemap(fn("/a/s/x.c"), fn("/one/s/x.c"));         // /a -> /one
    r.addRemap(fn("/q/s/x.c"), fn("/two/s/x.c"));         // /q -> /two, same length as /a
    r.addRemap(fn("/a/s/x.c"), fn("/uno/s/x.c"));         // replaces /a's replacement
    // Rules stand by growing key length, and keys of equal length in the order they were added.
    // Adding "/a" again changes its replacement and keeps its place.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"/a", "/uno"}, {"/q", "/two"}, {"/a/b", "/ab"}}),
              rules(r));
    // A rule is applied once. "/a/b/c/f.c" becomes "/ab/c/f.c", which begins with "/a" again; a
    // second pass would turn it into "/unob/c/f.c".
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"/a/b/c/f.c", "/ab/c/f.c"},  // the longer key first
        {"/a/c/f.c", "/uno/c/f.c"},
        {"/q/f.c", "/two/f.c"},
        {"/ax/f.c", "/unox/f.c"},     // characters, not components
        {"/b/f.c", ""},
        {"f.c", ""},
        {"/a/lib.a(m.o)", "/uno/lib.a(m.o)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, str(r.remap(fn(c.name)).text())) << c.name;

    // Among equal lengths the latest added wins.
    CUL_FileRemap same;
    same.addRemap(fn("/k/s/x.c"), fn("/first/s/x.c"));
    same.addRemap(fn("/k/t/x.c"), fn("/second/t/x.c"));  // key /k again: replaced
    EXPECT_EQ(1u, same.count());
    EXPECT_EQ("/second/z/f.c", str(same.remap(fn("/k/z/f.c")).text()));
    same.reset();
    EXPECT_EQ(0u, same.count());
}

// ---- search paths

TEST(FileSystem, SearchPathsFromSettings) {
    SettingValue over(L"OVERRIDE", "/o1::/o2");
    SettingValue path(L"PATH", "/p1:/o1:");
    SettingValue local(L"LOCAL_PATH", "/lp");
    UNIX_File_System fs;
    // The directories of OVERRIDE come before those of PATH, between "." and "./". The second
    // "/o1" is dropped, and so is the empty element after the first. Repeats are judged by text,
    // so "." and "./" both stay. LOCAL_PATH is not part of the list.
    EXPECT_EQ((std::vector<std::string>{".", "/o1", "/o2", "/p1", "./"}), paths(fs));
    EXPECT_EQ("/lp", str(fs.localPath()));
    EXPECT_TRUE(fs.is_case_sensitive());

    // Paths already listed and empty ones are ignored, both when added singly and when split out
    // of a list at the colons.
    fs.addSearchPath(es("/p1"));
    fs.addSearchPath(es(""));
    fs.addSearchPath(es("/new"));
    fs.addParsedSearchPath(es(":/x::/y:/new"));
    EXPECT_EQ((std::vector<std::string>{".", "/o1", "/o2", "/p1", "./", "/new", "/x", "/y"}), paths(fs));
    fs.removeSearchPath(es("/o2"));
    fs.removeSearchPath(es("/none"));
    fs.removeSearchPath(es(""));
    EXPECT_EQ((std::vector<std::string>{".", "/o1", "/p1", "./", "/new", "/x", "/y"}), paths(fs));
    // Entries appended directly may repeat: the last one goes.
    EncodedString* first = fs.searchPaths[1];
    fs.searchPaths.append(new EncodedString(es("/o1")));
    fs.removeSearchPath(es("/o1"));
    EXPECT_EQ(first, fs.searchPaths[1]);
    EXPECT_EQ(7u, fs.searchPaths.count());
    fs.clearSearchPaths();
    EXPECT_EQ(0u, fs.searchPaths.count());
    // The settings guards are still in scope, so the reset builds the same list again.
    fs.resetSearchPaths();
    EXPECT_EQ((std::vector<std::string>{".", "/o1", "/o2", "/p1", "./"}), paths(fs));
    // The qualified call bypasses the override and runs the base class version, which leaves just
    // the current directory.
    fs.CUL_File_System::resetSearchPaths();
    EXPECT_EQ((std::vector<std::string>{"."}), paths(fs));
}

TEST(FileSystem, InstanceIsTheUnixFileSystem) {
    CUL_File_System* fs = CUL_File_System::instance();
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(fs, CUL_File_System::instance());
    EXPECT_NE(nullptr, dynamic_cast<UNIX_File_System*>(fs));
    EXPECT_GE(fs->searchPaths.count(), 1u);
    EXPECT_EQ(".", str(*fs->searchPaths[0]));
}

// ---- finding files

TEST(FileSystem, FindFileAndArchiveMembers) {
    TempDir dir;
    dir.file("cwd/x");
    dir.file("lib/libm.a");
    dir.file("lib/a.c");
    InDirectory in(dir / "cwd");
    UNIX_File_System fs;
    // The first directory in the list does not exist, so the search has to pass over it.
    const EncodedString list = es(dir / "none:" + dir / "lib");
    // For an archive member only the archive has to exist. The member is carried over to the
    // result, although nothing here puts an "x.o" into libm.a.
    struct Case {
        std::string wanted;
        std::string found;
    } cases[] = {
        {"libm.a(x.o)", dir / "lib/libm.a(x.o)"},
        {"libm.a", dir / "lib/libm.a"},
        {"libz.a(x.o)", ""},
        {"a.c", dir / "lib/a.c"},
        {"", ""},
        {dir / "lib/libm.a(y.o)", dir / "lib/libm.a(y.o)"},
    };
    for (const Case& c : cases) {
        // The result starts with a stale name, so a search that fails must clear it and not just
        // leave it alone.
        FileName found = fn("/stale");
        EXPECT_EQ(&found, &fs.find_file(found, fn(c.wanted), list));
        EXPECT_EQ(c.found, str(found.text())) << c.wanted;
    }
    FileName found;
    EXPECT_EQ(dir / "lib/a.c", str(fs.user_attach_path(found, fn("a.c"), list).text()));
}

TEST(FileSystem, ModulesProgramsAndSharedLibraries) {
    TempDir dir;
    dir.file("cwd/here");
    dir.file("path/prog");
    dir.file("path/both");
    dir.file("ld/libx.so");
    dir.file("ld/both");
    dir.file("local/onlylocal");
    InDirectory in(dir / "cwd");
    SettingValue local(L"LOCAL_PATH", dir / "local");
    UNIX_File_System fs;
    // Set after the file system object was created: the searches read these variables when they
    // are called.
    EnvVar path("PATH", (dir / "path").c_str());
    EnvVar ld("LD_LIBRARY_PATH", (dir / "ld").c_str());

    FileName found;
    // The file "both" exists in a PATH directory and in an LD_LIBRARY_PATH directory; the one from
    // PATH is taken.
    EXPECT_EQ(dir / "path/both", str(fs.find_breakpoint_module(found, fn("both")).text()));
    EXPECT_EQ(dir / "ld/libx.so", str(fs.find_breakpoint_module(found, fn("libx.so")).text()));
    EXPECT_EQ(dir / "local/onlylocal", str(fs.find_breakpoint_module(found, fn("onlylocal")).text()));
    EXPECT_EQ(dir / "cwd/here", str(fs.find_breakpoint_module(found, fn("here")).text()));
    EXPECT_EQ("", str(fs.find_breakpoint_module(found, fn("missing")).text()));

    EXPECT_EQ(dir / "path/prog", str(fs.find_executable(found, fn("prog")).text()));
    EXPECT_EQ(dir / "cwd/here", str(fs.find_executable(found, fn("here")).text()));
    // The two narrower searches do not mix: a program is not looked for in LD_LIBRARY_PATH, nor,
    // below, a shared library in PATH.
    EXPECT_EQ("", str(fs.find_executable(found, fn("libx.so")).text()));
    EXPECT_EQ("", str(fs.find_executable(found, fn("")).text()));

    EXPECT_EQ(dir / "ld/libx.so", str(fs.find_load_module(found, fn("libx.so")).text()));
    EXPECT_EQ(dir / "cwd/here", str(fs.find_load_module(found, fn("here")).text()));
    EXPECT_EQ("", str(fs.find_load_module(found, fn("prog")).text()));
    {
        // These inner guards end first and bring back the values set by the outer ones.
        EnvVar noPath("PATH", nullptr);
        EnvVar noLd("LD_LIBRARY_PATH", nullptr);
        EXPECT_EQ("", str(fs.find_executable(found, fn("prog")).text()));
        EXPECT_EQ(dir / "local/onlylocal", str(fs.find_breakpoint_module(found, fn("onlylocal")).text()));
        EXPECT_EQ("", str(fs.find_load_module(found, fn("libx.so")).text()));
    }
}

// ---- source files

TEST(FileSystem, SourceSearchWithRemapping) {
    TempDir dir;
    dir.file("home/proj/src/x.c");
    dir.file("home/proj/src/y.c");
    dir.file("home/proj/inc/h.h");
    dir.file("exe/both.c", "exe");
    dir.file("paths/both.c", "paths");
    dir.file("paths/sub/p.c");
    dir.file("old/keep");
    InDirectory in(dir / "old");
    UNIX_File_System fs;
    fs.clearSearchPaths();
    fs.addSearchPath(es(dir / "paths"));
    // Only the directory part of the name is used; no file called "program" is created here.
    fs.set_executable_path(fn(dir / "exe/program"));
    EXPECT_EQ(dir / "exe/", str(fs.executablePath()));

    // A recorded build tree that is gone; the actual file lives elsewhere.
    const std::string recorded = "/h8-gone-build/src/";
    // The actual file comes first and the recorded name second, the reverse of addRemap.
    fs.setSourcePathRemap(fn(dir / "home/proj/src/x.c"), fn(recorded + "x.c"));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"/h8-gone-build", dir / "home/proj"}}),
              rules(fs.remapRules()));
    // The same recorded prefix again: the replacement is replaced.
    fs.setSourcePathRemap(fn(dir / "home/proj/src/x.c"), fn(recorded + "x.c"));
    EXPECT_EQ(1u, fs.remapRules().count());
    // A relative recorded tree under the working directory.
    fs.setSourcePathRemap(fn("../home/proj/inc/h.h"), fn(dir / "old/inc/h.h"));
    EXPECT_EQ(2u, fs.remapRules().count());
    // Different base names: nothing.
    fs.setSourcePathRemap(fn(dir / "home/proj/src/x.c"), fn("/elsewhere/src/y.c"));
    EXPECT_EQ(2u, fs.remapRules().count());

    // Search paths serve plain names only and are not searched in depth: neither "p.c" nor
    // "sub/p.c" is found, though "paths/sub/p.c" exists. When directories are given, the remapping
    // rules are not used either.
    struct Case {
        std::string wanted;
        std::string directories;
        std::string found;
    } cases[] = {
        {recorded + "y.c", "", dir / "home/proj/src/y.c"},
        {recorded + "z.c", "", ""},
        {"inc/h.h", "", dir / "home/proj/inc/h.h"},          // relative, remapped
        {"y.c", "", ""},                                     // a plain name is never remapped
        {"both.c", "", dir / "exe/both.c"},                  // program directory first
        {"p.c", "", ""},
        {"sub/p.c", "", ""},
        {"keep", "", dir / "old/keep"},
        {"y.c", dir / "home/proj/src", dir / "home/proj/src/y.c"},  // given directories only
        {recorded + "y.c", dir / "paths", ""},
        {dir / "paths/both.c", "", dir / "paths/both.c"},
    };
    for (const Case& c : cases) {
        FileName found = fn("/stale");
        EXPECT_EQ(&found, &fs.searchSourceFile(found, fn(c.wanted), es(c.directories)));
        EXPECT_EQ(c.found, str(found.text())) << c.wanted << " in [" << c.directories << "]";
    }
    FileName found;
    EXPECT_EQ(dir / "home/proj/src/y.c", str(fs.product_find_file(found, fn(recorded + "y.c"), es("")).text()));

    // Without the program directory the search paths serve.
    fs.set_executable_path(fn("prog"));
    EXPECT_EQ("", str(fs.executablePath()));
    EXPECT_EQ(dir / "paths/both.c", str(fs.searchSourceFilePaths(fn("both.c")).text()));
}

TEST(FileSystem, RemapOfAPlainRecordedNameAddsASearchPathOnce) {
    TempDir dir;
    dir.file("src/x.c");
    InDirectory in(dir.path());
    UNIX_File_System fs;
    const unsigned before = fs.searchPaths.count();
    // A recorded name without a directory offers no prefix for a rule, so the directory of the
    // actual file becomes a search path. The relative and the absolute spelling both lead to the
    // same directory, which is why the second call adds nothing.
    fs.setSourcePathRemap(fn("src/x.c"), fn("x.c"));
    fs.setSourcePathRemap(fn(dir / "src/x.c"), fn("x.c"));
    ASSERT_EQ(before + 1, fs.searchPaths.count());
    EXPECT_EQ(dir / "src/", str(*fs.searchPaths[before]));
    EXPECT_EQ(0u, fs.remapRules().count());
}

TEST(FileSystem, ReadSourceFile) {
    TempDir dir;
    // A carriage return is dropped before a newline or at the end of the file, but kept inside a
    // line. A final newline does not start another line, so "\n" is one empty line, while an empty
    // file has none and returns 1.
    struct Case {
        const char* content;
        int rc;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb", 0, {"a", "b"}},
        {"\n", 0, {""}},
        {"", 1, {}},
        {"a\n\nb\n", 0, {"a", "", "b"}},
        {"x\r", 0, {"x"}},
        {"a\rb\n", 0, {"a\rb"}},
        {"\r\n\r\n", 0, {"", ""}},
    };
    UNIX_File_System fs;
    for (const Case& c : cases) {
        dir.file("f", c.content);
        List<EncodedString*> lines;
        // Lines are appended to what the list already holds, so the check below starts at index 1.
        lines.append(new EncodedString(es("kept")));
        EXPECT_EQ(c.rc, fs.read_source_file(fn(dir / "f"), lines)) << c.content;
        std::vector<std::string> got;
        for (unsigned i = 1; i < lines.count(); ++i) got.push_back(str(*lines[i]));
        EXPECT_EQ(c.lines, got) << c.content;
        // The strings belong to the caller, who has to delete them.
        for (EncodedString* l : lines) delete l;
    }
    List<EncodedString*> none;
    EXPECT_EQ(1, fs.read_source_file(fn(dir / "missing"), none));
    EXPECT_EQ(1, fs.read_source_file(fn(dir.path()), none));  // a directory
    // A FIFO without a writer is refused at once, not waited on.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(1, fs.read_source_file(fn(dir / "fifo"), none));
    EXPECT_EQ(1, fs.read_source_file(fn("/dev/null"), none));  // a device
    // The list was passed to each of the refused reads above, and none of them may add to it.
    EXPECT_EQ(0u, none.count());
}

}  // namespace
