// Short strings on the string pools against std::string on the heap: create,
// copy and destroy texts whose blocks (text and terminator) fill each pool
// class up to 64 bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/encoded_string.h"

namespace {

// Text lengths whose blocks are 4, 16, 24, 32, 48 and 64 bytes.
const int kLengths[] = {3, 15, 23, 31, 47, 63};

std::string textOf(int length)
{
    std::string s;
    for (int i = 0; i < length; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// A mix of all six lengths, as a parser or a reply builder makes them.
std::vector<std::string> mixedTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(textOf(kLengths[(i * 7) % 6]));
    return texts;
}

void lengths(benchmark::internal::Benchmark* b)
{
    for (int n : kLengths)
        b->Arg(n);
}

void BM_EncodedString_CreateCopyDestroy(benchmark::State& state)
{
    const std::string text = textOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        EncodedString a(text.c_str(), EncodedString::kUTF8);
        EncodedString b(a);
        benchmark::DoNotOptimize(static_cast<const char*>(a));
        benchmark::DoNotOptimize(static_cast<const char*>(b));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EncodedString_CreateCopyDestroy)->Apply(lengths);

void BM_StdString_CreateCopyDestroy(benchmark::State& state)
{
    const std::string text = textOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string a(text.c_str());
        std::string b(a);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_StdString_CreateCopyDestroy)->Apply(lengths);

// Many strings alive at once: 1024 made, copied, then all destroyed.
constexpr int kBatch = 1024;

void BM_EncodedString_Batch(benchmark::State& state)
{
    const std::vector<std::string> texts = mixedTexts(kBatch);
    std::vector<EncodedString> made, copies;
    made.reserve(kBatch);
    copies.reserve(kBatch);
    for (auto _ : state) {
        for (const std::string& t : texts)
            made.emplace_back(t.c_str(), EncodedString::kUTF8);
        for (const EncodedString& s : made)
            copies.push_back(s);
        benchmark::DoNotOptimize(copies.data());
        made.clear();
        copies.clear();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}
BENCHMARK(BM_EncodedString_Batch)->ThreadRange(1, 4);

void BM_StdString_Batch(benchmark::State& state)
{
    const std::vector<std::string> texts = mixedTexts(kBatch);
    std::vector<std::string> made, copies;
    made.reserve(kBatch);
    copies.reserve(kBatch);
    for (auto _ : state) {
        for (const std::string& t : texts)
            made.emplace_back(t.c_str());
        for (const std::string& s : made)
            copies.push_back(s);
        benchmark::DoNotOptimize(copies.data());
        made.clear();
        copies.clear();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kBatch);
}
BENCHMARK(BM_StdString_Batch)->ThreadRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
