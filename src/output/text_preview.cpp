/*
 * One level table drives both results here: it becomes a character table for the printed rows,
 * then goes to plot_level for the page buffer. Text and planes thus share each gray's level.
 * Printing a row takes only table lookups.
 */
#include "output/text_preview.h"

#include "output/plane_plotting.h"
#include "tone/tone_mapping.h"

namespace velmorn {
namespace {

// The preview character of each gray of the window.
using character_table = std::array<char, 256>;

character_table characters_of_window(const level_table& levels) {
    character_table characters{};
    for (std::size_t gray = 0; gray < levels.size(); ++gray) characters[gray] = preview_character(levels[gray]);
    return characters;
}

void print_preview_row(const conversion_state& state, const character_table& characters, std::int16_t y,
                       text_sink& console) {
    const std::uint8_t* grays = gray_row(state, static_cast<std::size_t>(y));
    // A 102-column window shows its first 79 columns; with no columns the line is a bare newline.
    const auto shown = static_cast<std::size_t>(std::min(window_columns(state), preview_width));
    char line[preview_width + 1];
    for (std::size_t x = 0; x < shown; ++x) line[x] = characters[grays[x]];
    line[shown] = '\n';
    console.write_text(line, shown + 1);
}

}  // namespace

char preview_character(tone_level level) {
    static constexpr char preview_ramp[] = " .:+*%@#";
    // The clamp keeps the index inside the eight characters: -3 gives a space, 9 gives '#'.
    return preview_ramp[std::clamp<tone_level>(level, 0, 7)];
}

void convert_window(conversion_state& state, text_sink& console) {
    const level_table levels = levels_of_window(state);
    const character_table characters = characters_of_window(levels);
    const std::int16_t rows = converted_rows(state);
    for (std::int16_t y = 0; y < rows; ++y) print_preview_row(state, characters, y, console);
    plot_level(state, levels);
}

}  // namespace velmorn
