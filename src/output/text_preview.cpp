#include "output/text_preview.h"

#include <algorithm>

#include "output/plane_plotting.h"
#include "tone/tone_mapping.h"

namespace velmorn {

char preview_character(tone_level level) {
    static constexpr char preview_ramp[] = " .:+*%@#";
    if (level <= 0) return ' ';
    return preview_ramp[std::min<tone_level>(level, 7)];
}

void print_preview_row(conversion_state& state, std::int16_t y, text_sink& console) {
    char line[preview_width + 1];
    std::size_t length = 0;
    const std::int16_t columns = window_columns(state);
    for (std::int16_t x = 0; x < columns; ++x) {
        const tone_level level = tone_level_of(state, x, y);
        if (x < preview_width) line[length++] = preview_character(level);
        plot_level(state, x, y, level);
    }
    line[length++] = '\n';
    console.write_text(line, length);
}

void convert_window(conversion_state& state, text_sink& console) {
    const auto rows = static_cast<std::int16_t>(std::clamp(state.window_rows, 0, max_window_rows));
    for (std::int16_t y = 0; y < rows; ++y) print_preview_row(state, y, console);
}

}  // namespace velmorn
