// Random request frames into the command processor of a real session whose
// program is a scripted process, with the debuggee's events between them.
// Input: one byte (bits 0-2 the protocol level, bit 5 the log packet under
// the change mask, bit 6 an attached program), then frames: an event byte
// (bit 0 the debuggee stops, bit 1 a thread starts, bit 2 the newest thread
// ends, bit 3 the program ends), a 16-bit big-endian length and that many
// request bytes. Every reply's length word must be its length, and once the
// program has ended no command may stay pending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/register_rig.h"
#include "engine/session/tests/session_rig.h"

namespace {

const unsigned kLevels[] = {kProtocolLevelUnset, 305, 307, 308, 309};

const std::uint8_t* input = nullptr;
std::size_t inputSize = 0;

// The engine's own signal handlers keep libFuzzer from saving the input: it
// goes to the error stream in hexadecimal first.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "session_request_fuzzer: %s; input:", what);
    for (std::size_t i = 0; i < inputSize; ++i) std::fprintf(stderr, " %02x", input[i]);
    std::fprintf(stderr, "\n");
    __builtin_trap();
}

void checkReplies(const std::vector<std::string>& frames) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    input = data;
    inputSize = size;
    LevelGuard level(kLevels[(data[0] & 7) % 5]);
    bool ended = false;
    {
        session_tests::Rig rig;
        rig.start((data[0] & 0x40) != 0);
        if (rig.session.process() == nullptr) fail("no process");
        // Later launches and attaches fail at once, as the system answers a
        // program or process it cannot find.
        rig.system.onCall = [](DSL_Load_Event_Handler& handler) { handler.load_failed(CUL_Message()); };
        rig.session.commandProcessor().setAsyncChangeMask((data[0] & 0x20) != 0 ? 0x4000u : 0u);
        session_tests::Wire wire(rig);
        int nextThread = 2;
        std::size_t at = 1;
        while (at + 3 <= size) {
            const std::uint8_t event = data[at];
            std::size_t n = (std::size_t(data[at + 1]) << 8) | data[at + 2];
            at += 3;
            if (n > size - at) n = size - at;
            // The terminate-engine reply ends the process's sender for good.
            static const std::uint8_t kTerminate[] = {0, 0, 0, 42, 0, 0, 0, 8};
            const bool terminates = n == sizeof kTerminate && std::memcmp(data + at, kTerminate, n) == 0;
            if (!terminates) {
                DPLX_Command_String frame(DPLX_Command_StringRO::REQUEST, unsigned(n), n == 0 ? nullptr : data + at);
                checkReplies(wire.sendFrame(frame));
            }
            at += n;
            if (!ended && !rig.debuggee.gone) {
                if ((event & 2) != 0) rig.debuggee.add_thread(nextThread++).setName(std::to_string(4240 + nextThread));
                List<DSL_Thread*>& threads = rig.debuggee.threads();
                if ((event & 4) != 0 && threads.count() > 1) {
                    auto* thread = static_cast<usl_double::Thread*>(threads[threads.count() - 1]);
                    thread->stateNumber = 4;
                    thread->removed(DSL_Thread_Event_Handler::kEnded);
                    threads.remove(threads.count() - 1);
                    delete thread;
                }
                if ((event & 1) != 0) rig.debuggee.stopped();
                if ((event & 8) != 0) {
                    rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
                    ended = true;
                }
            }
            checkReplies(wire.dispatch());
        }
        if (!rig.debuggee.gone) rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
        checkReplies(wire.dispatch());
        if (wire.pending() != 0) fail("a command stays pending after the program ended");
    }
    harness::takeFrames();
    return 0;
}
