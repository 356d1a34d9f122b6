// The whole in-memory conversion of one window, header to page image.
#include <benchmark/benchmark.h>

#include <memory>

#include "bmp_builder.h"
#include "driver/run_steps.h"
#include "memory_ports.h"

namespace {

using namespace velmorn;

// Counts console bytes without storing them, so no allocation is timed.
class counting_sink final : public text_sink {
public:
    void write_text(const char*, std::size_t length) override { bytes += length; }
    std::size_t bytes = 0;
};

// Adds up the page image's length and keeps none of its bytes, so no copy is charged to the
// conversion.
class discarding_page_sink final : public page_sink {
public:
    void write_page_image(const std::uint8_t* data, std::size_t length) override {
        // Makes the pointer count as used, so the optimiser cannot drop the work that produced the
        // image.
        benchmark::DoNotOptimize(data);
        bytes += length;
    }
    std::size_t bytes = 0;
};

std::vector<std::uint8_t> window_picture(std::int16_t bits, std::int32_t width) {
    testing::picture image = testing::flat_picture(width, 64, bits, 0);
    // Varies the pixels so that neighbours differ. With 8 bits the values are palette indices that
    // start again at 0 after 255; otherwise pixel 1 is 0x010305 and pixel 256 wraps within 24 bits
    // to 0x030500.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = bits == 8 ? static_cast<std::uint32_t>(i % 256) : static_cast<std::uint32_t>(i * 0x010305u) & 0xffffff;
    if (bits == 8) image.palette = testing::gray_palette(8);
    return testing::encode_bmp(image);
}

// Encodes the file and allocates the state before the loop, so neither is timed. The source and
// both sinks are rebuilt in each iteration, which keeps pages.bytes to a single run.
void convert(benchmark::State& bench, std::int16_t bits, std::int32_t width) {
    const auto file = window_picture(bits, width);
    auto state = std::make_unique<conversion_state>();  // cleared by each run
    for (auto _ : bench) {
        memory_source source(file);
        counting_sink console;
        discarding_page_sink pages;
        run_steps(*state, source, console, &pages);
        benchmark::DoNotOptimize(pages.bytes);
    }
}

void full_24_bit_window(benchmark::State& bench) { convert(bench, 24, 102); }
// 104 pixels of 32 bits fill 416 bytes.
void full_32_bit_window(benchmark::State& bench) { convert(bench, 32, 104); }
void full_8_bit_window(benchmark::State& bench) { convert(bench, 8, 102); }

BENCHMARK(full_24_bit_window)->Unit(benchmark::kMicrosecond);
BENCHMARK(full_32_bit_window)->Unit(benchmark::kMicrosecond);
BENCHMARK(full_8_bit_window)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
