/*
 * Makes the one engine object on first use and hands out its settings; the window capability word
 * is derived from the session's process facts and creation flag.
 */
#include "engine/session/dplx_engine.h"

#include "engine/session/dplx_session.h"
#include "engine/session/linux_engine_ppc.h"

DPLX_Engine* DPLX_Engine::instance() {
    // Initialised once even if threads race here; the engine is not destroyed at exit.
    static DPLX_Engine* engine = new LINUX_EnginePPC();
    return engine;
}

DPLX_Engine::~DPLX_Engine() { delete session; }

unsigned DPLX_Engine::maxProtocolLevel() const { return static_cast<unsigned>(maximumLevel); }

unsigned DPLX_Engine::options() const { return optionBits; }

const EncodedString& DPLX_Engine::packetLogName() const { return packetLog.text(); }

unsigned DPLX_Engine::windowOptions(DPLX_Session& s) {
    return capability(kWindowWord, s.processFacts(), s.creationFlag() != 0);
}
