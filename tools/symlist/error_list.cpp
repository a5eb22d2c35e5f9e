/*
 * Collects error texts in one list, built at the first instance() call and shared by all callers,
 * so a dump can report without being handed the list.
 */
#include "tools/symlist/error_list.h"

#include <cstdarg>

ErrorList& ErrorList::instance() {
    static ErrorList list;
    return list;
}

void ErrorList::addFormatted(const char* format, ...) {
    char buffer[kTextRoom + 1];
    va_list args;
    va_start(args, format);
    // The size includes the terminator, so 4095 bytes of text remain at most.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    texts_.emplace_back(buffer);
}

void ErrorList::print(std::FILE* out) const {
    if (out == nullptr) out = stdout;
    for (const std::string& text : texts_) std::fprintf(out, "%s\n", text.c_str());
}
