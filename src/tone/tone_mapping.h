// The gray range of the window and the tone level of a gray.
#pragma once

#include <array>

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Weighs every converted pixel of the window once into
// state.window_grays, which the conversion pass reads after it, sets
// state.range from those grays and prints the range line.
void scan_gray_range(conversion_state& state, text_sink& console);

// The level of a pixel whose fetch result is `gray`, 7 the darkest. It
// depends on the gray's low byte alone, since every fetch result is either
// a luminance repeated three times or an index below 256.
tone_level tone_level_of(const conversion_state& state, gray_value gray);

// The tone level of each low byte of a fetch result, clamped to 0..7 since
// every level below 1 is clear: the whole tone mapping of one window,
// looked up by the grays of state.window_grays.
using level_table = std::array<std::uint8_t, 256>;
level_table levels_of_window(const conversion_state& state);

}  // namespace velmorn
