// Random typed lines into the console command over a session whose program
// is a scripted process. Input: one byte (bit 0 no program, bit 1 echo on,
// bit 2 the debuggee stops after each line), then lines separated by a zero
// byte (any bytes, malformed UTF-8 included). Every reply's length word must
// be its length, and once the program has ended no command may stay pending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"

namespace {

const std::uint8_t* input = nullptr;
std::size_t inputSize = 0;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "console_command_fuzzer: %s; input:", what);
    for (std::size_t i = 0; i < inputSize; ++i) std::fprintf(stderr, " %02x", input[i]);
    std::fprintf(stderr, "\n");
    __builtin_trap();
}

void checkReplies(const std::vector<std::string>& frames) {
    for (const std::string& f : frames) {
        if (f.size() < 24) continue;
        const std::uint32_t code = harness::word(harness::Bytes(f.begin(), f.begin() + 4), 0);
        if (code == 0) continue;
        const std::uint32_t length = harness::word(harness::Bytes(f.begin() + 20, f.begin() + 24), 0);
        if (length != f.size()) fail("a reply's length word is not its length");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    input = data;
    inputSize = size;
    LevelGuard level(kProtocolLevelUnset);
    {
        session_tests::Rig rig;
        if ((data[0] & 1) == 0) rig.start();
        rig.system.onCall = [](DSL_Load_Event_Handler& handler) { handler.load_failed(CUL_Message()); };
        rig.session.commandProcessor().echoStack = (data[0] & 2) != 0 ? 1 : 0;
        DPLX_RemoteCommandLog::currentThread(rig.session, 0);
        session_tests::Wire wire(rig);
        std::size_t at = 1;
        while (at < size) {
            std::size_t end = at;
            while (end < size && data[end] != 0) ++end;
            const std::string line(reinterpret_cast<const char*>(data + at), end - at);
            at = end + 1;
            const std::string body = session_tests::be32(0) + session_tests::be32(unsigned(line.size())) + line;
            checkReplies(wire.send(DPLX_RemoteCommandLog::kCode, body));
            if ((data[0] & 4) != 0 && !rig.debuggee.gone && rig.session.process() != nullptr) rig.debuggee.stopped();
            checkReplies(wire.dispatch());
        }
        if (!rig.debuggee.gone) rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
        checkReplies(wire.dispatch());
        if (wire.pending() != 0) fail("a command stays pending after the program ended");
        DPLX_RemoteCommandLog::currentThread(rig.session, 0);
    }
    harness::takeFrames();
    return 0;
}
