// Requests per second through the command processor: decode, construct,
// reply and frame, for the version request and for a reply that carries
// change packets.
#include <benchmark/benchmark.h>

#include "engine/protocol/tests/protocol_harness.h"

namespace {

void BM_VersionRequest(benchmark::State& state) {
    harness::Engine engine;
    const harness::Bytes bytes = harness::words({66, 12, 310});
    for (auto _ : state) {
        std::unique_ptr<DPLX_Command_String> request = harness::request(bytes);
        engine.processor.processCommand(*request);
        benchmark::DoNotOptimize(harness::takeFrames());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionRequest);

// A reply followed by state.range(0) breakpoint and part items.
void BM_ReplyWithChangePackets(benchmark::State& state) {
    harness::Engine engine(308);
    const harness::Bytes bytes = harness::words({59, 8});
    DPLX_Breakpoint bp{std::string(40, 'b')};
    DPLX_Part part{std::string(60, 'p')};
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            engine.processor.addBreakpointChange(&bp);
            engine.processor.addPartChange(&part);
        }
        std::unique_ptr<DPLX_Command_String> request = harness::request(bytes);
        engine.processor.processCommand(*request);
        benchmark::DoNotOptimize(harness::takeFrames());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplyWithChangePackets)->Arg(1)->Arg(16)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
