// DPLX_RemoteCommandLine: one typed console line split into tokens at
// delimiter characters, with double-quoted strings, backslash escapes and a
// comment character; the tokens are handed out one at a time.
#ifndef ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LINE_H
#define ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LINE_H

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

class DPLX_RemoteCommandLine {
public:
    struct Token {
        CharString separator;  // the delimiters before the token
        CharString raw;        // as typed; a missing closing quote added
        int quoted;            // 1 for one double-quoted string
    };

    DPLX_RemoteCommandLine();
    DPLX_RemoteCommandLine(const EncodedString& text, const wchar_t* delimiters, wchar_t stop);
    DPLX_RemoteCommandLine(const CharString& text, const wchar_t* delimiters, wchar_t stop);
    DPLX_RemoteCommandLine(const DPLX_RemoteCommandLine&) = delete;
    DPLX_RemoteCommandLine& operator=(const DPLX_RemoteCommandLine&) = delete;
    ~DPLX_RemoteCommandLine();

    // Replaces the tokens with those of the UTF-8 text; delimiters is a
    // zero-terminated set, stop the comment character, which counts only
    // where a token would begin.
    void parse(const EncodedString& text, const wchar_t* delimiters, wchar_t stop);
    void clear();
    // The token at `next`, quotes and escapes of a quoted string removed;
    // the empty text past the end. Raises `next` either way.
    EncodedString nextToken();
    // Tokens first..last as typed, each after its separator, followed by the
    // separator of the token after them.
    EncodedString join(int first, int last) const;
    unsigned tokenCount() const { return tokens.count(); }

    List<Token*> tokens;  // owned
    unsigned next;
    EncodedString text;      // the line given to parse
    EncodedString rest;      // scratch: the rest of the line an "input" command took
    EncodedString consumed;  // scratch: what a syntax-error message shows as read
};

#endif
