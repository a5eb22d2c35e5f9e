// protocolLevel: the negotiated DPLX protocol level of the process.
#ifndef ENGINE_PROTOCOL_PROTOCOL_LEVEL_H
#define ENGINE_PROTOCOL_PROTOCOL_LEVEL_H

// 0xFFFFFFFF until the first accepted version request, then 305 up to the
// engine's maximum. Command construction compares it unsigned, every other
// test signed (the initial value counts as -1). Dispatcher thread only.
extern unsigned protocolLevel;

constexpr unsigned kProtocolLevelUnset = 0xFFFFFFFFu;
constexpr unsigned kMinimumProtocolLevel = 305;

// The level as the signed tests see it.
inline int signedProtocolLevel() { return static_cast<int>(protocolLevel); }

#endif
