// The set-up the fuzz targets over a session rig share: the input kept for
// the failure report, the check of every reply's length word, later
// launches and attaches that fail at once, and the end of an input (the
// program gone, no command left pending).
#ifndef ENGINE_SESSION_TESTS_FUZZ_RIG_H
#define ENGINE_SESSION_TESTS_FUZZ_RIG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/session/tests/session_rig.h"

namespace session_tests {

class FuzzRig {
public:
    // The program is started (attached when asked) unless start is false.
    FuzzRig(const char* target, const std::uint8_t* data, std::size_t size, bool start, bool attached = false)
        : wire(rig) {
        target_ = target;
        data_ = data;
        size_ = size;
        if (start) rig.start(attached);
        rig.system.onCall = [](DSL_Load_Event_Handler& handler) { handler.load_failed(CUL_Message()); };
    }

    // The engine's own signal handlers keep libFuzzer from saving the input:
    // it goes to the error stream in hexadecimal first.
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "%s: %s; input:", target_, what);
        for (std::size_t i = 0; i < size_; ++i) std::fprintf(stderr, " %02x", data_[i]);
        std::fprintf(stderr, "\n");
        __builtin_trap();
    }

    // Every reply's length word is its length.
    static void check(const std::vector<std::string>& frames) {
        for (const std::string& f : frames) {
            if (f.size() < 24) continue;
            const std::uint32_t code = harness::word(harness::Bytes(f.begin(), f.begin() + 4), 0);
            if (code == 0) continue;  // a change packet, or the answer to code 0
            // The version reply has its length in its second word.
            const std::size_t at = code == 66 ? 4 : 20;
            const std::uint32_t length = harness::word(harness::Bytes(f.begin() + at, f.begin() + at + 4), 0);
            if (length != f.size()) fail("a reply's length word is not its length");
        }
    }

    void send(unsigned code, const std::string& body) { check(wire.send(code, body)); }
    void sendFrame(DPLX_Command_String& frame) { check(wire.sendFrame(frame)); }
    void dispatch() { check(wire.dispatch()); }

    // The program ends; once its replies are out no command may stay pending.
    void finish() {
        if (!rig.debuggee.gone) rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
        dispatch();
        if (wire.pending() != 0) fail("a command stays pending after the program ended");
    }

private:
    // Takes what the rig's end still queued, after the rig is gone.
    struct Drain {
        ~Drain() { harness::takeFrames(); }
    };
    Drain drain_;

public:
    Rig rig;
    Wire wire;

private:
    static inline const char* target_ = "";
    static inline const std::uint8_t* data_ = nullptr;
    static inline std::size_t size_ = 0;
};

}  // namespace session_tests

#endif
