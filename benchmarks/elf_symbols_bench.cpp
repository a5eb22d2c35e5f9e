// The ELF reader's symbol tables on an image with tens of thousands of
// globals: making the export symbols, filling the global symbol cache, and
// a look-up of every global by name; and all three from a fresh reader, the
// work that benchmarks/compare-elf-symbols.sh times against readelf -s.
// The image is the file named by VXR_ELF_BENCH_IMAGE, else the build's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/linux_module.h"

namespace {

std::string imagePath() {
    if (const char* path = std::getenv("VXR_ELF_BENCH_IMAGE")) return path;
    return VXR_ELF_BENCH_DEFAULT_IMAGE;
}

// A module and a fresh reader of the image.
class Image {
public:
    Image() : module_(new LINUX_Module(CUL_File_Name(EncodedString(imagePath().c_str(), EncodedString::kUTF8)), -1)) {
        module_->clone();
        reader_ = new (*module_) Test_ELF_Reader(*module_, 0);
    }
    ~Image() {
        delete reader_;
        module_->destroy();
    }
    Test_ELF_Reader& reader() { return *reader_; }

private:
    LINUX_Module* module_;
    Test_ELF_Reader* reader_;
};

std::vector<std::string> globalNames(Test_ELF_Reader& reader) {
    std::vector<std::string> names;
    CUL_Section_Hold lock(reader.getModuleMutex());
    reader.createGlobalSymbolCache();
    for (auto c = reader.globalSymbolCache().cursor(); c.isValid(); c.setToNext()) names.push_back(c.element().name());
    return names;
}

unsigned long lookUpAll(Test_ELF_Reader& reader, const std::vector<std::string>& names) {
    unsigned long found = 0;
    CUL_Section_Hold lock(reader.getModuleMutex());
    for (const std::string& n : names) {
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset, size;
        reader.__lookup_global_symbol(ByteString(n.data(), static_cast<unsigned>(n.size())), section, offset, size);
        if (section != nullptr) ++found;
    }
    return found;
}

void BM_ExportSymbols(benchmark::State& state) {
    unsigned long exports = 0;
    for (auto _ : state) {
        Image image;
        exports = image.reader().export_symbols().count();
        benchmark::DoNotOptimize(exports);
    }
    state.counters["exports"] = static_cast<double>(exports);
}
BENCHMARK(BM_ExportSymbols)->Unit(benchmark::kMillisecond);

void BM_GlobalSymbolCache(benchmark::State& state) {
    unsigned long globals = 0;
    for (auto _ : state) {
        Image image;
        CUL_Section_Hold lock(image.reader().getModuleMutex());
        image.reader().createGlobalSymbolCache();
        globals = image.reader().globalSymbolCache().count();
    }
    state.counters["globals"] = static_cast<double>(globals);
}
BENCHMARK(BM_GlobalSymbolCache)->Unit(benchmark::kMillisecond);

void BM_LookUpEveryGlobal(benchmark::State& state) {
    Image image;
    const std::vector<std::string> names = globalNames(image.reader());
    unsigned long found = 0;
    for (auto _ : state) found = lookUpAll(image.reader(), names);
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_LookUpEveryGlobal)->Unit(benchmark::kMillisecond);

void BM_WholeImage(benchmark::State& state) {
    for (auto _ : state) {
        Image image;
        benchmark::DoNotOptimize(image.reader().export_symbols().count());
        const std::vector<std::string> names = globalNames(image.reader());
        benchmark::DoNotOptimize(lookUpAll(image.reader(), names));
    }
}
BENCHMARK(BM_WholeImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
