// The command table: one definition per protocol command, by code.
#ifndef ENGINE_PROTOCOL_COMMAND_TABLE_H
#define ENGINE_PROTOCOL_COMMAND_TABLE_H

#include "engine/protocol/command_definition.h"

// Level ranges of the table.
constexpr unsigned kLevelsUpTo308[2] = {0, 308};
constexpr unsigned kLevels308AndAbove[2] = {308, 0xFFFFFFFFu};
constexpr unsigned kLevels309AndAbove[2] = {309, 0xFFFFFFFFu};

#endif
