// The disassembly view of a large part: every line's text, from the view's
// construction over the part's code ranges, through the symbol reader and
// processor plug-ins over a toy process holding the program's bytes; the
// work benchmarks/compare-disassembly-view.sh times against objdump -d on
// the same range. The program is the file named by VXR_VIEW_BENCH_IMAGE,
// else the build's; the range from its lowest to past its highest line is
// written to standard error as "range <start> <stop> <lines>" (addresses of
// the file, not of the process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/views/dplx_disassembly.h"
#include "engine/views/tests/views_rig.h"
#include "ppc/hsl_processor.h"
#include "ppc/processor.h"

HSL_Disassembler& HSL_Disassembler::instance() { return IHSL_Disassembler::instance(); }
HSL_Processor& HSL_Processor::instance(unsigned size) { return IHSL_Processor::instance(size); }

namespace {
using namespace views_rig;

std::string imagePath() {
    if (const char* path = std::getenv("VXR_VIEW_BENCH_IMAGE")) return path;
    return VXR_VIEW_BENCH_DEFAULT_IMAGE;
}

void BM_DisassemblyViewOfLargestPart(benchmark::State& state) {
    Rig rig;
    rig.load(imagePath());
    if (rig.process->partManager().modules().count() == 0) {
        state.SkipWithError("the reader cannot read the program");
        return;
    }
    // The part with the most lines.
    DPLX_Part* largest = nullptr;
    unsigned most = 0;
    for (DPLX_Part* p : rig.process->partManager().modules()[0]->parts()) {
        const unsigned lines = p->disassembly().lineCount();
        if (lines > most && !p->disassembly().isMessageView()) {
            most = lines;
            largest = p;
        }
    }
    if (largest == nullptr) {
        state.SkipWithError("no part with code");
        return;
    }
    // The lowest and highest address of its lines: its code ranges need
    // not come in address order.
    unsigned long long low = ~0ull, high = 0;
    for (unsigned line = 1; line <= most; ++line) {
        std::unique_ptr<DSL_Absolute_Location> at(largest->disassembly().locationOfLine(line));
        if (!at) continue;
        low = std::min(low, at->address().value());
        high = std::max(high, at->address().value() + 4);
    }
    if (high == 0) {
        state.SkipWithError("no address for the part's lines");
        return;
    }
    std::fprintf(stderr, "range 0x%llx 0x%llx %u\n", low - kBias, high - kBias, most);
    unsigned long long characters = 0;
    for (auto _ : state) {
        DPLX_Disassembly view(largest);
        for (unsigned line = 1; line <= view.lineCount(); ++line) {
            std::unique_ptr<EncodedString> text(view.lineText(line, 1));
            if (text) characters += text->length();
        }
    }
    benchmark::DoNotOptimize(characters);
    state.counters["lines"] = most;
    state.SetItemsProcessed(static_cast<std::int64_t>(most) * static_cast<std::int64_t>(state.iterations()));
}
// One run, as objdump is timed once.
BENCHMARK(BM_DisassemblyViewOfLargestPart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
