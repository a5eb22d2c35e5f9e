// CUL_Api: the thin layer through which every program reaches the system's
// file and process calls, plus the command-line splitter, the symbolic-link
// resolver and the program search. Status calls return 1 when the system
// call failed and 0 when it succeeded; results go to out-arguments.
#ifndef FOUNDATION_CUL_API_H
#define FOUNDATION_CUL_API_H

#include <sys/types.h>

#include "foundation/encoded_string.h"
#include "foundation/list.h"

struct stat;
class FileName;
class LINUX_Api;

class CUL_Api {
public:
    enum ApiType : int {
        kNoApi = 0,
        kLocalApi = 1,
    };
    // Origin of lseek: any value but 1 and 2 counts from the start.
    enum Whence : int {
        kFromStart = 0,
        kFromCurrent = 1,
        kFromEnd = 2,
    };
    // File sizes and positions: 64 bits on every build.
    using Offset = long long;

    CUL_Api() : apiType_(kNoApi), flag_(0) {}
    CUL_Api(ApiType type, int flag) : apiType_(type), flag_(static_cast<unsigned>(flag) & 1u) {}
    virtual ~CUL_Api();

    ApiType apiType() const { return apiType_; }
    int flag() const { return static_cast<int>(flag_); }

    // The process-wide layer, made on first use and never destroyed.
    static LINUX_Api* localApi();
    static CUL_Api* apiOrLocal(CUL_Api* api);

    static int close(int fd);
    static int filesize(int fd, Offset& size);
    // buffer is the caller's struct stat.
    static int fstat(int fd, struct stat* buffer);
    // 1 when the variable is not set (value untouched).
    static int getenv(const EncodedString& name, EncodedString& value);
    static int getpid();
    static int getpid(int& pid);
    static int lseek(int fd, Offset& position, Offset offset, Whence whence);
    // Read-only and close-on-exec: no started program inherits it.
    static int open(const EncodedString& name, int& fd);
    // As open, but only a regular file: a FIFO or a device is refused
    // without waiting for a writer.
    static int openRegular(const EncodedString& name, int& fd);
    // What openPrivate does with what is at the name.
    enum PrivateOpen : int {
        kPrivateNew = 0,       // makes the file; fails when anything is there
        kPrivateExisting = 1,  // opens an existing file only
        kPrivateReplace = 2,   // empties an existing file, or makes one
    };
    // Opens a file that only this user may read, for writing at its end: no
    // symbolic link is followed, a new file gets mode 0600 (an emptied one
    // too), a file that is not regular or belongs to another user is refused
    // (errno EPERM), a FIFO at the name cannot block the call, and the
    // descriptor is close-on-exec. identity, when given, receives the file's
    // status. For kPrivateExisting errno ENOENT tells that nothing is there.
    static int openPrivate(const EncodedString& name, PrivateOpen how, int& fd, struct stat* identity = nullptr);
    static int read(int fd, void* buffer, unsigned int length, int& count);
    // One write; the count written. Throws UNIX_ApiFailure(kErrno, errno).
    static int write(int fd, const void* buffer, unsigned int length);
    // A readable regular file: a name with a directory is checked as given,
    // a plain name in the working directory and then each directory of the
    // colon-separated list. 0 found, 1 not found. Throws UNIX_ApiFailure
    // when a plain name is searched and the working directory is unreadable.
    static int findFile(const FileName& name, const EncodedString& directories, FileName& found);

private:
    ApiType apiType_;
    unsigned flag_ : 1;
};

// Appends the arguments of a command line: blanks and tabs separate,
// backslash escapes one character, double quotes group. The caller owns the
// new strings.
void splitArguments(const EncodedString& line, List<EncodedString*>& arguments);
// The path with its chain of symbolic links followed; throws the path
// reached (an EncodedString) after more than depth links.
EncodedString resolveSymbolicLink(const EncodedString& path, unsigned int depth);
// The same with depth 10; a longer chain ends the program with exit(-1).
EncodedString resolveSymbolicLink(const EncodedString& path);
// The first executable regular file of that name in a colon-separated list
// of directories; empty when none.
EncodedString searchPath(const EncodedString& name, const EncodedString& directories);
// The same over "." and then the directories of PATH.
EncodedString searchPath(const EncodedString& name);

#endif
