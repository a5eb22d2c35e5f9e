// The compiled-in default texts of the engine catalog "dmg": one set of 346
// numbered messages, used whenever the catalog file lacks a text.
#ifndef FOUNDATION_ENGINE_MESSAGES_H
#define FOUNDATION_ENGINE_MESSAGES_H

// Number of messages in set 1.
constexpr int kEngineMessageCount = 346;

// culmsgMessageSet[s][n]: the text of set s, number n; index 0 of each level
// is unused (no set 0, message 0 is the empty text).
extern const char** culmsgMessageSet[2];
// {number of sets, messages in set 1}.
extern const int culmsgMessageCounts[2];

#endif
