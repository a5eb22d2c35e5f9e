/*
 * Looks up source files, modules and programs by building directory lists and handing them to
 * CUL_Api::findFile. The find operations here go through the virtual find_file and read an empty
 * found as the sign to try the next place. A source search runs through the program's directory
 * and searchPaths, then makes the name absolute and applies the rules in remap_. Its result
 * therefore depends on earlier calls to set_executable_path, setSourcePathRemap and the search
 * path functions, which fill that shared state.
 */
#include "foundation/file_system.h"

#include <unistd.h>

#include <limits>
#include <vector>

#include "foundation/char_string.h"
#include "foundation/cul_api.h"
#include "foundation/debugger_settings.h"

namespace {

EncodedString literal(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// Widened so that the lengths and positions in the remapping code count characters, not UTF-8
// bytes.
CharString wide(const EncodedString& s) {
    CharString w;
    w.loadFrom(s, EncodedString::kUTF8);
    return w;
}

// The first n characters of w.
EncodedString leading(const CharString& w, unsigned n) {
    return EncodedString(CharString(static_cast<const wchar_t*>(w), n));
}

// The value of a variable; empty when unset.
EncodedString environment(const char* name) {
    EncodedString value;
    CUL_Api::getenv(literal(name), value);
    return value;
}

// Tells a variable set to an empty text from an unset one; environment() returns an empty text for
// both.
bool isSet(const char* name) {
    EncodedString value;
    return CUL_Api::getenv(literal(name), value) == 0;
}

bool isEmpty(const CUL_File_Name& name) { return name.text().length() == 0; }

}  // namespace

// ---- CUL_FileRemap

CUL_FileRemap::~CUL_FileRemap() { reset(); }

void CUL_FileRemap::reset() {
    for (Rule* r : rules_) delete r;
    rules_.removeAll();
}

// Compares the two directories from their ends, with 1-based positions. For /build/src/lib/ and
// /home/me/src/lib/ the common tail is /src/lib/, 9 characters, which leaves the key /build (15 -
// 9 = 6) and the replacement /home/me (17 - 9 = 8). Tracking length apart from common keeps the
// cut on a separator when the match ends inside a component.
void CUL_FileRemap::addRemap(const CUL_File_Name& recorded, const CUL_File_Name& actual) {
    if (recorded.base() != actual.base()) return;
    const CharString from = wide(recorded.directory());
    const CharString to = wide(actual.directory());

    // The longest common tail that begins with a separator.
    unsigned common = 0;
    unsigned length = 0;
    while (common < from.length() && common < to.length() &&
           from[from.length() - common] == to[to.length() - common]) {
        ++common;
        if (from[from.length() - common + 1] == L'/') length = common;
    }
    // A non-empty directory ends with "/", so this happens when one of the two is empty.
    if (length == 0) return;
    const unsigned keyLength = from.length() - length;
    // The recorded directory is itself a tail of the actual one; an empty key would match every
    // name.
    if (keyLength == 0) return;
    const CUL_File_Name key(leading(from, keyLength));
    const EncodedString replacement = leading(to, to.length() - length);

    // Skips shorter keys. The next loop updates an equal key in place, so one prefix has one rule;
    // otherwise i stops behind the keys of equal length, where the new rule belongs.
    unsigned i = 0;
    while (i < rules_.count() && rules_[i]->keyLength < keyLength) ++i;
    for (; i < rules_.count() && rules_[i]->keyLength == keyLength; ++i) {
        if (rules_[i]->key == key) {
            rules_[i]->replacement = replacement;
            return;
        }
    }
    rules_.insert_at(i, new Rule{key, replacement, keyLength});
}

CUL_File_Name CUL_FileRemap::remap(const CUL_File_Name& name) const {
    if (rules_.count() == 0) return CUL_File_Name();
    const CharString dir = wide(name.directory());
    // Walking the sorted rules backwards meets the longest keys first, and the newest first among
    // equal lengths.
    for (unsigned i = rules_.count(); i-- > 0;) {
        const Rule& rule = *rules_[i];
        const unsigned k = rule.keyLength;
        if (k > dir.length() || !(CUL_File_Name(leading(dir, k)) == rule.key)) continue;
        EncodedString path = rule.replacement;
        // The rest of the directory follows the replacement: with key /build and replacement
        // /home/me, /build/src/x/ becomes /home/me/src/x/.
        if (k != dir.length()) path += EncodedString(CharString(dir, k + 1));
        CUL_File_Name result = name;
        result.change_path(path);
        return result;
    }
    return CUL_File_Name();
}

// ---- CUL_File_System

CUL_File_System* CUL_File_System::instance() {
    static CUL_File_System* const fileSystem = new UNIX_File_System();
    return fileSystem;
}

CUL_File_System::~CUL_File_System() { clearSearchPaths(); }

// Given directories are final: no fallback follows them. Otherwise an absolute name is first tried
// as it stands, and a relative one on the search paths. A bare base name stops there, having no
// directory that a rule could map. found is emptied first, so it must not be the same object as
// wanted.
CUL_File_Name& CUL_File_System::searchSourceFile(CUL_File_Name& found, const CUL_File_Name& wanted,
                                                 const EncodedString& directories) {
    found = CUL_File_Name();
    if (directories.length() != 0) return find_file(found, wanted, directories);
    if (wanted.isAbsolute()) {
        find_file(found, wanted, EncodedString());
        if (!isEmpty(found)) return found;
    } else {
        found = searchSourceFilePaths(wanted);
        if (wanted.directory().length() == 0 || !isEmpty(found)) return found;
    }
    CUL_File_Name absolute = wanted;
    absolute.rationalizePath(currentDirectory());
    const CUL_File_Name remapped = remap_.remap(absolute);
    found = CUL_File_Name();
    if (!isEmpty(remapped)) find_file(found, remapped, EncodedString());
    return found;
}

CUL_File_Name& CUL_File_System::user_attach_path(CUL_File_Name& found, const CUL_File_Name& wanted,
                                                 const EncodedString& directories) const {
    return find_file(found, wanted, directories);
}

// The new strings in lines are left for the caller to delete. The failure returns come before the
// first append, so they leave lines unchanged.
int CUL_File_System::read_source_file(const CUL_File_Name& name, List<EncodedString*>& lines) const {
    int fd = -1;
    if (CUL_Api::openRegular(name.text(), fd) != 0) return 1;
    CUL_Api::Offset size = 0;
    // A file too large for one buffer fails like an unreadable one.
    if (CUL_Api::filesize(fd, size) != 0 || size <= 0 ||
        static_cast<unsigned long long>(size) > std::numeric_limits<unsigned>::max() - 2u ||
        static_cast<unsigned long long>(size) > std::numeric_limits<size_t>::max() - 2u) {
        CUL_Api::close(fd);
        return 1;
    }
    // The size check keeps this cast exact and leaves room for the two extra bytes added below.
    const unsigned length = static_cast<unsigned>(size);
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(length) + 2);
    } catch (const std::bad_alloc&) {
        CUL_Api::close(fd);
        return 1;
    }
    int count = 0;
    // A short count is a failure too, so a file that shrank after filesize() yields no partial
    // text.
    if (CUL_Api::read(fd, buffer.data(), length, count) != 0 || count < 0 ||
        static_cast<unsigned>(count) < length) {
        CUL_Api::close(fd);
        return 1;
    }
    buffer[length] = '\0';
    CharString text;
    text.loadFrom(buffer.data(), EncodedString::kNative);

    const wchar_t* p = text;
    const unsigned n = text.length();
    unsigned start = 0;
    // Running to i == n emits a last line that has no line feed. "a\r\nb" has n = 4: i = 2 gives
    // "a" without its CR and start = 3, then i = 4 gives "b".
    for (unsigned i = 0; i <= n; ++i) {
        if (i < n && p[i] != L'\n') continue;
        if (i == n && start == n) break;  // nothing after the last line feed
        unsigned end = i;
        if (end > start && p[end - 1] == L'\r') --end;
        lines.append(new EncodedString(CharString(p + start, end - start)));
        start = i + 1;
    }
    CUL_Api::close(fd);
    return 0;
}

void CUL_File_System::set_executable_path(const CUL_File_Name& program) {
    executablePath_ = program.directory();
}

// The actual name is made absolute because the rule may be used after the working directory
// changes. The recorded name stays as written apart from "." and "..". Without a recorded
// directory there is no prefix to map, so the actual file's directory becomes a search path.
void CUL_File_System::setSourcePathRemap(const CUL_File_Name& actual, const CUL_File_Name& recorded) {
    if (actual.base() != recorded.base()) return;
    CUL_File_Name a = actual;
    a.rationalizePath(currentDirectory());
    CUL_File_Name r = recorded;
    r.rationalizePath();
    if (r.directory().length() != 0)
        remap_.addRemap(r, a);
    else
        addSearchPath(a.directory());
}

void CUL_File_System::resetSearchPaths() {
    clearSearchPaths();
    addSearchPath(literal("."));
}

CUL_File_Name CUL_File_System::searchSourceFilePaths(const CUL_File_Name& wanted) {
    CUL_File_Name result;
    if (executablePath_.length() != 0) {
        find_file(result, wanted, executablePath_);
        if (!isEmpty(result)) return result;
    }
    for (const EncodedString* dir : searchPaths) {
        // searchPaths is public, so an empty entry can get in past addSearchPath. find_file gives
        // an empty list its own meaning: the name as it stands.
        if (dir->length() == 0) continue;
        find_file(result, wanted, *dir);
        if (!isEmpty(result)) break;
    }
    return result;
}

void CUL_File_System::addSearchPath(const EncodedString& directory) {
    if (directory.length() == 0) return;
    for (const EncodedString* dir : searchPaths)
        if (*dir == directory) return;
    searchPaths.append(new EncodedString(directory));
}

void CUL_File_System::removeSearchPath(const EncodedString& directory) {
    if (directory.length() == 0) return;
    for (unsigned i = searchPaths.count(); i-- > 0;) {
        if (*searchPaths[i] == directory) {
            // The list holds bare pointers, so the text is deleted before its slot goes.
            delete searchPaths[i];
            searchPaths.remove(i);
            return;
        }
    }
}

void CUL_File_System::clearSearchPaths() {
    for (EncodedString* dir : searchPaths) delete dir;
    searchPaths.removeAll();
}

CUL_File_Name& CUL_File_System::product_find_file(CUL_File_Name& found, const CUL_File_Name& wanted,
                                                  const EncodedString& directories) const {
    // The source search changes nothing of the object.
    return const_cast<CUL_File_System*>(this)->searchSourceFile(found, wanted, directories);
}

// ---- UNIX_File_System

UNIX_File_System::UNIX_File_System()
    : moduleHandles_(10), moduleNames_(10),
      localPath_(DebuggerSettings::instance()->value(DebuggerSettings::kLOCAL_PATH)) {
    // The base constructor leaves searchPaths empty. Called from a constructor, this runs the
    // version of this class, not that of a derived one.
    resetSearchPaths();
}

UNIX_File_System::~UNIX_File_System() {
    // Loaded modules stay loaded.
    for (CUL_File_Name* name : moduleNames_) delete name;
}

CUL_File_Name& UNIX_File_System::find_file(CUL_File_Name& found, const CUL_File_Name& wanted,
                                           const EncodedString& directories) const {
    found = CUL_File_Name();
    if (isEmpty(wanted)) return found;
    const EncodedString member = wanted.member();
    // The search is for the archive file alone, and the member is put back on the result:
    // libx.a(y.o) found in /usr/lib gives /usr/lib/libx.a(y.o).
    if (member.length() != 0) {
        CUL_File_Name archive = wanted;
        archive.change_member(EncodedString());
        CUL_File_Name path;
        if (CUL_Api::findFile(archive, directories, path) == 0) {
            found = path;
            found.change_member(member);
        }
        return found;
    }
    if (CUL_Api::findFile(wanted, directories, found) != 0) found = CUL_File_Name();
    return found;
}

// Tries PATH, then the library directories, then LOCAL_PATH, and stops at the first hit. With
// LD_LIBRARY_PATH=/opt/lib the second list is /opt/lib:/usr/lib:/lib.
CUL_File_Name& UNIX_File_System::find_breakpoint_module(CUL_File_Name& found,
                                                        const CUL_File_Name& wanted) const {
    found = CUL_File_Name();
    const EncodedString path = environment("PATH");
    if (path.length() != 0) find_file(found, wanted, path);
    if (isEmpty(found)) {
        EncodedString list;
        if (isSet("LD_LIBRARY_PATH")) {
            list = environment("LD_LIBRARY_PATH");
            list += literal(":");
        }
        list += literal("/usr/lib:/lib");
        find_file(found, wanted, list);
    }
    if (isEmpty(found) && localPath_.length() != 0) find_file(found, wanted, localPath_);
    return found;
}

// The working directory wins over PATH when both hold the program.
CUL_File_Name& UNIX_File_System::find_executable(CUL_File_Name& found, const CUL_File_Name& wanted) const {
    found = CUL_File_Name();
    if (isEmpty(wanted)) return found;
    find_file(found, wanted, literal("."));
    if (isEmpty(found)) {
        const EncodedString path = environment("PATH");
        if (path.length() != 0) find_file(found, wanted, path);
    }
    return found;
}

CUL_File_Name& UNIX_File_System::find_load_module(CUL_File_Name& found, const CUL_File_Name& wanted) const {
    EncodedString list = environment("LD_LIBRARY_PATH");
    // Puts the working directory after the variable's entries and before the system directories.
    list += literal(":.:/usr/lib:/lib");
    return find_file(found, wanted, list);
}

void UNIX_File_System::resetSearchPaths() {
    clearSearchPaths();
    addSearchPath(literal("."));
    const DebuggerSettings* settings = DebuggerSettings::instance();
    addParsedSearchPath(settings->value(DebuggerSettings::kOVERRIDE));
    addParsedSearchPath(settings->value(DebuggerSettings::kPATH));
    // Entries are compared as texts, so "./" is added although "." is already listed.
    addParsedSearchPath(literal("./"));
}

EncodedString UNIX_File_System::currentDirectory() const {
    char buffer[1024];
    // A path that does not fit in the buffer with its terminator makes getcwd fail, which gives
    // the empty result.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return EncodedString();
    return EncodedString(buffer, EncodedString::kNative);
}

void UNIX_File_System::addParsedSearchPath(const EncodedString& list) {
    EncodedString rest = list;
    bool more = true;
    while (more) {
        // Tested before splitAt takes the separator out of rest. "a:b" adds a with more true, then
        // b with more false; addSearchPath drops empty elements.
        more = rest.indexOf(':') != 0;
        addSearchPath(rest.splitAt(':'));
    }
}
