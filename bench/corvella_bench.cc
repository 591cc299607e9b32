#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_tapes.h"
#include "cartridge/blank_cartridge.h"
#include "cartridge/writer.h"
#include "driver/run.h"

namespace corvella {
namespace {

std::string scratch(const std::string& name) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/corvella-bench-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        return std::string(tmpl);
    }();
    return dir + "/" + name;
}

CartridgeName blanks() {
    CartridgeName name;
    name.fill(' ');
    return name;
}

std::array<std::uint8_t, image_size> image;

void BM_FormatBlankImage(benchmark::State& state) {
    for (auto _ : state) {
        format_cartridge(image, blanks());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_size));
}
BENCHMARK(BM_FormatBlankImage);

void BM_StoreFullMemoryFile(benchmark::State& state) {
    format_cartridge(image, blanks());
    const test::Bytes data = test::pattern(49152);
    CartridgeFile file;
    file.name = {'0', '1', ':', 'C', 'o', 'd', 'e', ' ', ' ', ' '};
    file.type = 3;
    file.data = data;
    for (auto _ : state) {
        Cartridge cartridge{.image = image, .cartridge_name = blanks()};
        write_cartridge_file(cartridge, file);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_StoreFullMemoryFile);

void BM_ConvertSixteenFileTape(benchmark::State& state) {
    const std::string path = scratch("sixteen.tap");
    const test::Bytes tape = bench::sixteen_file_tape();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(tape.data(), 1, tape.size(), out);
    std::fclose(out);
    const char* argv[] = {"corvella", path.c_str(), nullptr};
    for (auto _ : state) {
        if (run(2, argv) != 0) state.SkipWithError("conversion failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tape.size()));
}
BENCHMARK(BM_ConvertSixteenFileTape);

}  // namespace
}  // namespace corvella

BENCHMARK_MAIN();
