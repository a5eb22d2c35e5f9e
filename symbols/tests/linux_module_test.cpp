/*
 * Runs LINUX_Module over real files: members of a fixture archive, and small files written to a
 * temporary directory. Modules come from makeModule, and their double-underscore calls go through
 * readModule and objectOffset, which hold the module's mutex meanwhile. The tests of open files
 * count, through /proc/self/fd, the descriptors that point into the test's own directory. There
 * TempDir is declared before the modules, so the modules go first and the directory last.
 */
#include "symbols/linux_module.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/critical_section.h"
#include "symbols/open_file_cache.h"

namespace {

using Bytes = std::vector<unsigned char>;

EncodedString text(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

const std::string kArchiveDir = std::string(VXR_FIXTURE_DIR) + "/symbols_archive";

// A module with one reference of the test's, given back at the end.
struct ModuleDeleter {
    void operator()(LINUX_Module* m) const { m->destroy(); }
};
using ModuleHandle = std::unique_ptr<LINUX_Module, ModuleDeleter>;

// clone() takes the one reference that ModuleDeleter gives back through destroy(). An fd of -1
// means that no descriptor is handed over.
ModuleHandle makeModule(const std::string& name, int fd = -1) {
    LINUX_Module* m = new LINUX_Module(CUL_File_Name(text(name)), fd);
    m->clone();
    return ModuleHandle(m);
}

// The buffer is cut to the count __read returns, so a short read gives a shorter vector and fails
// a comparison with the full expected bytes.
Bytes readModule(const LINUX_Module& m, unsigned int offset, size_t length) {
    Bytes bytes(length);
    CUL_Section_Hold lock(m.getModuleMutex());
    bytes.resize(static_cast<size_t>(m.__read(bytes.data(), static_cast<int>(offset), static_cast<int>(length))));
    return bytes;
}

bool objectOffset(const LINUX_Module& m, unsigned int& offset) {
    CUL_Section_Hold lock(m.getModuleMutex());
    return m.__object_offset(offset);
}

class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp replaces the X's in place.
        char templ[] = "/tmp/linux_module_XXXXXX";
        path_ = mkdtemp(templ) != nullptr ? templ : "";
    }
    ~TempDir() {
        // rmdir removes only an empty directory, so the files made through file() have to go
        // first.
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string p = path_ + "/" + name;
        writeFile(p, bytes);
        files_.push_back(p);
        return p;
    }
    // Descriptors of this process open on files of this directory.
    unsigned int openHere() const {
        unsigned int n = 0;
        DIR* d = opendir("/proc/self/fd");
        // No expected count equals UINT_MAX, so an unreadable /proc fails the test instead of
        // passing as "nothing open".
        if (d == nullptr) return UINT_MAX;
        while (dirent* e = readdir(d)) {
            char target[PATH_MAX];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink writes no terminating NUL; one byte of the buffer is kept for it.
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            // "." and ".." are no links, so readlink fails on them and they are skipped.
            if (len <= 0) continue;
            target[len] = '\0';
            // rfind from position 0 matches a prefix only. The added slash keeps out a sibling
            // whose name merely begins with this directory's name.
            if (std::string(target).rfind(path_ + "/", 0) == 0) ++n;
        }
        closedir(d);
        return n;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// The literal is split after \x7F because E is a hexadecimal digit and would be read as part of
// the escape. The whole is 7 + 60 = 67 bytes.
const std::string kElfStart = std::string("\x7F" "ELF\x01\x02\x01", 7) + std::string(60, '\0');

TEST(LinuxModule, ArchiveMembersYieldTheArchiversBytes) {
    const std::string archive = kArchiveDir + "/members.a";
    // An ar header has 16 bytes for a name. These names lie below that (ar_a.o, 6), exactly on it
    // (ar_sixteen_chr.o, 16) and above it (28 and 26).
    const char* const members[] = {"ar_a.o", "odd.txt", "ar_sixteen_chr.o", "ar_member_with_a_long_name.o",
                                   "second_long_named_data.txt"};
    for (const char* member : members) {
        SCOPED_TRACE(member);
        ModuleHandle m = makeModule(archive + "(" + member + ")");
        EXPECT_TRUE(m->isArchiveMember());
        EXPECT_STREQ(m->memberName(), member);
        EXPECT_STREQ(m->file().name().text(), archive.c_str());
        const Bytes expected = readFile(kArchiveDir + "/expected/" + member);
        // readFile returns nothing for a file it cannot open; without this stop, a missing fixture
        // would match an empty read.
        ASSERT_FALSE(expected.empty());
        // Zero means "not found". It cannot be a member's offset, since an archive begins with its
        // own magic bytes.
        const unsigned int offset = m->find_member();
        ASSERT_NE(offset, 0u);
        EXPECT_EQ(readModule(*m, offset, expected.size()), expected);
        unsigned int objectAt = 0;
        EXPECT_TRUE(objectOffset(*m, objectAt));
        EXPECT_EQ(objectAt, offset);
    }
    ModuleHandle missing = makeModule(archive + "(not_there.o)");
    EXPECT_EQ(missing->find_member(), 0u);
    unsigned int offset = 1;
    EXPECT_FALSE(objectOffset(*missing, offset));
    EXPECT_EQ(missing->executable_module_reader(), nullptr);
}

TEST(LinuxModule, OnlyElfObjectsPassTheCheck) {
    TempDir dir;
    const std::string object = std::string(VXR_FIXTURE_DIR) + "/ar_a.o";
    // The two header cases fix the limit: kHeaderSize bytes of kElfStart pass, one byte fewer does
    // not.
    const struct {
        const char* title;
        std::string name;
        bool object;
    } cases[] = {
        {"cross-compiled object", object, true},
        {"ELF header only", dir.file("header", kElfStart.substr(0, LINUX_Module::kHeaderSize)), true},
        {"shorter than an ELF header", dir.file("short", kElfStart.substr(0, LINUX_Module::kHeaderSize - 1)), false},
        {"text", dir.file("text", std::string(100, 'x')), false},
        {"empty", dir.file("empty", ""), false},
        {"archive itself", kArchiveDir + "/members.a", false},
        {"missing", dir.path() + "/missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ModuleHandle m = makeModule(c.name);
        EXPECT_FALSE(m->isArchiveMember());
        // Starts at 1 so that the 0 expected below shows that the call wrote it.
        unsigned int offset = 1;
        EXPECT_EQ(objectOffset(*m, offset), c.object);
        if (c.object) {
            EXPECT_EQ(offset, 0u);
            EXPECT_EQ(Bytes(m->header(), m->header() + 4), Bytes({0x7F, 'E', 'L', 'F'}));
        }
        EXPECT_EQ(m->find_member(), 0u);
    }
}

TEST(LinuxModule, AtMostTenIdleFilesStayOpen) {
    TempDir dir;
    std::vector<ModuleHandle> modules;
    for (int i = 0; i < 11; ++i) modules.push_back(makeModule(dir.file("m" + std::to_string(i), kElfStart)));
    // Making a module opens nothing; its file is opened by the first read.
    EXPECT_EQ(dir.openHere(), 0u);
    unsigned int offset = 0;
    for (unsigned i = 0; i < modules.size(); ++i) {
        ASSERT_TRUE(objectOffset(*modules[i], offset));
        // At i = 9 ten files are open. At i = 10 the eleventh opens and the oldest, that of module
        // 0, is closed, so the count stays at 10.
        EXPECT_EQ(dir.openHere(), i < 10 ? i + 1 : 10u);
    }
    EXPECT_FALSE(modules[0]->file().isOpen());
    EXPECT_TRUE(modules[1]->file().isOpen());
    // The first module reopens its file; the second is now the oldest.
    ASSERT_TRUE(objectOffset(*modules[0], offset));
    EXPECT_EQ(dir.openHere(), 10u);
    EXPECT_TRUE(modules[0]->file().isOpen());
    EXPECT_FALSE(modules[1]->file().isOpen());
    // A deleted module leaves the cache and its file is closed.
    modules[5].reset();
    EXPECT_EQ(dir.openHere(), 9u);
    ASSERT_TRUE(objectOffset(*modules[1], offset));
    // Module 1 took the place that module 5 left, so no other file had to close.
    EXPECT_EQ(dir.openHere(), 10u);
    modules.clear();
    EXPECT_EQ(dir.openHere(), 0u);
}

TEST(LinuxModule, ModuleMadeWithAnOpenDescriptorIsCachedAtOnce) {
    TempDir dir;
    const std::string first = dir.file("first", kElfStart);
    const int fd = ::open(first.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // From here the module owns fd; the test must not close it itself.
    ModuleHandle given = makeModule(first, fd);
    EXPECT_EQ(given->file().descriptor(), fd);
    unsigned int offset = 0;
    ASSERT_TRUE(objectOffset(*given, offset));
    EXPECT_EQ(given->file().descriptor(), fd);  // read through the caller's descriptor
    // Ten more idle modules push it out: its descriptor is closed.
    std::vector<ModuleHandle> others;
    // The given module and nine others make ten, so the tenth of these is the one that pushes it
    // out.
    for (int i = 0; i < 10; ++i) {
        others.push_back(makeModule(dir.file("o" + std::to_string(i), kElfStart)));
        ASSERT_TRUE(objectOffset(*others.back(), offset));
    }
    EXPECT_FALSE(given->file().isOpen());
    // fcntl gives -1 for a number not in use. open() takes the lowest free number, so this also
    // needs the tenth file to have been opened before fd was closed; otherwise it could have taken
    // the same number.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Host threads and a background thread read modules at the same time; the
// cache stays within its bound and every read sees its own file.
TEST(LinuxModule, CacheIsSharedSafelyBetweenThreads) {
    TempDir dir;
    constexpr int kThreads = 4;
    constexpr int kModulesPerThread = 6;
    std::vector<ModuleHandle> modules;
    for (int i = 0; i < kThreads * kModulesPerThread; ++i) {
        std::string bytes = kElfStart;
        // Marks each file with its index, 0 to 23, so that a read through another file's
        // descriptor shows up as a wrong byte.
        bytes[20] = static_cast<char>(i);
        modules.push_back(makeModule(dir.file("t" + std::to_string(i), bytes)));
    }
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (int k = 0; k < kModulesPerThread; ++k) {
                    // Each thread has modules of its own (t = 2, k = 3 gives 15), so what the
                    // threads contend for is the shared cache.
                    const int i = t * kModulesPerThread + k;
                    const Bytes b = readModule(*modules[i], 20, 1);
                    // Each thread counts in its own element, so the vector needs no lock; it is
                    // read only after the joins.
                    if (b.size() != 1 || b[0] != static_cast<unsigned char>(i)) ++failures[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Counted after the joins, when no read is under way and the files still open are idle ones.
    EXPECT_LE(dir.openHere(), LINUX_Module_Cache::kCapacity);
}

}  // namespace
