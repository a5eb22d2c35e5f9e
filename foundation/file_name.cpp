/*
 * Splits a UTF-8 path of the form directory/base.extension(member) and rebuilds it with parts
 * replaced. validate() parses the text once and stores where the parts begin, as character
 * positions counted from 1; the accessors turn these into byte offsets with byteIndex() and copy
 * the bytes between them. Most edits assemble a new text and pass it to setText(), which parses it
 * again. A basePos_ of 0 marks a name that did not parse: its text is kept, but the part accessors
 * return empty results and edits do nothing.
 */
#include "foundation/file_name.h"
#include "foundation/trace.h"

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/char_string.h"

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: in the two bytes C3 A9 of one character, A9
// matches and C3 does not.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The n bytes at p as text.
EncodedString bytesText(const char* p, unsigned n) {
    EncodedString s;
    s.makeBuffer(n);
    if (n != 0) std::memcpy(static_cast<char*>(s), p, n);
    return s;
}

EncodedString literal(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// A "." followed by one or more decimal digits and nothing else.
bool isNumericExtension(const EncodedString& ext) {
    if (ext.length() < 2) return false;
    for (unsigned i = 2; i <= ext.length(); ++i)
        if (ext[i] < '0' || ext[i] > '9') return false;
    return true;
}

}  // namespace

FileName::FileName() : basePos_(0), extPos_(0), memberPos_(0), hashValid_(0), hash_(0) {}

FileName::FileName(const EncodedString& text) : FileName() {
    text_ = text;
    validate();
}

FileName::FileName(const CharString& text) : FileName() {
    text_ = text.encoded();
    validate();
}

// Scans from the right, so the last "." before the member starts the extension and the last "/"
// ends the directory. "/lib/libc.a(x.o)" gives base 6, extension 10 and member 12; the "." at 14
// is passed over because it lies inside the parentheses. On an early return the positions stay 0.
void FileName::validate(int) {
    basePos_ = extPos_ = memberPos_ = 0;
    hashValid_ = 0;
    hash_ = 0;
    const unsigned bytes = text_.length();
    if (bytes == 0) return;

    // The characters up to the first zero one, each run of "/" made one.
    CharString wide;
    wide.loadFrom(text_, EncodedString::kUTF8);
    std::vector<wchar_t> chars;
    chars.reserve(wide.length());
    for (unsigned i = 1; i <= wide.length(); ++i) {
        const wchar_t c = wide[i];
        if (c == 0) break;
        if (c == L'/' && !chars.empty() && chars.back() == L'/') continue;
        chars.push_back(c);
    }
    // The second test catches a "/" that comes to the end because a zero character cut off what
    // followed.
    if (text_[bytes] == '/' || (!chars.empty() && chars.back() == L'/')) {
        traceError("utilities/src/UNIX/UNIXFileName", 563, "Filename ends with PathSepChar.");
        return;
    }
    // Positions are stored as unsigned short, so kMaxLength must not exceed what that type holds.
    if (chars.empty() || chars.size() > kMaxLength) return;

    const unsigned n = static_cast<unsigned>(chars.size());
    const auto at = [&chars](unsigned pos) { return chars[pos - 1]; };
    unsigned ext = 0;
    unsigned member = 0;
    unsigned separator = 0;
    bool inMember = at(n) == L')';
    // The loop starts one character further left, so a final "." needs its own test: "file." has
    // the extension ".".
    if (at(n) == L'.') ext = n;
    for (unsigned i = n - 1; i >= 1; --i) {
        const wchar_t c = at(i);
        if (!inMember) {
            if (c == L'/') {
                separator = i;
                break;
            }
            if (c == L'.' && ext == 0) ext = i;
        } else if (c == L'(') {
            if (member == 0) member = i;
            inMember = false;
        }
    }
    basePos_ = static_cast<unsigned short>(separator + 1);
    extPos_ = static_cast<unsigned short>(ext);
    memberPos_ = static_cast<unsigned short>(member);
    // Stores the collapsed form that the positions were counted on: "a//b" becomes "a/b".
    text_ = CharString(chars.data(), n).encoded();
}

// Gives the zero-based offset of character pos by counting the bytes that start a character. For a
// two-byte character followed by "/a", position 3 gives offset 3. A position past the end gives
// the length.
unsigned FileName::byteIndex(unsigned pos) const {
    const char* p = text_;
    const unsigned n = text_.length();
    unsigned seen = 0;
    for (unsigned i = 0; i < n; ++i)
        if (!isContinuation(p[i]) && ++seen == pos) return i;
    return n;
}

EncodedString FileName::head(unsigned pos) const {
    return bytesText(text_, byteIndex(pos));
}

EncodedString FileName::tail(unsigned pos) const {
    const unsigned from = byteIndex(pos);
    return bytesText(static_cast<const char*>(text_) + from, text_.length() - from);
}

void FileName::setText(const EncodedString& text) {
    text_ = text;
    validate();
}

// Keeps the extension and drops the member: "/lib/libc.a(x.o)" gives "libc.a", where root() gives
// "libc".
FileName FileName::base() const {
    if (basePos_ == 0) return FileName();
    const unsigned from = byteIndex(basePos_);
    const unsigned to = memberPos_ ? byteIndex(memberPos_) : text_.length();
    return FileName(bytesText(static_cast<const char*>(text_) + from, to - from));
}

EncodedString FileName::directory() const {
    // Covers both 0, a name that did not parse, and 1, a name without a directory. Otherwise the
    // result keeps its final "/".
    if (basePos_ <= 1) return EncodedString();
    return head(basePos_);
}

EncodedString FileName::extension() const {
    if (extPos_ == 0) return EncodedString();
    const unsigned from = byteIndex(extPos_);
    const unsigned to = memberPos_ ? byteIndex(memberPos_) : text_.length();
    return bytesText(static_cast<const char*>(text_) + from, to - from);
}

EncodedString FileName::member() const {
    if (memberPos_ == 0) return EncodedString();
    // Between the "(" and the final ")", both one byte.
    const unsigned from = byteIndex(memberPos_) + 1;
    const unsigned to = text_.length() - 1;
    // An empty member such as "lib()" has from and to both at 4 and yields an empty string.
    return to > from ? bytesText(static_cast<const char*>(text_) + from, to - from) : EncodedString();
}

FileName FileName::root() const {
    if (basePos_ == 0) return FileName();
    const unsigned from = byteIndex(basePos_);
    const unsigned to = extPos_ ? byteIndex(extPos_) : text_.length();
    return FileName(bytesText(static_cast<const char*>(text_) + from, to - from));
}

FileName FileName::root_exe() const { return root(); }

bool FileName::isAbsolute() const { return basePos_ != 0 && text_[1] == '/'; }

bool FileName::is_valid_path(const EncodedString& text) {
    return text.length() != 0 && FileName(text).basePos_ != 0;
}

// Accepts the extension with or without its "."; an empty one removes it. The member survives:
// "libc.a(x.o)" with "so" becomes "libc.so(x.o)".
void FileName::change_extension(const EncodedString& ext) {
    if (basePos_ == 0) return;
    EncodedString newExt;
    if (ext.length() != 0) {
        if (ext[1] != '.') newExt = literal(".");
        newExt += ext;
    }
    EncodedString t;
    if (extPos_ != 0) {
        t = head(extPos_);
        t += newExt;
        if (memberPos_ != 0) t += tail(memberPos_);
    } else if (memberPos_ != 0) {
        t = head(memberPos_);
        t += newExt;
        t += tail(memberPos_);
    } else {
        t = text_;
        t += newExt;
    }
    setText(t);
}

void FileName::change_member(const EncodedString& m) {
    if (basePos_ == 0) return;
    if (m.length() == 0) {
        // A name that consists of the member alone is left as it is, since removing it would leave
        // no text.
        if (memberPos_ > 1) {
            text_ = head(memberPos_);
            // The base and extension lie before the member, so their positions still hold and no
            // new parse is needed. The cached hash does not, and is dropped by hand.
            memberPos_ = 0;
            hashValid_ = 0;
            hash_ = 0;
        }
        return;
    }
    EncodedString t = memberPos_ != 0 ? head(memberPos_) : text_;
    if (m[1] != '(' && m[m.length()] != ')') {
        t += literal("(");
        t += m;
        t += literal(")");
    } else {
        t += m;
    }
    setText(t);
}

void FileName::change_path(const EncodedString& dir) {
    if (basePos_ == 0) return;
    EncodedString t = dir;
    if (dir.length() != 0 && dir[dir.length()] != '/') t += literal("/");
    t += tail(basePos_);
    setText(t);
}

// Works on the text alone and does not look at the file system. "a/../../b/x.c" becomes
// "../b/x.c": from the right, b is kept, the two ".." raise skip to 2, a uses up one, and the one
// left over is written in front.
void FileName::rationalizePath() {
    if (basePos_ == 0) return;
    // The directory part: the bytes before the base name, ending with "/".
    const long long split = byteIndex(basePos_);
    if (split == 0) return;
    const char* p = text_;
    const bool absolute = p[0] == '/';
    // A directory without an empty, "." or ".." component stays as it is.
    bool rational = true;
    // The directory part ends with "/", which is what stops the inner search.
    for (long long start = absolute ? 1 : 0; start < split && rational;) {
        long long end = start;
        while (p[end] != '/') ++end;
        const long long length = end - start;
        rational = length != 0 && !(length == 1 && p[start] == '.') &&
                   !(length == 2 && p[start] == '.' && p[start + 1] == '.');
        start = end + 1;
    }
    if (rational) return;

    // Components from right to left; each ends at the "/" on its right.
    std::vector<std::pair<long long, long long>> kept;  // start, length
    unsigned skip = 0;
    // The index is signed because it ends at -1. The leading "/" of an absolute path shows up as
    // an empty component and is dropped here, then put back when the text is built.
    for (long long right = split - 1; right >= 0;) {
        long long left = right - 1;
        while (left >= 0 && p[left] != '/') --left;
        const long long start = left + 1;
        const long long length = right - start;
        const char* c = p + start;
        if (length == 0 || (length == 1 && c[0] == '.')) {
            // dropped
        } else if (length == 2 && c[0] == '.' && c[1] == '.') {
            ++skip;
        } else if (skip != 0) {
            --skip;
        } else {
            kept.emplace_back(start, length);
        }
        right = left;
    }
    if (skip != 0 && absolute) return;  // would climb above the root

    EncodedString t;
    if (absolute) t = literal("/");
    for (; skip != 0; --skip) t += literal("../");
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        t += bytesText(p + it->first, static_cast<unsigned>(it->second));
        t += literal("/");
    }
    // "a/../x.c" cancels out completely and becomes "./x.c", so the result still has a directory
    // part.
    if (t.length() == 0) t = literal("./");
    t += tail(basePos_);
    setText(t);
}

// Puts a relative name below dir first: "../x.c" with "/src/lib" becomes "/src/lib/../x.c" and
// then "/src/x.c". A doubled "/" from a dir that already ends in one is collapsed by validate().
void FileName::rationalizePath(const EncodedString& dir) {
    if (basePos_ == 0) return;
    if (!isAbsolute() && dir.length() != 0) {
        EncodedString d = dir;
        d += literal("/");
        d += directory();
        change_path(d);
    }
    rationalizePath();
}

// Compares dir with this name's directory from the right, one byte at a time. start moves only
// when both sides reach a "/", so a partly matching component does not count. For "/a/src/x.c" and
// "/b/src", src matches, start becomes 4, and the scan stops at b against a.
EncodedString FileName::commonPathSuffix(const FileName& dir) const {
    if (basePos_ == 0) return EncodedString();
    const EncodedString& other = dir.text_;
    const unsigned basePos = byteIndex(basePos_) + 1;  // as a byte position
    long long i = other.length();
    long long j = static_cast<long long>(basePos) - 1;
    // When dir has no final "/", the one before the base name is stepped over so that the last
    // components line up. A name without a directory takes j to -1, hence the signed type.
    if (i == 0 || other[static_cast<unsigned>(i)] != '/') --j;
    long long start = 0;
    while (i > 0 && j > 0) {
        const char a = other[static_cast<unsigned>(i)];
        const char b = text_[static_cast<unsigned>(j)];
        if (a == '/') {
            if (b != '/') break;
            start = j + 1;
        } else if (a != b) {
            break;
        }
        --i;
        --j;
    }
    if (start == 0) return EncodedString();
    // From start through the first byte of the base name.
    const unsigned from = static_cast<unsigned>(start) - 1;
    return bytesText(static_cast<const char*>(text_) + from, basePos - from);
}

EncodedString FileName::commonPathPrefix(const FileName&) const { return EncodedString(); }

unsigned FileName::computeHash() {
    // validate() and the member removal in change_member() clear the flag; any other code that
    // changes text_ must do so too.
    if (!hashValid_) {
        hash_ = text_.hashValue();
        hashValid_ = 1;
    }
    return hash_;
}

// Besides equal texts, a library matches its numbered form: "libc.so.6" equals "libc.so". Two
// different numbers do not match, and since one number is stripped, "libc.so.1.2" does not equal
// "libc.so".
bool FileName::operator==(const FileName& other) const {
    if (text_ == other.text_) return true;
    const EncodedString mine = extension();
    const EncodedString theirs = other.extension();
    const bool mineNumeric = isNumericExtension(mine);
    if (mineNumeric == isNumericExtension(theirs)) return false;  // the texts differ
    if ((mineNumeric ? theirs : mine) != literal(".so")) return false;
    FileName stripped = mineNumeric ? *this : other;
    stripped.change_extension(EncodedString());
    return stripped.text_ == (mineNumeric ? other.text_ : text_);
}

// Returns the parent directory with its "/", ignoring one final separator: "/usr/lib/" gives
// "/usr/". A lone "/" is returned unchanged, and a path without a separator gives an empty string.
EncodedString stripPath(const EncodedString& path) {
    unsigned n = path.length();
    if (n == 0) return EncodedString();
    unsigned p = path.lastIndexOf('/', n);
    if (p == n && n > 1) {
        n = p - 1;
        p = path.lastIndexOf('/', n);
    }
    if (p == 0) return EncodedString();
    return bytesText(path, p);
}
