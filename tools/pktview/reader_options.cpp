/*
 * Keeps the one option record, directs the report to a file or standard output, and draws the
 * banners.
 */
#include "tools/pktview/reader_options.h"

#include <cstring>
#include <iostream>

ReaderOptions& ReaderOptions::instance() {
    static ReaderOptions* options = new ReaderOptions;  // lives until the process ends
    return *options;
}

void ReportSink::openFile(const std::string& name) {
    file_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
    out_ = &file_;
}

std::ostream& ReportSink::stream() { return out_ != nullptr ? *out_ : std::cout; }

void printBanner(std::ostream& out, const char* text) {
    static const std::string stars(79, '*');
    const size_t length = std::strlen(text);
    out << std::endl << stars << std::endl << "****";
    if (length <= 69) {
        // Gives 79 columns: 11 characters get 30 blanks on both sides, while 12 get 29 and reach
        // 78, so the right side takes one more.
        const size_t pad = (69 - length) / 2 + 1;
        size_t right = pad;
        if (4 + pad + length + right + 4 == 78) ++right;
        out << std::string(pad, ' ') << text << std::string(right, ' ') << "****";
    } else {
        out << ' ' << text;
    }
    out << std::endl << stars << std::endl << std::endl;
}
