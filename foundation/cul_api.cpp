/*
 * Wraps the system's file and process calls and builds path searches, link following and argument
 * splitting on top of them. Names arrive as EncodedString and are turned into native bytes just
 * before a system call; text that the system returns is wrapped again as native. The single-call
 * wrappers turn a failure into status 1, while write() throws. findFile() and searchPath() walk a
 * colon-separated list and test each candidate with stat.
 */
#include "foundation/cul_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/api_failure.h"
#include "foundation/char_string.h"
#include "foundation/file_name.h"
#include "foundation/linux_api.h"

namespace {

// The callers keep the ByteString in a local variable for as long as they use this pointer.
const char* bytes(const ByteString& b) {
    return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b));
}

EncodedString literal(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A regular file that the process may read.
bool isReadableFile(const FileName& name) {
    // stat64 follows symbolic links, so a link to a regular file passes. access() checks against
    // the real user and group ids, not the effective ones.
    const ByteString path = name.text().convertToNative();
    struct stat64 st {};  // 64-bit sizes: large files stay visible
    if (::stat64(bytes(path), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(bytes(path), R_OK) == 0;
}

// The working directory read into a buffer of that size; false on failure.
bool workingDirectory(EncodedString& dir, unsigned size) {
    std::vector<char> buffer(size);
    // getcwd fails when the path and its terminator do not fit into size bytes.
    if (::getcwd(buffer.data(), size) == nullptr) return false;
    dir = EncodedString(buffer.data(), EncodedString::kNative);
    return true;
}

}  // namespace

CUL_Api::~CUL_Api() = default;

LINUX_Api* CUL_Api::localApi() {
    static LINUX_Api* const api = new LINUX_Api(kLocalApi, 0);
    return api;
}

CUL_Api* CUL_Api::apiOrLocal(CUL_Api* api) { return api != nullptr ? api : localApi(); }

int CUL_Api::close(int fd) { return ::close(fd) == 0 ? 0 : 1; }

// size is written only on success.
int CUL_Api::filesize(int fd, Offset& size) {
    struct stat64 st {};
    if (::fstat64(fd, &st) != 0) return 1;
    size = static_cast<Offset>(st.st_size);
    return 0;
}

int CUL_Api::fstat(int fd, struct stat* buffer) { return ::fstat(fd, buffer) == 0 ? 0 : 1; }

int CUL_Api::getenv(const EncodedString& name, EncodedString& value) {
    const ByteString native = name.convertToNative();
    const char* v = std::getenv(bytes(native));
    if (v == nullptr) return 1;
    value = EncodedString(v, EncodedString::kNative);
    return 0;
}

int CUL_Api::getpid() { return static_cast<int>(::getpid()); }

int CUL_Api::getpid(int& pid) {
    pid = static_cast<int>(::getpid());
    return 0;
}

int CUL_Api::lseek(int fd, Offset& position, Offset offset, Whence whence) {
    const int origin = whence == kFromCurrent ? SEEK_CUR : whence == kFromEnd ? SEEK_END : SEEK_SET;
    const off64_t at = ::lseek64(fd, static_cast<off64_t>(offset), origin);
    if (at == static_cast<off64_t>(-1)) return 1;
    position = static_cast<Offset>(at);
    return 0;
}

int CUL_Api::open(const EncodedString& name, int& fd) {
    const ByteString native = name.convertToNative();
    const int d = ::open64(bytes(native), O_RDONLY | O_CLOEXEC);
    if (d < 0) return 1;
    fd = d;
    return 0;
}

int CUL_Api::openRegular(const EncodedString& name, int& fd) {
    const ByteString native = name.convertToNative();
    // O_NONBLOCK lets the open of a FIFO return at once. The type is then tested on the
    // descriptor, so the file checked is the very one that was opened.
    const int d = ::open64(bytes(native), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d < 0) return 1;
    struct stat64 st {};
    if (::fstat64(d, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(d);
        return 1;
    }
    fd = d;
    return 0;
}

int CUL_Api::openPrivate(const EncodedString& name, PrivateOpen how, int& fd, struct stat* identity) {
    // With O_WRONLY, O_NONBLOCK makes the open of a FIFO without a reader fail instead of waiting.
    // O_TRUNC is left out on purpose of order: an existing file is emptied only after its type and
    // owner have been checked.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const ByteString native = name.convertToNative();
    struct stat st {};
    // A file removed between the two opens is made on the second round.
    for (int round = 0; round < 2; ++round) {
        int d = -1;
        if (how != kPrivateExisting) {
            // O_EXCL makes the creation fail with EEXIST when anything has the name, even a
            // symbolic link. kPrivateReplace then goes on to open what is there; kPrivateNew
            // stops.
            d = ::open(bytes(native), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
            if (d < 0 && (errno != EEXIST || how == kPrivateNew)) return 1;
        }
        if (d < 0) {
            d = ::open(bytes(native), flags);
            if (d < 0) {
                // The file was there for the first open and gone for the second, so another round
                // can create it. If that happens twice, the call fails with ENOENT still in errno.
                if (errno == ENOENT && how == kPrivateReplace) continue;
                return 1;
            }
            if (::fstat(d, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
                ::close(d);
                // Set after the close, which could change errno itself.
                errno = EPERM;
                return 1;
            }
            if (how == kPrivateReplace && (::ftruncate(d, 0) != 0 || ::fchmod(d, S_IRUSR | S_IWUSR) != 0)) {
                // The cause is saved across close() so that the caller sees why the truncation or
                // mode change failed.
                const int e = errno;
                ::close(d);
                errno = e;
                return 1;
            }
        }
        // Taken again so that identity also covers a newly made file and shows an emptied one with
        // its new size and mode.
        if (::fstat(d, &st) != 0) {
            const int e = errno;
            ::close(d);
            errno = e;
            return 1;
        }
        if (identity != nullptr) *identity = st;
        fd = d;
        return 0;
    }
    return 1;
}

// A count of 0 with result 0 means end of file; a count below length is no error.
int CUL_Api::read(int fd, void* buffer, unsigned int length, int& count) {
    const ssize_t n = ::read(fd, buffer, length);
    if (n < 0) return 1;
    count = static_cast<int>(n);
    return 0;
}

// The system may accept fewer bytes than length, so a caller that needs all of them written must
// continue from the returned count.
int CUL_Api::write(int fd, const void* buffer, unsigned int length) {
    const ssize_t n = ::write(fd, buffer, length);
    if (n < 0) UNIX_ApiFailure::throwException(CUL_ApiFailure::kErrno, static_cast<unsigned>(errno), nullptr);
    return static_cast<int>(n);
}

int CUL_Api::findFile(const FileName& name, const EncodedString& directories, FileName& found) {
    if (name.directory().length() != 0) {
        if (isReadableFile(name)) {
            found = name;
            UNIX_Api::rationalize(found);
            return 0;
        }
        found = FileName();
        return 1;
    }
    if (name.isAbsolute()) return 1;

    found = name;
    // The working directory goes in front of the list and is therefore tried first: in /w with
    // directories "/a:/b" the order is /w, /a, /b.
    EncodedString list = UNIX_Api::getcwd();
    list += literal(":");
    list += directories;
    bool more = true;
    while (more) {
        // Looked up before splitAt() takes the element off, so that the last element, with no
        // colon after it, is still tried.
        more = list.indexOf(':') != 0;
        const EncodedString element = list.splitAt(':');
        found.change_path(element);
        UNIX_Api::rationalize(found);
        if (isReadableFile(found)) return 0;
    }
    found = FileName();
    return 1;
}

void splitArguments(const EncodedString& line, List<EncodedString*>& arguments) {
    // Splitting works on wide characters, so a backslash escapes a whole character even when it
    // takes several UTF-8 bytes. Positions count from 1.
    CharString text;
    text.loadFrom(line, EncodedString::kUTF8);
    const unsigned n = text.length();
    unsigned i = 1;
    std::vector<wchar_t> arg;
    for (;;) {
        while (i <= n && isBlank(text[i])) ++i;
        if (i > n) break;
        arg.clear();
        bool quoted = false;
        while (i <= n) {
            const wchar_t c = text[i];
            if (c == L'\\') {
                if (i == n) {  // a final backslash is dropped
                    ++i;
                    break;
                }
                arg.push_back(text[i + 1]);
                i += 2;
            } else if (c == L'"') {
                quoted = !quoted;
                ++i;
            } else if (!quoted && isBlank(c)) {
                break;
            } else {
                arg.push_back(c);
                ++i;
            }
        }
        if (!arg.empty())
            arguments.append(new EncodedString(CharString(arg.data(), static_cast<unsigned>(arg.size()))));
    }
}

namespace {

// The text of a symbolic link; false when path is no link or the text
// fills the whole buffer.
bool readLink(const EncodedString& path, EncodedString& text) {
    char buffer[1024];
    const ByteString native = path.convertToNative();
    const ssize_t n = ::readlink(bytes(native), buffer, sizeof buffer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    // readlink writes no terminator; the test above leaves room for it.
    buffer[n] = '\0';
    text = EncodedString(buffer, EncodedString::kNative);
    return true;
}

}  // namespace

// Follows one link in each pass and returns the first path that readLink() cannot read as a link,
// which may be a name that does not exist. A depth of 0 counts as 1.
EncodedString resolveSymbolicLink(const EncodedString& path, unsigned int depth) {
    if (depth == 0) depth = 1;
    EncodedString result = path;
    EncodedString link;
    for (unsigned followed = 0;; ++followed) {
        if (!readLink(result, link)) return result;
        if (link.length() != 0 && link[1u] == '/') {
            result = link;
        } else {
            // A relative link text counts from the place of the link, not from the working
            // directory, so it is joined to what stripPath() gives for the current path.
            EncodedString joined = stripPath(result);
            joined += link;
            result = joined;
        }
        // Tested after the step: with depth 10 a chain of ten links is returned, and the eleventh
        // link throws. This also ends a circular chain.
        if (followed == depth) throw result;
    }
}

EncodedString resolveSymbolicLink(const EncodedString& path) {
    try {
        return resolveSymbolicLink(path, 10);
    } catch (const EncodedString&) {
        const ByteString native = path.convertToNative();
        // The message names the path as given, not the one reached when the limit ended the
        // search.
        std::fprintf(stderr, "Cannot resolve symbolic link %s\n", bytes(native));
        std::exit(-1);
    }
}

EncodedString searchPath(const EncodedString& name, const EncodedString& directories) {
    if (name.length() == 0) return EncodedString();
    // An absolute name is returned as it is, without testing that the file exists.
    if (name[1u] == '/') return name;
    CharString list;
    list.loadFrom(directories, EncodedString::kUTF8);
    while (list.length() != 0) {
        const CharString token = list.firstToken(L":");
        if (token.length() == 0) continue;
        EncodedString candidate(token);
        // An element that starts with a dot is put behind the working directory: in /w, "../bin"
        // and name "ls" give /w/../bin/ls. If that directory cannot be read, the candidate stays
        // relative.
        if (token[1u] == L'.') {
            EncodedString cwd;
            if (workingDirectory(cwd, 1024)) {
                cwd += literal("/");
                cwd += candidate;
                candidate = cwd;
            }
        }
        candidate += literal("/");
        candidate += name;
        const ByteString native = candidate.convertToNative();
        struct stat64 st {};
        // One execute bit for owner, group or others is enough; the ids of this process are not
        // compared.
        if (::stat64(bytes(native), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
            return candidate;
    }
    return EncodedString();
}

EncodedString searchPath(const EncodedString& name) {
    EncodedString directories = literal(".");
    const char* path = std::getenv("PATH");
    // With PATH unset or empty, only the working directory is searched.
    if (path != nullptr && *path != '\0') {
        directories += literal(":");
        directories += EncodedString(path, EncodedString::kNative);
    }
    return searchPath(name, directories);
}
