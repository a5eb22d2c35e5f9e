// DPLX_CommandLogKeywords: the console language's one table of keywords,
// with the index range of each place in the language where a word is
// looked up, so that one spelling can have different indices in different
// places.
#ifndef ENGINE_CONSOLE_DPLX_COMMAND_LOG_KEYWORDS_H
#define ENGINE_CONSOLE_DPLX_COMMAND_LOG_KEYWORDS_H

class DPLX_CommandLogKeywords {
public:
    static constexpr unsigned kKeywordCount = 67;
    static constexpr unsigned kRangeCount = 15;
    // What lookup answers for a word it does not find.
    static constexpr unsigned kNotFound = kKeywordCount;

    struct Range {
        unsigned first;
        unsigned last;  // inclusive
    };

    // The table, built on first use and kept until the process ends.
    static DPLX_CommandLogKeywords* instance();

    // The first index of the range whose keyword equals the word byte for
    // byte (case matters, no abbreviations); kNotFound when none does.
    unsigned lookup(const char* word, unsigned range) const;

    DPLX_CommandLogKeywords(const DPLX_CommandLogKeywords&) = delete;
    DPLX_CommandLogKeywords& operator=(const DPLX_CommandLogKeywords&) = delete;

    const char* keywords[kKeywordCount];
    Range ranges[kRangeCount];

private:
    DPLX_CommandLogKeywords();
};

#endif
