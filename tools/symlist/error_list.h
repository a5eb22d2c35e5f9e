// ErrorList: the inconsistencies found while dumping, in the order found,
// printed in the closing block.
#ifndef TOOLS_SYMLIST_ERROR_LIST_H
#define TOOLS_SYMLIST_ERROR_LIST_H

#include <cstdio>
#include <string>
#include <vector>

class ErrorList {
public:
    // Longest formatted text kept; longer ones are cut.
    static constexpr unsigned kTextRoom = 4095;

    static ErrorList& instance();

    void add(const std::string& text) { texts_.push_back(text); }
    // printf-style; the result is cut to kTextRoom bytes.
    void addFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    unsigned count() const { return static_cast<unsigned>(texts_.size()); }
    // Every text on its own line; standard output when out is null.
    void print(std::FILE* out = nullptr) const;

private:
    std::vector<std::string> texts_;
};

#endif
