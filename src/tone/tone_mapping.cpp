#include "tone/tone_mapping.h"

#include <algorithm>
#include <array>

#include "bitmap/pixel_fetch.h"
#include "state/console_text.h"

namespace velmorn {
namespace {

constexpr gray_value white = 0x00ffffff;
// Level width of the full 0..255 range: 255 / 8 rounded down.
constexpr std::int16_t full_range_step = 31;

gray_range scan_window(const conversion_state& state) {
    std::uint32_t min_gray = white;
    std::uint32_t max_gray = 0;
    const std::int16_t columns = window_columns(state);
    const auto rows = static_cast<std::int16_t>(std::clamp(state.window_rows, 0, max_window_rows));
    for (std::int16_t y = 0; y < rows; ++y) {
        for (std::int16_t x = 0; x < columns; ++x) {
            const std::uint32_t v = fetch_pixel(state, x, y);
            if (v < min_gray) min_gray = v;
            if (v > max_gray) max_gray = v;
        }
    }
    // Nothing scanned leaves min above max; a black window leaves max at 0.
    if (max_gray < min_gray) min_gray = 0;
    if (max_gray == 0) max_gray = white;
    return {min_gray, max_gray, static_cast<std::int16_t>(((max_gray - min_gray) & 0xFF) >> 3)};
}

// d / step for d of 0 to 255 and step of 1 to 31, as a multiplication:
// with m = ceil(2^16 / step), (d * m) >> 16 is exact while d * step < 2^16.
constexpr std::array<std::uint32_t, 32> step_reciprocals = [] {
    std::array<std::uint32_t, 32> reciprocals{};
    for (std::uint32_t step = 1; step < reciprocals.size(); ++step) reciprocals[step] = (65536 + step - 1) / step;
    return reciprocals;
}();

}  // namespace

std::int16_t window_columns(const conversion_state& state) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(state.header.biWidth, 0, max_window_columns));
}

void scan_gray_range(conversion_state& state, text_sink& console) {
    if (state.header.biClrUsed == 2) {
        state.range = gray_range{0, white, full_range_step};
    } else {
        state.range = scan_window(state);
    }
    print_text(console, " Min Palet 0x%08lx  Max Palet 0x%08lx\n", static_cast<unsigned long>(state.range.min_gray),
               static_cast<unsigned long>(state.range.max_gray));
}

tone_level tone_level_of(const conversion_state& state, std::int16_t x, std::int16_t y) {
    const std::uint32_t v = fetch_pixel(state, x, y);
    if (state.colour_count == 2) return v == 0 ? 7 : 0;
    const gray_range& range = state.range;
    // A window spanning fewer than 8 steps has no step width of its own and
    // takes the absolute scale instead.
    if (range.level_step == 0) return static_cast<tone_level>(7 - static_cast<std::int32_t>((v & 0xFF) / full_range_step));
    const std::uint32_t d = (v - range.min_gray) & 0xFF;
    const std::uint32_t q = (d * step_reciprocals[static_cast<std::size_t>(range.level_step)]) >> 16;
    return static_cast<tone_level>(7 - static_cast<std::int32_t>(q));
}

}  // namespace velmorn
