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
#include <cstring>

#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/register_rig.h"
#include "engine/session/tests/fuzz_rig.h"

namespace {

const unsigned kLevels[] = {kProtocolLevelUnset, 305, 307, 308, 309};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LevelGuard level(kLevels[(data[0] & 7) % 5]);
    bool ended = false;
    {
        session_tests::FuzzRig fuzz("session_request_fuzzer", data, size, true, (data[0] & 0x40) != 0);
        session_tests::Rig& rig = fuzz.rig;
        if (rig.session.process() == nullptr) fuzz.fail("no process");
        rig.session.commandProcessor().setAsyncChangeMask((data[0] & 0x20) != 0 ? 0x4000u : 0u);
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
                fuzz.sendFrame(frame);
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
            fuzz.dispatch();
        }
        fuzz.finish();
    }
    return 0;
}
