/*
 * Checks the operating-system layer against the real file system and kernel: argument splitting,
 * link resolution, path searches, status calls, failure objects, private opening, kernel version
 * and install location. Many tests build a scratch tree in a TempDir, run a table of cases over it
 * and compare plain strings through the helpers es and str. Two ways of reporting errors are
 * covered: calls that return 0 or 1 and deliver through an out parameter, and calls that throw a
 * failure object, which also leaves a line in the trace. Working directory, environment and trace
 * belong to the whole process, so a test that changes the environment puts it back before it ends.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

#include "foundation/api_failure.h"
#include "foundation/cul_api.h"
#include "foundation/file_name.h"
#include "foundation/install_path.h"
#include "foundation/linux_api.h"
#include "foundation/trace.h"
#include "foundation/unix_api.h"

namespace {

using namespace testing_support;

void makeFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path) << content;
    // The stream creates the file with default permissions cut by the umask, so the exact mode has
    // to be set afterwards. The temporary stream is already closed here, which lets even mode 0000
    // files receive their content.
    chmod(path.c_str(), mode);
}

// ---- splitArguments

struct SplitCase {
    const char* line;
    // Holds only the arguments made from the line, not the one that is in the list beforehand.
    std::vector<std::string> expected;
};

TEST(SplitArguments, Table) {
    // Quotes group characters but do not end an argument, so a"b c"d is the single argument "ab
    // cd". A pair of quotes with nothing inside gives no argument at all. A backslash takes the
    // next character literally, and one at the very end of the line is dropped.
    const SplitCase cases[] = {
        {"a \"b c\" d\\ e \"\"", {"a", "b c", "d e"}},
        {"", {}},
        {" \t  ", {}},
        {"\t one\t two  ", {"one", "two"}},
        {"x\"unterminated quote  \\\" kept", {"xunterminated quote  \" kept"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\\\"q\\\\", {"\"q\\"}},
        {"end\\", {"end"}},
        {"\\", {}},
        {"\"\" \"\"", {}},
        {"\"in\\\"side\"", {"in\"side"}},
        {"caf\xc3\xa9 \xe2\x82\xac", {"caf\xc3\xa9", "\xe2\x82\xac"}},
    };
    for (const SplitCase& c : cases) {
        List<EncodedString*> args;
        EncodedString* keep = new EncodedString("first", EncodedString::kUTF8);
        args.append(keep);  // appended after what is there
        splitArguments(es(c.line), args);
        std::vector<std::string> got;
        // Starts at 1 because index 0 is the string that was there before the call.
        for (unsigned i = 1; i < args.count(); ++i) got.push_back(str(*args[i]));
        EXPECT_EQ(c.expected, got) << "line: " << c.line;
        EXPECT_EQ(keep, args[0]);
        // The list holds bare pointers, so the strings made by splitArguments are deleted here
        // along with the first one.
        for (EncodedString* a : args) delete a;
    }
}

// ---- resolveSymbolicLink

TEST(ResolveSymbolicLink, ChainsUpToTheDepthResolve) {
    TempDir dir;
    makeFile(dir / "target", "x", 0644);
    // l1 -> l2 -> ... -> l10 -> target, alternating relative and absolute texts.
    for (int i = 1; i <= 11; ++i) {
        const std::string next = i == 11 ? "target" : "l" + std::to_string(i + 1);
        // Odd links hold a bare name and even ones a full path, so a chain passes through both
        // kinds. The eleventh link is the one that names the target.
        const std::string text = i % 2 ? next : dir / next;
        ASSERT_EQ(0, symlink(text.c_str(), (dir / ("l" + std::to_string(i))).c_str()));
    }
    // l2 starts a chain of 10 links, l1 one of 11.
    EXPECT_EQ(dir / "target", str(resolveSymbolicLink(es(dir / "l2"), 10)));
    // Without a depth the call must still follow at least these 10 links.
    EXPECT_EQ(dir / "target", str(resolveSymbolicLink(es(dir / "l2"))));
    try {
        resolveSymbolicLink(es(dir / "l1"), 10);
        ADD_FAILURE() << "no throw";
    } catch (const EncodedString& reached) {
        // The thrown string is the path read from the link that went over the limit. Starting at
        // l1, the eleventh link names the target, so that is what arrives although the call
        // failed.
        EXPECT_EQ(dir / "target", str(reached));
    }
    // Not a link at all, and a missing file: returned as given.
    EXPECT_EQ(dir / "target", str(resolveSymbolicLink(es(dir / "target"), 10)));
    EXPECT_EQ(dir / "none", str(resolveSymbolicLink(es(dir / "none"), 10)));
    // Depth 0 counts as 1.
    EXPECT_EQ(dir / "target", str(resolveSymbolicLink(es(dir / "l11"), 0)));
    // With 0 taken as 1, l11 needs one link and resolves, while l10 needs two and throws.
    EXPECT_THROW(resolveSymbolicLink(es(dir / "l10"), 0), EncodedString);
}

TEST(ResolveSymbolicLink, CycleThrowsAndRelativeLinksKeepTheDirectory) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
    // The two links name each other, so following them never arrives at a path that is not a link.
    ASSERT_EQ(0, symlink("b", (dir / "sub/a").c_str()));
    ASSERT_EQ(0, symlink("a", (dir / "sub/b").c_str()));
    EXPECT_THROW(resolveSymbolicLink(es(dir / "sub/a"), 10), EncodedString);
    ASSERT_EQ(0, symlink("../x/y", (dir / "sub/rel").c_str()));
    // A relative link text is joined to the directory of the link itself, not to the working
    // directory. The ".." stays in the result, and the file it leads to need not exist.
    EXPECT_EQ(dir / "sub/../x/y", str(resolveSymbolicLink(es(dir / "sub/rel"), 10)));
}

TEST(ResolveSymbolicLinkDeathTest, TooLongChainEndsWith255) {
    TempDir dir;
    ASSERT_EQ(0, symlink("a", (dir / "a").c_str()));
    const std::string start = dir / "a";
    // The form without a depth ends the process instead of throwing. EXPECT_EXIT runs it in a
    // child process, so the test program survives, and matches the message on standard error,
    // which names the starting path.
    EXPECT_EXIT(resolveSymbolicLink(es(start)), ::testing::ExitedWithCode(255),
                "Cannot resolve symbolic link " + start + "\n");
}

// ---- searchPath

TEST(SearchPath, FindsExecutablesInListOrderWithDotFirst) {
    TempDir dir;
    for (const char* d : {"cwd", "one", "two"}) ASSERT_EQ(0, mkdir((dir / d).c_str(), 0755));
    makeFile(dir / "cwd/prog", "", 0755);
    makeFile(dir / "one/prog", "", 0755);
    makeFile(dir / "one/plain", "", 0644);
    makeFile(dir / "two/plain", "", 0700);
    // With mode 0610 an ordinary owner may not run the file, yet the search must return it. The
    // mode bits decide, not whether this user could start the program.
    makeFile(dir / "one/grp", "", 0610);
    ASSERT_EQ(0, mkdir((dir / "one/sub").c_str(), 0755));
    makeFile(dir / "two/sub", "", 0755);
    // The working directory has its own prog, which makes it visible whether a search looked
    // there.
    InDirectory in(dir / "cwd");

    // The doubled colon puts an empty entry in the middle of the list. Empty entries are skipped
    // rather than read as the working directory: the list ":::" finds nothing although cwd/prog
    // exists.
    const std::string list = dir / "one" + "::" + dir / "two";
    struct Case {
        const char* name;
        std::string directories;
        // An empty string means not found. An absolute name comes back as given without a look at
        // the list, and a hit through "." keeps the dot, as in cwd/./prog.
        std::string expected;
    } cases[] = {
        {"prog", list, dir / "one/prog"},
        {"plain", list, dir / "two/plain"},   // no execute bit in one
        {"grp", list, dir / "one/grp"},       // group execute is enough
        {"sub", list, dir / "two/sub"},       // a directory is no program
        {"none", list, ""},
        {"", list, ""},
        {"/abs/name", list, "/abs/name"},
        {"prog", ".:" + list, dir / "cwd/./prog"},
        {"prog", ":::", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, str(searchPath(es(c.name), es(c.directories)))) << c.name << " in " << c.directories;

    // One argument: "." before PATH.
    const char* oldPath = std::getenv("PATH");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (dir / "one").c_str(), 1);
    EXPECT_EQ(dir / "cwd/./prog", str(searchPath(es("prog"))));
    // The only plain on this PATH is the one in directory one, which has no execute bit.
    EXPECT_EQ("", str(searchPath(es("plain"))));
    setenv("PATH", "", 1);
    // An empty PATH and a missing one act alike: "." is still searched first, so prog is found in
    // the working directory.
    EXPECT_EQ(dir / "cwd/./prog", str(searchPath(es("prog"))));
    unsetenv("PATH");
    EXPECT_EQ(dir / "cwd/./prog", str(searchPath(es("prog"))));
    // grp lies only in directory one, which is no longer on any searched path.
    EXPECT_EQ("", str(searchPath(es("grp"))));
    if (oldPath) setenv("PATH", saved.c_str(), 1);
}

// ---- findFile

TEST(FindFile, PlainNamesTryTheWorkingDirectoryFirst) {
    TempDir dir;
    for (const char* d : {"cwd", "one", "two"}) ASSERT_EQ(0, mkdir((dir / d).c_str(), 0755));
    makeFile(dir / "cwd/both.c", "", 0644);
    makeFile(dir / "one/both.c", "", 0644);
    makeFile(dir / "two/only.c", "", 0644);
    // Its owner cannot read a file of mode 0000, so the search has to go on to the readable copy
    // in directory two.
    makeFile(dir / "one/secret.c", "", 0000);
    makeFile(dir / "two/secret.c", "", 0644);
    ASSERT_EQ(0, mkdir((dir / "one/dir.c").c_str(), 0755));
    makeFile(dir / "two/dir.c", "", 0644);
    InDirectory in(dir / "cwd");
    const bool root = geteuid() == 0;  // root reads everything

    const std::string list = dir / "one" + ":" + dir / "two";
    // The working directory is not on the list, yet both.c must come from there. A name with a
    // directory part is tried only where it points: ../two/both.c fails although directory one on
    // the list holds a both.c.
    struct Case {
        std::string name;
        int rc;
        std::string found;
    } cases[] = {
        {"both.c", 0, dir / "cwd/both.c"},
        {"only.c", 0, dir / "two/only.c"},
        {"dir.c", 0, dir / "two/dir.c"},
        {"secret.c", 0, root ? dir / "one/secret.c" : dir / "two/secret.c"},
        {"none.c", 1, ""},
        {"../one/both.c", 0, dir / "one/both.c"},  // as given, rationalised
        {"../two/both.c", 1, ""},                  // not searched on the list
        {dir / "two/only.c", 0, dir / "two/only.c"},
        {dir / "one/only.c", 1, ""},
    };
    for (const Case& c : cases) {
        // Starts with an old value to prove that a failed search empties the result instead of
        // leaving it alone.
        FileName found(es("/stale/value"));
        EXPECT_EQ(c.rc, CUL_Api::findFile(FileName(es(c.name)), es(list), found)) << c.name;
        EXPECT_EQ(c.found, str(found.text())) << c.name;
    }
}

// ---- the status calls

TEST(CulApi, StatusCallsUse64BitOffsets) {
    TempDir dir;
    const std::string file = dir / "data";
    makeFile(file, "hello world", 0644);
    int fd = -1;
    ASSERT_EQ(0, CUL_Api::open(es(file), fd));
    char buf[16] = {};
    int count = -1;
    EXPECT_EQ(0, CUL_Api::read(fd, buf, 5, count));
    EXPECT_EQ(5, count);
    EXPECT_EQ(std::string("hello"), std::string(buf, 5));
    CUL_Api::Offset pos = -1;
    // The read left the position at 5, so moving by 1 gives 6. The new position comes back in pos,
    // and the next call counts from the end: 11 - 2 = 9.
    EXPECT_EQ(0, CUL_Api::lseek(fd, pos, 1, CUL_Api::kFromCurrent));
    EXPECT_EQ(6, pos);
    EXPECT_EQ(0, CUL_Api::lseek(fd, pos, -2, CUL_Api::kFromEnd));
    EXPECT_EQ(9, pos);
    // The value 7 is no known starting point, and such a value is taken as the start of the file,
    // giving 3 and not 9 + 3.
    EXPECT_EQ(0, CUL_Api::lseek(fd, pos, 3, static_cast<CUL_Api::Whence>(7)));  // from the start
    EXPECT_EQ(3, pos);
    // A position before the start of the file is refused by the kernel. The call then returns 1
    // and must leave both pos and the caller's last known value of 3 intact.
    EXPECT_EQ(1, CUL_Api::lseek(fd, pos, -100, CUL_Api::kFromStart));
    EXPECT_EQ(3, pos);  // untouched
    CUL_Api::Offset size = -1;
    EXPECT_EQ(0, CUL_Api::filesize(fd, size));
    EXPECT_EQ(11, size);
    EXPECT_EQ(0, CUL_Api::close(fd));
    // The descriptor is already closed, so the second close and the read after it report failure
    // through the return value without throwing.
    EXPECT_EQ(1, CUL_Api::close(fd));
    EXPECT_EQ(1, CUL_Api::read(fd, buf, 1, count));
    EXPECT_EQ(1, CUL_Api::open(es(dir / "missing"), fd));

    struct stat st {};
    EXPECT_EQ(0, UNIX_Api::stat(file.c_str(), &st));
    EXPECT_EQ(1, UNIX_Api::stat((dir / "missing").c_str(), &st));
    EXPECT_EQ(1, CUL_Api::fstat(-1, &st));

    // Beyond 4 GiB on a sparse file.
    const long long big = 5LL * 1024 * 1024 * 1024 + 3;
    const int wfd = ::open(file.c_str(), O_RDWR | O_LARGEFILE);
    ASSERT_GE(wfd, 0);
    // Growing the file this way writes no data blocks. Where the file system refuses such a size,
    // the large-file checks are left out.
    if (ftruncate64(wfd, big) == 0) {
        EXPECT_EQ(0, CUL_Api::filesize(wfd, size));
        EXPECT_EQ(big, size);
        EXPECT_EQ(0, UNIX_Api::setFilePosition(wfd, static_cast<unsigned long long>(big - 1)));
        // Moving by 0 from the current position changes nothing and reads back what
        // setFilePosition has set.
        EXPECT_EQ(0, CUL_Api::lseek(wfd, pos, 0, CUL_Api::kFromCurrent));
        EXPECT_EQ(big - 1, pos);
        EXPECT_EQ(0, CUL_Api::lseek(wfd, pos, 0, CUL_Api::kFromEnd));
        EXPECT_EQ(big, pos);
        // Still found as a file, and as a program once executable.
        FileName found;
        // A status call with 32-bit sizes fails on a file this large, which would make both
        // searches miss it.
        EXPECT_EQ(0, CUL_Api::findFile(FileName(es("data")), es(dir.path()), found));
        chmod(file.c_str(), 0755);
        EXPECT_EQ(file, str(searchPath(es("data"), es(dir.path()))));
    }
    ::close(wfd);

    int pid = 0;
    EXPECT_EQ(0, CUL_Api::getpid(pid));
    EXPECT_EQ(static_cast<int>(::getpid()), pid);
    EXPECT_EQ(pid, CUL_Api::getpid());
}

TEST(CulApi, Getenv) {
    setenv("CULAPI_TEST_VAR", "some value", 1);
    EncodedString value = es("old");
    EXPECT_EQ(0, CUL_Api::getenv(es("CULAPI_TEST_VAR"), value));
    EXPECT_EQ("some value", str(value));
    unsetenv("CULAPI_TEST_VAR");
    // The old value is set again so that the failing call can show that it leaves its out
    // parameter untouched, unlike findFile, which empties it.
    value = es("old");
    EXPECT_EQ(1, CUL_Api::getenv(es("CULAPI_TEST_VAR"), value));
    EXPECT_EQ("old", str(value));
}

TEST(CulApi, LocalLayerAndTypes) {
    LINUX_Api* local = CUL_Api::localApi();
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(local, CUL_Api::localApi());
    EXPECT_EQ(CUL_Api::kLocalApi, local->apiType());
    EXPECT_EQ(0, local->flag());
    // A null pointer selects the one shared local object, while any other pointer is handed back
    // as it is.
    EXPECT_EQ(local, CUL_Api::apiOrLocal(nullptr));
    UNIX_Api other(CUL_Api::kNoApi, 3);  // the flag keeps the lowest bit
    EXPECT_EQ(&other, CUL_Api::apiOrLocal(&other));
    // 3 is binary 11, so the flag becomes 1. Below, 2 is binary 10 and gives 0.
    EXPECT_EQ(1, other.flag());
    EXPECT_EQ(0, CUL_Api(CUL_Api::kLocalApi, 2).flag());
    EXPECT_EQ(CUL_Api::kNoApi, CUL_Api().apiType());
}

TEST(UnixApi, GetcwdAndRationalize) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "a").c_str(), 0755));
    InDirectory in(dir / "a");
    char buf[4096];
    ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), str(UNIX_Api::getcwd()));
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"x.c", std::string(buf) + "/x.c"},
        {"./b/../x.c", std::string(buf) + "/x.c"},
        {"../x.c", dir / "x.c"},
        {"/p/./q/../r.c", "/p/r.c"},
    };
    for (const Case& c : cases) {
        FileName name(es(c.in));
        // A relative name is first put under the working directory, then "." and ".." are removed
        // from the text. There is no directory b here, so ./b/../x.c can only come out right if
        // the path is shortened without asking the file system.
        UNIX_Api::rationalize(name);
        EXPECT_EQ(c.out, str(name.text())) << c.in;
    }
}

// ---- failures

// Sends the trace to a file while it lives.
class TraceToFile {
public:
    explicit TraceToFile(const std::string& path) : worker_(worker(path)), path_(path) {
        // From here on trace output of the whole process goes to this worker, until the destructor
        // closes it and takes it out again.
        TraceImplementation::instance(worker_);
    }
    ~TraceToFile() {
        worker_->close();
        TraceImplementation::instance(nullptr);
    }
    // The test reads the file while the worker is still open, so lines must reach it as they are
    // traced and not first on close.
    std::string text() const { return readFile(path_); }

private:
    // One per program: the trace may still be reached after the test.
    static TraceWorker* worker(const std::string& path) {
        // The local static is set up once, with the path of the first call. A later object with
        // another path would still write to the first file, so the program can use only one trace
        // path.
        static TraceWorker* const w = new TraceWorker(es(path));
        return w;
    }
    TraceWorker* worker_;
    std::string path_;
};

TEST(ApiFailure, NamesReasonsAndWarningLines) {
    TempDir dir;
    TraceToFile trace(dir / "trace");

    // 4 and -1 lie outside the named kinds and must give the fallback text instead of reading past
    // a table.
    const struct {
        int type;
        const char* name;
    } names[] = {{0, "kUndefined"}, {1, "kApiRc"}, {2, "kErrno"}, {3, "kCommunications"},
                 {4, "other failure (update CUL_Api_Failure::type_to_name?)"},
                 {-1, "other failure (update CUL_Api_Failure::type_to_name?)"}};
    for (const auto& n : names)
        EXPECT_STREQ(n.name, CUL_ApiFailure::type_to_name(static_cast<CUL_ApiFailure::FailType>(n.type)));

    CUL_ApiFailure base(CUL_ApiFailure::kApiRc, 7, nullptr);
    EXPECT_EQ("", str(base.reason()));
    // Reasons are joined without a separator, so " second" brings its own blank. A null reason,
    // here and in the constructor, counts as empty text.
    base.addReason("first");
    base.addReason(nullptr);
    base.addReason(" second");
    EXPECT_EQ("first second", str(base.reason()));
    EXPECT_EQ(CUL_ApiFailure::kApiRc, base.failType());
    EXPECT_EQ(7u, base.returnCode());

    // For an errno failure without a reason of its own, the system's message text is filled in. A
    // given reason wins over it, and other kinds of failure stay empty.
    const UNIX_ApiFailure fromErrno(CUL_ApiFailure::kErrno, ENOENT);
    EXPECT_EQ(std::string(std::strerror(ENOENT)), str(fromErrno.reason()));
    const UNIX_ApiFailure given(CUL_ApiFailure::kErrno, ENOENT, "mine");
    EXPECT_EQ("mine", str(given.reason()));
    const UNIX_ApiFailure other(CUL_ApiFailure::kApiRc, ENOENT, nullptr);
    EXPECT_EQ("", str(other.reason()));
    EXPECT_EQ(std::string(std::strerror(EBADF)), str(UNIX_ApiFailure::failureText(EBADF)));

    try {
        // Descriptor -1 is never open, so the write must throw with EBADF as its return code.
        CUL_Api::write(-1, "x", 1);
        ADD_FAILURE() << "no throw";
    } catch (const UNIX_ApiFailure& f) {
        EXPECT_EQ(CUL_ApiFailure::kErrno, f.failType());
        EXPECT_EQ(static_cast<unsigned>(EBADF), f.returnCode());
        EXPECT_EQ(std::string(std::strerror(EBADF)), str(f.reason()));
    }
    EXPECT_THROW(CUL_ApiFailure::throwException(CUL_ApiFailure::kCommunications, 1, "c"), CUL_ApiFailure);
    EXPECT_THROW(UNIX_ApiFailure::throwException(CUL_ApiFailure::kErrno, 1, nullptr), UNIX_ApiFailure);

    // The lines are written when a failure is constructed: the one for rc=7 has an empty reason
    // although "first second" was added to that object later. The line with rc=9 stems from the
    // failed write, 9 being EBADF on Linux.
    const std::string text = trace.text();
    EXPECT_NE(std::string::npos, text.find("**WARNING: ")) << text;
    EXPECT_NE(std::string::npos, text.find("failtype=1 (`kApiRc') rc=7 reason=`'\n")) << text;
    EXPECT_NE(std::string::npos, text.find("failtype=2 (`kErrno') rc=2 reason=`mine'\n")) << text;
    // An errno failure shows the reason as given: empty.
    EXPECT_NE(std::string::npos, text.find("failtype=2 (`kErrno') rc=9 reason=`'\n")) << text;
    EXPECT_NE(std::string::npos, text.find("failtype=3 (`kCommunications') rc=1 reason=`c'\n")) << text;
}

TEST(CulApi, WriteReturnsTheCount) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Three bytes fit into the pipe's buffer, so writing and then reading in one thread cannot
    // block.
    EXPECT_EQ(3, CUL_Api::write(fds[1], "abc", 3));
    char buf[4] = {};
    EXPECT_EQ(3, ::read(fds[0], buf, 3));
    EXPECT_STREQ("abc", buf);
    ::close(fds[0]);
    ::close(fds[1]);
}

// ---- close-on-exec and private files

bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A missing file gives an empty string, just as an empty one does.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CulApi, OpenedDescriptorsAreCloseOnExec) {
    TempDir dir;
    dir.file("data", "x");
    int fd = -1;
    ASSERT_EQ(0, CUL_Api::open(es(dir / "data"), fd));
    // Without the flag, a program started by exec would inherit the open descriptor.
    EXPECT_TRUE(closeOnExec(fd));
    CUL_Api::close(fd);
    ASSERT_EQ(0, CUL_Api::openPrivate(es(dir / "private"), CUL_Api::kPrivateNew, fd));
    EXPECT_TRUE(closeOnExec(fd));
    CUL_Api::close(fd);
}

// What each way of opening does with each thing at the name: a written
// line lands in a private regular file or nothing is opened, and a link's
// target and another user's file keep their bytes.
TEST(CulApi, OpenPrivateRefusesLinksForeignAndSpecialFiles) {
    enum At { kNothing, kOwnFile, kLinkToFile, kDanglingLink, kDirectory, kFifo, kForeignFile };
    // Indexed by At, so the names must stay in the order of the enumerators.
    const char* const atNames[] = {"nothing", "own file", "link to a file", "dangling link",
                                   "directory", "FIFO", "another user's file"};
    struct Case {
        CUL_Api::PrivateOpen how;
        At at;
        bool opens;
        const char* content;  // of the file at the name afterwards, when it opens
    };
    // The three ways differ in what they accept at the name. kPrivateNew wants nothing there,
    // kPrivateExisting wants the user's own regular file and appends, and kPrivateReplace takes
    // either and starts empty. So "old" becomes "oldline" with the second and "line" with the
    // third.
    const Case cases[] = {
        {CUL_Api::kPrivateNew, kNothing, true, "line"},
        {CUL_Api::kPrivateNew, kOwnFile, false, nullptr},
        {CUL_Api::kPrivateNew, kLinkToFile, false, nullptr},
        {CUL_Api::kPrivateNew, kDanglingLink, false, nullptr},
        {CUL_Api::kPrivateNew, kFifo, false, nullptr},
        {CUL_Api::kPrivateExisting, kNothing, false, nullptr},
        {CUL_Api::kPrivateExisting, kOwnFile, true, "oldline"},
        {CUL_Api::kPrivateExisting, kLinkToFile, false, nullptr},
        {CUL_Api::kPrivateExisting, kDirectory, false, nullptr},
        {CUL_Api::kPrivateExisting, kFifo, false, nullptr},
        {CUL_Api::kPrivateExisting, kForeignFile, false, nullptr},
        {CUL_Api::kPrivateReplace, kNothing, true, "line"},
        {CUL_Api::kPrivateReplace, kOwnFile, true, "line"},
        {CUL_Api::kPrivateReplace, kLinkToFile, false, nullptr},
        {CUL_Api::kPrivateReplace, kDanglingLink, false, nullptr},
        {CUL_Api::kPrivateReplace, kDirectory, false, nullptr},
        {CUL_Api::kPrivateReplace, kFifo, false, nullptr},
        {CUL_Api::kPrivateReplace, kForeignFile, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(int(c.how)) + ", " + atNames[c.at]);
        // A fresh directory for each case, so nothing left by one way of opening is met by the
        // next.
        TempDir dir;
        const std::string name = dir / "log";
        const std::string target = dir / "target";
        dir.file("target", "target bytes");
        switch (c.at) {
            case kNothing: break;
            case kOwnFile: makeFile(name, "old", 0644); break;
            case kLinkToFile: ASSERT_EQ(0, symlink(target.c_str(), name.c_str())); break;
            // The link points at a name that does not exist. An open that followed it while
            // creating would make that file, which the last check of the loop looks for.
            case kDanglingLink: ASSERT_EQ(0, symlink((dir / "made").c_str(), name.c_str())); break;
            case kDirectory: ASSERT_EQ(0, mkdir(name.c_str(), 0700)); break;
            // Nobody has the other end open, so an open for writing that waits for a reader would
            // hang here instead of returning 1.
            case kFifo: ASSERT_EQ(0, mkfifo(name.c_str(), 0600)); break;
            case kForeignFile:
                if (geteuid() != 0) {
                    std::printf("another user's file needs root: case skipped\n");
                    // Only root can give a file away, so other users go on with the next case; the
                    // continue leaves the switch and this round of the loop.
                    continue;
                }
                // Mode 0666 lets everyone write, so a refusal can only come from the owner being
                // someone else.
                makeFile(name, "foreign", 0666);
                ASSERT_EQ(0, chown(name.c_str(), 65534, 65534));
                break;
        }
        int fd = -1;
        struct stat identity {};
        const int rc = CUL_Api::openPrivate(es(name), c.how, fd, &identity);
        EXPECT_EQ(c.opens ? 0 : 1, rc);
        if (rc == 0) {
            EXPECT_EQ(4, CUL_Api::write(fd, "line", 4));
            CUL_Api::close(fd);
            struct stat st {};
            // lstat looks at the name itself, so a link would be seen as a link. The inode must
            // match the one openPrivate reported, which ties the written descriptor to the file at
            // this name.
            ASSERT_EQ(0, lstat(name.c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // An existing file that is only opened keeps its mode.
            EXPECT_EQ(c.how == CUL_Api::kPrivateExisting ? 0644u : 0600u, st.st_mode & 07777u);
            EXPECT_EQ(st.st_ino, identity.st_ino);
            EXPECT_EQ(c.content, contentOf(name));
        } else if (c.at == kNothing) {
            // Only kPrivateExisting gets here with nothing at the name. errno must still say
            // ENOENT, so a caller can tell a missing file from a refused one.
            EXPECT_EQ(ENOENT, errno);
        } else if (c.at == kForeignFile) {
            EXPECT_EQ("foreign", contentOf(name));
        }
        EXPECT_EQ("target bytes", contentOf(target));
        EXPECT_NE(0, access((dir / "made").c_str(), F_OK)) << "a dangling link's target was made";
    }
}

// ---- kernel version

class VersionFromFile : public LINUX_Api {
public:
    using LINUX_Api::readVersion;
    // Gives the stored numbers directly, without going through osVersion.
    std::vector<int> numbers() const { return {major_, minor_, micro_}; }
};

TEST(LinuxApi, VersionFromTheVersionFile) {
    TempDir dir;
    // Only the three numbers right after "Linux version" count. The -7.97 suffix and the
    // compiler's 3.3.3 must not get into the result.
    makeFile(dir / "version", "Linux version 2.6.5-7.97-default (geeko@buildhost) (gcc version 3.3.3)\n", 0644);
    VersionFromFile api;
    api.readVersion((dir / "version").c_str());
    int major = -1, minor = -1, micro = -1;
    api.osVersion(&major, &minor, &micro);
    EXPECT_EQ(2, major);
    EXPECT_EQ(6, minor);
    EXPECT_EQ(5, micro);
    // A null pointer is allowed for each part the caller does not want.
    api.osVersion(nullptr, &minor, nullptr);
    const struct {
        int v[3];
        // 1 means the stored version equals the one asked for, 2 that it is newer and 0 that it is
        // older. With 2.6.5 stored, 2.6.4 gives 2 and 2.6.6 gives 0; 1.99.99 gives 2 because the
        // major number decides first.
        int expected;
    } cases[] = {{{2, 4, 18}, 2}, {{2, 6, 5}, 1}, {{2, 6, 6}, 0}, {{2, 7, 0}, 0},
                 {{3, 0, 0}, 0}, {{1, 99, 99}, 2}, {{2, 6, 4}, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, api.compareOsVersion(c.v[0], c.v[1], c.v[2]))
            << c.v[0] << "." << c.v[1] << "." << c.v[2];
}

TEST(LinuxApi, UnreadableOrOddVersionFiles) {
    TempDir dir;
    const struct {
        const char* content;  // null: no file
        int major, minor, micro;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"", 0, 0, 0},
        {"Something else 1.2.3", 0, 0, 0},
        {"Linux version 5.10", 5, 10, 0},
    };
    // Every case uses the same file name, so the file is removed first; otherwise the case without
    // a file would find an old one. A part missing from the text stays 0, as in 5.10, which gives
    // 5, 10, 0.
    for (const auto& c : cases) {
        const std::string file = dir / "v";
        unlink(file.c_str());
        if (c.content != nullptr) makeFile(file, c.content, 0644);
        VersionFromFile api;
        api.readVersion(file.c_str());
        EXPECT_EQ((std::vector<int>{c.major, c.minor, c.micro}), api.numbers())
            << (c.content ? c.content : "(no file)");
    }
    // A full buffer without a line end is still parsed.
    std::string full = "Linux version 4.19.7" + std::string(300, 'x');
    makeFile(dir / "v", full, 0644);
    VersionFromFile api;
    api.readVersion((dir / "v").c_str());
    EXPECT_EQ(1, api.compareOsVersion(4, 19, 7));
}

TEST(LinuxApi, RunningKernelMatchesUname) {
    struct utsname u {};
    ASSERT_EQ(0, uname(&u));
    int v[3] = {0, 0, 0};
    // Parts that the release text does not have keep their 0, which is also what the parser leaves
    // for them.
    std::sscanf(u.release, "%d.%d.%d", &v[0], &v[1], &v[2]);
    int got[3] = {-1, -1, -1};
    CUL_Api::localApi()->osVersion(&got[0], &got[1], &got[2]);
    // A major number of 0 means that nothing could be parsed, so there is nothing to compare.
    if (got[0] == 0) GTEST_SKIP() << "no readable /proc/version";
    EXPECT_EQ(v[0], got[0]);
    EXPECT_EQ(v[1], got[1]);
    EXPECT_EQ(v[2], got[2]);
}

// ---- install location

TEST(InstallPath, LocationFromProgramPath) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "real").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir / "real/bin").c_str(), 0755));
    makeFile(dir / "real/bin/prog", "", 0755);
    ASSERT_EQ(0, symlink((dir / "real/bin/prog").c_str(), (dir / "link").c_str()));
    ASSERT_EQ(0, mkdir((dir / "work").c_str(), 0755));
    InDirectory in(dir / "work");

    // The location is the parent of a directory named exactly bin, taken after links and dots are
    // resolved: /opt/bin/x/../prog becomes /opt/bin/prog and gives /opt. For /bin/prog the parent
    // is the root, written as an empty string.
    struct Case {
        std::string path;
        bool ok;
        std::string location;
    } cases[] = {
        {"/opt/x/bin/prog", true, "/opt/x"},
        {"/opt/x/prog", false, "/opt/x/prog"},
        {"/bin/prog", true, ""},
        {"/prog", false, "/prog"},
        {"/opt/x/Bin/prog", false, "/opt/x/Bin/prog"},
        {"/opt/x/sbin/prog", false, "/opt/x/sbin/prog"},
        {"/opt/x/bin/../bin/./prog", true, "/opt/x"},
        {"/opt/bin/x/../prog", true, "/opt"},
        {"", false, ""},
        {dir / "link", true, dir / "real"},
        {"../real/bin/prog", true, dir / "real"},
        {"no-such-program-anywhere", false, "no-such-program-anywhere"},
    };
    for (const Case& c : cases) {
        // The path is input and output at once. On failure it must still hold the text that was
        // passed in.
        EncodedString path = es(c.path);
        EXPECT_EQ(c.ok, UNIX_Installpath::installLocation(path)) << c.path;
        EXPECT_EQ(c.location, str(path)) << c.path;
    }
}

TEST(InstallPath, RunningProgram) {
    char exe[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", exe));
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    const std::string parent = dir.substr(0, dir.rfind('/'));
    // The size is tested first because a shorter directory would make size() - 4 wrap around and
    // compare throw. A program in /usr/bin gives /usr, and one outside a bin directory gives an
    // empty path.
    const bool inBin = dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/bin") == 0;
    EXPECT_EQ(inBin ? parent : "", str(InstallPath::instance()->path()));
    EXPECT_EQ(InstallPath::instance(), InstallPath::instance());
}

}  // namespace
