// Random request frames into the command processor, with the engine's
// neighbours as test doubles. Input: one byte choosing the protocol level,
// then frames of a 16-bit big-endian length and that many request bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../protocol_harness.h"
#include "engine/language/tests/usl_doubles.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/processor.h"

namespace {

const unsigned kLevels[] = {kProtocolLevelUnset, 305, 307, 308, 309};

}  // namespace

// The register group table reads the PowerPC model itself.
HSL_Processor& HSL_Processor::instance(unsigned size) { return IHSL_Processor::instance(size); }
HSL_Disassembler& HSL_Disassembler::instance() { return IHSL_Disassembler::instance(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Every launch and attach fails at once, as the system would answer a
    // program or process it cannot find: no launcher outlives its session.
    usl_double::test_system().onCall = [](DSL_Load_Event_Handler& handler) { handler.load_failed(CUL_Message()); };
    doubles::maxLevel = 308 + (data[0] >> 7);
    {
        harness::Engine engine(kLevels[(data[0] & 0x7F) % 5]);
        engine.processor.setAsyncChangeMask(data[0] & 0x40 ? 0x4000u : 0u);
        std::size_t at = 1;
        while (at + 2 <= size) {
            std::size_t n = (std::size_t(data[at]) << 8) | data[at + 1];
            at += 2;
            if (n > size - at) n = size - at;
            // The terminate-engine reply ends the process's sender for good;
            // a malformed terminate request is dropped and goes in.
            static const std::uint8_t kTerminate[] = {0, 0, 0, 42, 0, 0, 0, 8};
            const bool terminates = n == sizeof kTerminate && std::memcmp(data + at, kTerminate, n) == 0;
            DPLX_Part part{"P"};
            engine.processor.addPartChange(&part);
            if (!terminates) engine.send(harness::Bytes(data + at, data + at + n));
            at += n;
        }
        engine.processor.sendReply(0);
        harness::takeFrames();
    }
    // Every command object is gone: background reading is free again.
    if (doubles::readerBlocks != 0) __builtin_trap();
    return 0;
}
