// Sets the negotiated protocol level for one scope of a test and puts the
// previous one back at its end.
#ifndef ENGINE_PROTOCOL_TESTS_LEVEL_GUARD_H
#define ENGINE_PROTOCOL_TESTS_LEVEL_GUARD_H

#include "engine/protocol/protocol_level.h"

class LevelGuard {
public:
    explicit LevelGuard(unsigned level) : saved_(protocolLevel) { protocolLevel = level; }
    ~LevelGuard() { protocolLevel = saved_; }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;

private:
    unsigned saved_;
};

#endif
