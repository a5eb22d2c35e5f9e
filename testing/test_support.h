// Small helpers shared by the unit tests of every component: scratch
// directories, a working-directory switch, whole-file reads, UTF-8 strings.
#ifndef TESTING_TEST_SUPPORT_H
#define TESTING_TEST_SUPPORT_H

#include "foundation/encoded_string.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
inline std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
public:
    explicit TempDir(const char* prefix = "vxr-test") {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
        EXPECT_FALSE(path_.empty()) << "mkdtemp " << templ;
    }
    ~TempDir() {
        if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Makes the file (and the directories above it) with the given content.
    void file(const std::string& name, const std::string& content = "") const {
        const std::string full = *this / name;
        for (std::size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1)) {
            mkdir(full.substr(0, slash).c_str(), 0755);
        }
        std::ofstream(full, std::ios::binary) << content;
    }

private:
    static int removeEntry(const char* p, const struct stat*, int, struct FTW*) {
        std::remove(p);
        return 0;
    }
    std::string path_;
};

// Changes the working directory for one scope.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) {
        char buf[4096];
        saved_ = getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(0, chdir(dir.c_str())) << dir;
    }
    ~InDirectory() { EXPECT_EQ(0, chdir(saved_.c_str())); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string saved_;
};

}  // namespace testing_support

#endif
