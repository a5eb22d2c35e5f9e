/*
 * Splits one console line into tokens and gives them back one at a time or joined again as typed.
 * Parsing works on a wide-character copy of the UTF-8 text and stores heap tokens that keep their
 * original spelling and the separator before them. Quotes and escapes are removed only when a
 * token is read, so the joined text still matches what was typed. Reading may move the cursor past
 * the last token, so it has to be compared with the token count before use as an index.
 */
#include "engine/console/dplx_remote_command_line.h"

#include <memory>

#include "foundation/code_page.h"

namespace {

constexpr wchar_t kQuote = L'"';
constexpr wchar_t kEscape = L'\\';

// A null or empty set matches nothing, so a line is then not split at all.
bool isDelimiter(wchar_t c, const wchar_t* delimiters) {
    for (const wchar_t* d = delimiters; d != nullptr && *d != 0; ++d)
        if (*d == c) return true;
    return false;
}

}  // namespace

DPLX_RemoteCommandLine::DPLX_RemoteCommandLine() : next(0) {}

DPLX_RemoteCommandLine::DPLX_RemoteCommandLine(const EncodedString& text, const wchar_t* delimiters,
                                               wchar_t stop)
    : next(0) {
    parse(text, delimiters, stop);
}

DPLX_RemoteCommandLine::DPLX_RemoteCommandLine(const CharString& text, const wchar_t* delimiters,
                                               wchar_t stop)
    : next(0) {
    parse(EncodedString(text), delimiters, stop);
}

DPLX_RemoteCommandLine::~DPLX_RemoteCommandLine() { clear(); }

void DPLX_RemoteCommandLine::clear() {
    // The list holds plain pointers, so the tokens are deleted before it is emptied; text keeps
    // the last line parsed.
    for (Token* t : tokens) delete t;
    tokens.removeAll();
    next = 0;
}

void DPLX_RemoteCommandLine::parse(const EncodedString& line, const wchar_t* delimiters, wchar_t stop) {
    clear();
    text = line;
    // UTF-8 never has more characters than bytes; one more for the terminator.
    const unsigned bytes = text.length();
    std::unique_ptr<wchar_t[]> wide(new wchar_t[bytes + 1]);
    const unsigned decoded = UnicodeUtilities::utf8toUnicode(text, wide.get(), bytes + 1);
    const wchar_t* s = wide.get();
    // The decoded count includes the terminator. Zero is handled apart because 0 - 1 would wrap to
    // a huge unsigned length.
    const unsigned length = decoded == 0 ? 0 : decoded - 1;

    unsigned pos = 0;
    for (;;) {
        const unsigned separatorStart = pos;
        while (pos < length && isDelimiter(s[pos], delimiters)) ++pos;
        // With # as stop, "a #b" gives the token a alone, while "a#b" stays one token.
        if (pos >= length || s[pos] == stop) break;
        const unsigned start = pos;
        // A quoted string opens with a double quote that is not the text's
        // last character.
        int quoted = s[pos] == kQuote && pos + 1 < length ? 1 : 0;
        bool inside = false;
        if (quoted) {
            inside = true;
            ++pos;
        }
        while (pos < length) {
            const wchar_t c = s[pos];
            if (c == kEscape) {
                // Stepping over the escaped character keeps a quote or delimiter there from
                // closing or splitting the token; a final backslash moves by one so pos stays
                // within length.
                pos += pos + 1 < length ? 2 : 1;
            } else if (c == kQuote) {
                ++pos;
                if (inside && quoted && pos < length && !isDelimiter(s[pos], delimiters))
                    quoted = 0;  // its quotes become part of an ordinary token
                inside = !inside;
            } else if (!inside && isDelimiter(c, delimiters)) {
                break;
            } else {
                ++pos;
            }
        }
        Token* token = new Token;
        token->separator = CharString(s + separatorStart, start - separatorStart);
        token->raw = CharString(s + start, pos - start);
        // An unclosed string gets its closing quote here, because nextToken drops the last
        // character of a quoted token without looking at it.
        if (quoted && inside) token->raw += CharString(L"\"");
        token->quoted = quoted;
        tokens.append(token);
    }
}

EncodedString DPLX_RemoteCommandLine::nextToken() {
    const unsigned i = next++;
    if (i >= tokens.count()) return EncodedString();
    const Token& token = *tokens[i];
    if (!token.quoted) return EncodedString(token.raw);
    // Between the opening and the closing quote, each backslash taking the
    // character after it as it is.
    const wchar_t* raw = token.raw;
    // A quoted token has at least its two quotes, so this cannot wrap; "" gives end 1 and an empty
    // result.
    const unsigned end = token.raw.length() - 1;
    std::unique_ptr<wchar_t[]> out(new wchar_t[end + 1]);
    unsigned n = 0;
    for (unsigned k = 1; k < end; ++k) {
        if (raw[k] == kEscape && k + 1 < end) ++k;
        out[n++] = raw[k];
    }
    return EncodedString(CharString(out.get(), n));
}

EncodedString DPLX_RemoteCommandLine::join(int first, int last) const {
    CharString joined;
    const unsigned count = tokens.count();
    // A negative index is never below the count.
    int i = first;
    for (; static_cast<unsigned>(i) < count && i <= last; ++i) {
        joined += tokens[static_cast<unsigned>(i)]->separator;
        joined += tokens[static_cast<unsigned>(i)]->raw;
    }
    // The following separator brings the text up to where the next token starts; join(0, -1)
    // returns just the separator before the first token.
    if (static_cast<unsigned>(i) < count) joined += tokens[static_cast<unsigned>(i)]->separator;
    return EncodedString(joined);
}
