#include "tone/tone_mapping.h"

#include <algorithm>

#include "bitmap/pixel_fetch.h"
#include "state/console_text.h"

namespace velmorn {
namespace {

constexpr gray_value white = 0x00ffffff;
// Level width of the full 0..255 range: 255 / 8 rounded down.
constexpr std::int16_t full_range_step = 31;

gray_range scan_window(const conversion_state& state) {
    std::uint8_t darkest = 0xFF, brightest = 0;
    const std::int16_t rows = converted_rows(state), columns = window_columns(state);
    // Full-width rows lie end to end: such a window is one run of grays.
    const bool full_width = columns == max_window_columns;
    const auto run_length = static_cast<std::size_t>(full_width ? rows * columns : columns);
    const std::int16_t runs = full_width && rows > 0 ? 1 : rows;
    for (std::int16_t y = 0; y < runs; ++y) {
        const std::uint8_t* grays = gray_row(state, static_cast<std::size_t>(y));
        for (std::size_t x = 0; x < run_length; ++x) {
            darkest = std::min(darkest, grays[x]);
            brightest = std::max(brightest, grays[x]);
        }
    }
    // Nothing scanned leaves min at white and max at 0, then min at 0; a
    // black window leaves max at 0. Either max becomes white.
    gray_value min_gray = rows > 0 && columns > 0 ? fetch_result_of(state, darkest) : 0;
    gray_value max_gray = rows > 0 && columns > 0 ? fetch_result_of(state, brightest) : 0;
    if (max_gray == 0) max_gray = white;
    return {min_gray, max_gray, static_cast<std::int16_t>(((max_gray - min_gray) & 0xFF) >> 3)};
}

}  // namespace

void scan_gray_range(conversion_state& state, text_sink& console) {
    weigh_window(state);
    if (state.header.biClrUsed == 2) {
        state.range = gray_range{0, white, full_range_step};
    } else {
        state.range = scan_window(state);
    }
    write_console_line(console, " Min Palet 0x", hex8{state.range.min_gray}, "  Max Palet 0x", hex8{state.range.max_gray},
                       "\n");
}

tone_level tone_level_of(const conversion_state& state, gray_value gray) {
    if (state.colour_count == 2) return gray == 0 ? 7 : 0;
    const gray_range& range = state.range;
    // A window spanning fewer than 8 steps has no step width of its own and
    // takes the absolute scale instead.
    if (range.level_step == 0) return static_cast<tone_level>(7 - static_cast<std::int32_t>((gray & 0xFF) / full_range_step));
    const std::uint32_t d = (gray - range.min_gray) & 0xFF;
    return static_cast<tone_level>(7 - static_cast<std::int32_t>(d / static_cast<std::uint32_t>(range.level_step)));
}

level_table levels_of_window(const conversion_state& state) {
    level_table levels{};
    for (std::size_t gray = 0; gray < levels.size(); ++gray) {
        const tone_level level = tone_level_of(state, fetch_result_of(state, static_cast<std::uint8_t>(gray)));
        levels[gray] = static_cast<std::uint8_t>(std::clamp<tone_level>(level, 0, 7));
    }
    return levels;
}

}  // namespace velmorn
