#include "foundation/engine_messages.h"

namespace {

// The texts are those of engine_messages.def, which also builds the catalog.
#define VXR_MSG_SET(set)
#define VXR_MSG(number, text) text,
const char* engineMessages[] = {
    "",
#include "foundation/engine_messages.def"
};
#undef VXR_MSG

#define VXR_MSG(number, text) number,
constexpr int engineMessageNumbers[] = {
#include "foundation/engine_messages.def"
};
#undef VXR_MSG
#undef VXR_MSG_SET

// Entry n of the text array must be message n.
constexpr bool numberedInOrder() {
    for (unsigned i = 0; i < sizeof engineMessageNumbers / sizeof engineMessageNumbers[0]; ++i)
        if (engineMessageNumbers[i] != int(i) + 1) return false;
    return true;
}
static_assert(numberedInOrder(), "engine messages must be numbered 1, 2, 3, ... in order");
static_assert(sizeof engineMessageNumbers / sizeof engineMessageNumbers[0] == kEngineMessageCount,
              "engine message count");
static_assert(sizeof engineMessages / sizeof engineMessages[0] == kEngineMessageCount + 1,
              "engine message table size");

}  // namespace

const char** culmsgMessageSet[2] = {nullptr, engineMessages};
const int culmsgMessageCounts[2] = {1, kEngineMessageCount};
