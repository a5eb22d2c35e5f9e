/*
 * Turns one definition list into tables at compile time by including it twice under different
 * macros, once for the texts and once for the message numbers. The number arrays feed the static
 * checks and the counts, while the texts and counts are exported through the two tables at the
 * end.
 */
#include "engine/transport/connection_messages.h"

namespace {

// The texts are those of connection_messages.def, which also builds the
// catalog. Each VXR_MSG_SET closes the array before it and opens its own.
#define VXR_MSG_SET(s) }; const char* texts##s[] = {"",
// The number is dropped here, so a text is found by its position alone; numberedInOrder guards
// that.
#define VXR_MSG(number, text) text,
// Opened only so that the first VXR_MSG_SET has an array to close; the brace after the include
// closes the last set.
[[maybe_unused]] const char* texts0[] = {nullptr
#include "engine/transport/connection_messages.def"
};
#undef VXR_MSG
#undef VXR_MSG_SET

#define VXR_MSG_SET(s) }; constexpr int numbers##s[] = {0,
#define VXR_MSG(number, text) number,
constexpr int numbers0[] = {0
#include "engine/transport/connection_messages.def"
};
#undef VXR_MSG
#undef VXR_MSG_SET

// Entry n of each set must be message n.
template <unsigned N>
constexpr bool numberedInOrder(const int (&numbers)[N]) {
    for (unsigned i = 0; i < N; ++i)
        if (numbers[i] != int(i)) return false;
    return true;
}

template <unsigned N>
constexpr int countOf(const int (&)[N]) {
    // The placeholder at index 0 is not a message: an array of 28 entries holds 27 messages.
    return int(N) - 1;
}

static_assert(numberedInOrder(numbers1) && numberedInOrder(numbers2) && numberedInOrder(numbers3) &&
                  numberedInOrder(numbers4) && numberedInOrder(numbers5) && numberedInOrder(numbers6) &&
                  numberedInOrder(numbers7) && numberedInOrder(numbers8),
              "connection messages must be numbered 1, 2, 3, ... in each set");
static_assert(countOf(numbers1) == 27 && countOf(numbers2) == 42 && countOf(numbers3) == 6 &&
                  countOf(numbers4) == 1 && countOf(numbers5) == 9 && countOf(numbers6) == 25 &&
                  countOf(numbers7) == 20 && countOf(numbers8) == 5,
              "connection message counts");
// A message listed ahead of the first set would land in this array and make it longer than 1.
static_assert(sizeof numbers0 / sizeof numbers0[0] == 1, "no message before the first set");

}  // namespace

const char** dccMessageSet[kConnectionMessageSets + 1] = {
    nullptr, texts1, texts2, texts3, texts4, texts5, texts6, texts7, texts8,
};
const int dccMessageCounts[kConnectionMessageSets + 1] = {
    kConnectionMessageSets, countOf(numbers1), countOf(numbers2), countOf(numbers3), countOf(numbers4),
    countOf(numbers5),      countOf(numbers6), countOf(numbers7), countOf(numbers8),
};
