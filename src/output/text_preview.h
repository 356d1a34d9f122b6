// The conversion pass: every window pixel gets its level, a preview
// character (79 columns at most) and its bits in the page buffer.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

inline constexpr std::int16_t preview_width = 79;

// Lightest to darkest; levels of 0 and below show a space.
char preview_character(tone_level level);

// Gives every pixel of the weighed window its level, prints one preview
// line per row and plots the levels.
void convert_window(conversion_state& state, text_sink& console);

}  // namespace velmorn
