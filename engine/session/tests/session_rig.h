// A session over the scripted operating system whose program is a scripted
// process, for the session and request tests and the session fuzz target;
// and requests sent through its command processor, with the frames queued.
#ifndef ENGINE_SESSION_TESTS_SESSION_RIG_H
#define ENGINE_SESSION_TESTS_SESSION_RIG_H

#include <memory>
#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "foundation/event.h"

namespace session_tests {

inline std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
inline std::string be32(unsigned v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The execute request body: unit, kind, a skipped byte, the context, steps.
inline std::string executeBody(unsigned unit, unsigned kind, unsigned steps = 1) {
    return be32(unit) + std::string{char(kind), char(0x5A)} + be16(0) + be16(1) + be32(0) + be32(0) + be32(steps);
}

// A request of that code and body, its header in front.
inline std::unique_ptr<DPLX_Command_String> request(unsigned code, const std::string& body) {
    const std::string b = be32(code) + be32(unsigned(8 + body.size())) + body;
    return std::make_unique<DPLX_Command_String>(DPLX_Command_StringRO::REQUEST, unsigned(b.size()),
                                                 reinterpret_cast<const unsigned char*>(b.data()));
}

struct Rig {
    Rig() : system(usl_double::test_system()) {
        system.reset();
        session.setReplyDispatcher(&dispatcher);
    }
    ~Rig() {
        if (!debuggee.gone) debuggee.removed(DSL_Process_Event_Handler::kEnded);
        system.reset();
    }
    // The program started (or attached to) with one thread, stopped, with
    // nothing left to send and nothing recorded.
    void start(bool attached = false) {
        debuggee.add_thread(1).setName("4242");
        session.setState(0);
        if (attached)
            session.createLauncher(EncodedString("4242", EncodedString::kUTF8), EncodedString(), EncodedString(),
                                   true);
        else
            session.prepareProgram(EncodedString("/bin/sh", EncodedString::kUTF8), EncodedString(), 0,
                                   EncodedString(), 0);
        if (system.lastHandler == nullptr) return;
        system.takeHandler().process_loaded(debuggee);
        if (session.process() == nullptr) return;
        debuggee.stopped();
        session.commandProcessor().resetChangePackets();
        debuggee.calls.clear();
        for (CUL_Event* e : dispatcher.take()) delete e;
    }
    DPLX_Thread_Manager& manager() { return session.process()->threadManager(); }

    usl_double::System& system;
    RecordingDispatcher dispatcher;
    DPLX_Session session{true};
    usl_double::Process debuggee{"/bin/sh", 4242};
};

struct Wire {
    explicit Wire(Rig& r) : rig(r) { harness::takeFrames(); }
    std::vector<std::string> send(unsigned code, const std::string& body = "") {
        std::unique_ptr<DPLX_Command_String> r = request(code, body);
        return sendFrame(*r);
    }
    std::vector<std::string> sendFrame(DPLX_Command_String& frame) {
        rig.session.commandProcessor().processCommand(frame);
        return frames();
    }
    // Runs the reply events the session posted, then takes the frames.
    std::vector<std::string> dispatch() {
        for (CUL_Event* e : rig.dispatcher.take()) {
            e->handle_it();
            delete e;
        }
        return frames();
    }
    static std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const harness::Bytes& f : harness::takeFrames()) out.emplace_back(f.begin(), f.end());
        return out;
    }
    // The code of the pending command, 0 when none.
    int pending() {
        const DPLX_Command* command = rig.session.commandProcessor().pendingCommand();
        return command != nullptr ? command->code : 0;
    }
    Rig& rig;
};

}  // namespace session_tests

#endif
