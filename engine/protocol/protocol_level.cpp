/*
 * Defines the process-wide protocol level, unset until a version is agreed.
 */
#include "engine/protocol/protocol_level.h"

unsigned protocolLevel = kProtocolLevelUnset;
