// FileName (also CUL_File_Name): a path value that keeps the positions of its
// parts (directory, base name, extension, archive member) and compares
// shared-library names with and without a version suffix as equal. The
// separator is "/"; names are case-sensitive. Positions are 1-based
// character positions, 0 meaning none.
#ifndef FOUNDATION_FILE_NAME_H
#define FOUNDATION_FILE_NAME_H

#include "foundation/encoded_string.h"

class CharString;

class FileName {
public:
    // Longest name whose positions fit.
    static constexpr unsigned kMaxLength = 0xFFFF;

    FileName();
    FileName(const EncodedString& text);
    FileName(const CharString& text);
    FileName(const FileName& other) = default;
    FileName& operator=(const FileName& other) = default;

    // Recomputes the positions from the text; the argument has no effect.
    // An empty name, one that ends with "/" and one longer than kMaxLength
    // characters get no base position.
    void validate(int = 0);

    // The base name, up to the member part.
    FileName base() const;
    // The directory with its final "/"; empty without one.
    EncodedString directory() const;
    // From the "." of the extension up to the member part; empty without one.
    EncodedString extension() const;
    // The text between "(" and the final ")" of archive(member).
    EncodedString member() const;
    // The base name without its extension.
    FileName root() const;
    FileName root_exe() const;
    bool isAbsolute() const;
    static bool is_valid_path(const EncodedString& text);

    // The byte at position i of the UTF-8 text.
    char operator[](unsigned i) const { return text_[i]; }

    // These change the text and do nothing on a name without a base position.
    // ext with or without its "."; empty removes the extension.
    void change_extension(const EncodedString& ext);
    // m as "name" or "(name)"; empty removes the member part.
    void change_member(const EncodedString& m);
    // Replaces the directory; empty keeps the base name alone.
    void change_path(const EncodedString& dir);
    // Removes "." and ".." components; an absolute name that would climb
    // above the root stays unchanged.
    void rationalizePath();
    // Makes a relative name absolute against dir first.
    void rationalizePath(const EncodedString& dir);

    // The common tail of this name's directory and dir.
    EncodedString commonPathSuffix(const FileName& dir) const;
    EncodedString commonPathPrefix(const FileName& dir) const;

    // The cached hash of the text, computed when not yet valid.
    unsigned computeHash();

    // Equal texts; a name with one numeric extension equals the same name
    // without it when the other's extension is ".so" (libc.so.6, libc.so).
    bool operator==(const FileName& other) const;
    bool operator!=(const FileName& other) const { return !(*this == other); }

    const EncodedString& text() const { return text_; }
    unsigned basePos() const { return basePos_; }
    unsigned extPos() const { return extPos_; }
    unsigned memberPos() const { return memberPos_; }

private:
    // 0-based byte index at which the character at position pos begins.
    unsigned byteIndex(unsigned pos) const;
    // The characters before position pos, and from position pos on.
    EncodedString head(unsigned pos) const;
    EncodedString tail(unsigned pos) const;
    void setText(const EncodedString& text);

    unsigned short basePos_;    // first character of the base name; 0 for none
    unsigned short extPos_;     // "." of the extension
    unsigned short memberPos_;  // "(" of archive(member)
    unsigned char hashValid_;
    unsigned hash_;
    EncodedString text_;        // UTF-8
};

using CUL_File_Name = FileName;

// The directory part of path with its final "/", ignoring one "/" at the
// very end; empty when there is none.
EncodedString stripPath(const EncodedString& path);

#endif
