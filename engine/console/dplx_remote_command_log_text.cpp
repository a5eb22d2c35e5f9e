// The console's echo builders: engine actions written as console text.
#include <cstdarg>

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_log.h"

namespace {

// An index of kKeywordCount or above gives an empty text, so the array is not read past its end.
const char* keyword(unsigned index) {
    DPLX_CommandLogKeywords* table = DPLX_CommandLogKeywords::instance();
    return index < DPLX_CommandLogKeywords::kKeywordCount ? table->keywords[index] : "";
}

// Takes the first token separately because a va_list starts only after the last named parameter.
// The list must end in a null const char*, or va_arg reads beyond the arguments; a null first
// token appends nothing.
void appendTokens(EncodedString& line, const char* token, va_list tokens) {
    for (const char* t = token; t != nullptr; t = va_arg(tokens, const char*))
        DPLX_RemoteCommandLog::appendToken(line, t);
}

}  // namespace

EncodedString DPLX_RemoteCommandLog::consoleToken(const EncodedString& text) {
    return CharString().loadFrom(text, EncodedString::kUTF8).makeToken().encoded();
}

// The keyword starts the line with no blank before it and does not go through consoleToken; each
// later token gets both from appendToken.
EncodedString DPLX_RemoteCommandLog::commandText(unsigned index, const char* token, ...) {
    EncodedString line(keyword(index), EncodedString::kUTF8);
    va_list tokens;
    va_start(tokens, token);
    appendTokens(line, token, tokens);
    va_end(tokens);
    return line;
}

void DPLX_RemoteCommandLog::appendToken(EncodedString& line, const char* token) {
    appendToken(line, EncodedString(token != nullptr ? token : "", EncodedString::kUTF8));
}

void DPLX_RemoteCommandLog::appendToken(EncodedString& line, const EncodedString& token) {
    static const EncodedString blank(" ", EncodedString::kUTF8);
    line += blank;
    line += consoleToken(token);
}

// Unlike commandText, this extends a line already begun, so the keyword too is appended as a token
// behind a blank.
void DPLX_RemoteCommandLog::appendKeyword(EncodedString& line, unsigned index, const char* token, ...) {
    appendToken(line, keyword(index));
    va_list tokens;
    va_start(tokens, token);
    appendTokens(line, token, tokens);
    va_end(tokens);
}

void DPLX_RemoteCommandLog::appendKeywordNumber(EncodedString& line, unsigned index, unsigned number) {
    // Held in a local so that the text outlives the call that reads it through a pointer.
    const EncodedString text = EncodedString::number(number);
    appendKeyword(line, index, static_cast<const char*>(text), static_cast<const char*>(nullptr));
}
