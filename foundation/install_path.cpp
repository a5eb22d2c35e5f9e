/*
 * Derives the installation directory from the running program's own path, once, when instance() is
 * first called. The constructor passes the /proc link of the process to installLocation, and
 * location_ is set only if that succeeds.
 */
#include "foundation/install_path.h"

#include <unistd.h>

#include "foundation/cul_api.h"
#include "foundation/file_name.h"

namespace {

EncodedString literal(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

}  // namespace

InstallPath::~InstallPath() = default;

InstallPath* InstallPath::instance() {
    static InstallPath* const path = new LINUX_Installpath();
    return path;
}

LINUX_Installpath::LINUX_Installpath() {
    EncodedString exe = literal("/proc/");
    exe += EncodedString::number(CUL_Api::getpid());
    exe += literal("/exe");
    if (installLocation(exe)) location_ = exe;
}

// path is both input and result, and is changed only on success. /opt/dbg/bin/prog gives /opt/dbg;
// a program whose directory is not named bin is refused.
bool UNIX_Installpath::installLocation(EncodedString& path) {
    if (path.length() == 0) return false;
    EncodedString text = path;
    if (text[1u] != '/') {
        // A bare name is looked up by searchPath; a relative one with a "/" is joined to the
        // working directory.
        if (text.indexOf('/') == 0) {
            text = searchPath(text);
        } else {
            char buffer[1024];
            if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
            EncodedString full(buffer, EncodedString::kNative);
            full += literal("/");
            full += text;
            text = full;
        }
    }
    text = resolveSymbolicLink(text);
    if (text.length() == 0) return false;

    FileName name(text);
    name.rationalizePath();
    text = name.text();

    const unsigned slash = text.lastIndexOf('/');
    if (slash <= 1) return false;  // no "/", or an empty directory
    EncodedString dir = text;
    dir.remove(slash);  // the program's directory
    const unsigned last = dir.lastIndexOf('/');
    if (last == 0) return false;
    EncodedString tail = dir;
    // For /opt/dbg/bin, last is 9, so removing 8 characters leaves /bin.
    tail.remove(1, last - 1);
    if (tail != literal("/bin")) return false;
    dir.remove(last);
    path = dir;
    return true;
}
