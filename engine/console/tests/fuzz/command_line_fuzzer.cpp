// Random lines into the console command line reader, then every token read
// and joins from every index. Input: one byte choosing the delimiters and
// the comment character, then the line (any bytes, malformed UTF-8
// included). With the console's delimiters, each token's text quoted by
// CharString::makeToken must read back to the same text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/console/dplx_remote_command_line.h"

namespace {

const wchar_t* const kDelimiters[] = {L" \t\r\n", L":", L" ", L""};
const wchar_t kStops[] = {L'#', L':', 0, L'"'};

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool readsBack(const EncodedString& text) {
    CharString word;
    word.loadFrom(text, EncodedString::kUTF8);
    for (unsigned i = 1; i <= word.length(); ++i)
        if (word[i] == L'\t' || word[i] == L'\r' || word[i] == L'\n') return true;  // not quoted: splits
    if (word.length() == 0 || word[1] == L'#') return true;  // nothing to read, or a comment
    DPLX_RemoteCommandLine again(word.makeToken(), L" \t\r\n", L'#');
    return again.tokenCount() == 1 && again.nextToken() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0] & 3;
    const unsigned stop = (data[0] >> 2) & 3;
    const EncodedString line(ByteString(data + 1, static_cast<unsigned>(size - 1)), EncodedString::kUTF8);
    DPLX_RemoteCommandLine l(line, kDelimiters[mode], kStops[stop]);
    const unsigned count = l.tokenCount();
    for (unsigned i = 0; i < count; ++i) {
        const DPLX_RemoteCommandLine::Token& t = *l.tokens[i];
        check(t.raw.length() > 0);
        if (t.quoted) check(t.raw.length() >= 2 && t.raw[1] == L'"' && t.raw[t.raw.length()] == L'"');
    }
    for (unsigned i = 0; i < count + 2; ++i) {
        const EncodedString text = l.nextToken();
        if (i >= count) check(text.length() == 0);
        if (mode == 0 && stop == 0 && i < count) check(readsBack(text));
    }
    check(l.next == count + 2);
    for (int first = -1; first <= static_cast<int>(count) + 1; ++first) {
        for (int last : {INT_MIN, first - 1, first, first + 1, static_cast<int>(count), INT_MAX}) {
            const EncodedString joined = l.join(first, last);
            // Never more than the line's bytes and the closing quotes added.
            check(joined.length() <= line.length() + count);
        }
    }
    return 0;
}
