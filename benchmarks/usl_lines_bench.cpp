// The language services' address-to-line look-up (a module's lines_at) for
// every row address of a large program with debug information, through the
// symbol reader plug-in: the work benchmarks/compare-line-lookup.sh times
// against addr2line on the same address list. The program is the file named
// by VXR_LINES_BENCH_IMAGE, else the build's; its address list is beside it
// (<program>.addresses).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_process_double.h"
#include "engine/language/usl_module.h"

namespace {

std::string imagePath() {
    if (const char* path = std::getenv("VXR_LINES_BENCH_IMAGE")) return path;
    return VXR_LINES_BENCH_DEFAULT_IMAGE;
}

std::vector<unsigned long long> addresses(const std::string& image) {
    std::vector<unsigned long long> out;
    std::ifstream in(image + ".addresses");
    for (std::string text; in >> text;) out.push_back(std::stoull(text, nullptr, 16));
    return out;
}

// A module made for the program and every address looked up.
void linesAtEveryRow(benchmark::State& state) {
    const std::string image = imagePath();
    const std::vector<unsigned long long> list = addresses(image);
    if (list.empty()) {
        state.SkipWithError("no address list");
        return;
    }
    for (auto _ : state) {
        line_fixture::Module module(image);
        if (!module.valid()) {
            state.SkipWithError("the reader cannot read the program");
            return;
        }
        USL_Process_Double process;
        USL_Module usl(module.module(), module.reader(), process);
        unsigned long found = 0;
        for (unsigned long long address : list) {
            List<LCC_Expanded_Source_Location*> positions;
            usl.lines_at(positions, module.at(address));
            found += positions.count();
            for (LCC_Expanded_Source_Location* p : positions) delete p;
        }
        benchmark::DoNotOptimize(found);
        state.counters["positions"] = static_cast<double>(found);
    }
    state.counters["addresses"] = static_cast<double>(list.size());
}

}  // namespace

// The first look-up of a process reads the program's debug information, as
// addr2line does on every run; later ones find the reader's module cached.
BENCHMARK(linesAtEveryRow)->Name("BM_LinesAtFirstUse")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(linesAtEveryRow)->Name("BM_LinesAtCached")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
