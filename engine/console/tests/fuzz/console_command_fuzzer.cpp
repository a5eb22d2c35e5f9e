// Random typed lines into the console command over a session whose program
// is a scripted process. Input: one byte (bit 0 no program, bit 1 echo on,
// bit 2 the debuggee stops after each line), then lines separated by a zero
// byte (any bytes, malformed UTF-8 included). Every reply's length word must
// be its length, and once the program has ended no command may stay pending.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    LevelGuard level(kProtocolLevelUnset);
    session_tests::FuzzRig fuzz("console_command_fuzzer", data, size, (data[0] & 1) == 0);
    session_tests::Rig& rig = fuzz.rig;
    rig.session.commandProcessor().echoStack = (data[0] & 2) != 0 ? 1 : 0;
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
    std::size_t at = 1;
    while (at < size) {
        std::size_t end = at;
        while (end < size && data[end] != 0) ++end;
        const std::string line(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        fuzz.send(DPLX_RemoteCommandLog::kCode, session_tests::be32(0) + session_tests::be32(unsigned(line.size())) + line);
        if ((data[0] & 4) != 0 && !rig.debuggee.gone && rig.session.process() != nullptr) rig.debuggee.stopped();
        fuzz.dispatch();
    }
    fuzz.finish();
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
    return 0;
}
