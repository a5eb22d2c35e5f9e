// The compiled-in default texts of the connection catalog "dcc": eight sets
// of numbered messages, used whenever the catalog file lacks a text.
#ifndef ENGINE_TRANSPORT_CONNECTION_MESSAGES_H
#define ENGINE_TRANSPORT_CONNECTION_MESSAGES_H

// Number of sets.
constexpr int kConnectionMessageSets = 8;

// dccMessageSet[s][n]: the text of set s, number n; index 0 of each level is
// unused (no set 0, message 0 is the empty text).
extern const char** dccMessageSet[kConnectionMessageSets + 1];
// {number of sets, messages in set 1, ..., messages in set 8}.
extern const int dccMessageCounts[kConnectionMessageSets + 1];

#endif
