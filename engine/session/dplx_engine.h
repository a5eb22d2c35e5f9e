// DPLX_Engine: the process-wide engine object, as far as the protocol core
// uses it: the highest accepted protocol level and the option word.
#ifndef ENGINE_SESSION_DPLX_ENGINE_H
#define ENGINE_SESSION_DPLX_ENGINE_H

#include "foundation/encoded_string.h"

class DPLX_Session;

class DPLX_Engine {
public:
    // Option bit: every packet is recorded in the packet log.
    static constexpr unsigned kPacketLogOption = 0x4000;

    // The engine object, made on first use; never null.
    static DPLX_Engine* instance();

    // Highest protocol level the engine accepts (308 unless -qdplxlevel).
    unsigned maxProtocolLevel() const;
    // The option word.
    unsigned options() const;
    // The packet log's file name; no log when empty.
    const EncodedString& packetLogName() const;
    // The window capability word.
    virtual unsigned windowOptions(DPLX_Session& session);

protected:
    virtual ~DPLX_Engine();
};

#endif
