// The gray range of the window and the tone level of each pixel.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Columns converted per window row: biWidth up to 102, none when it is 0 or below.
std::int16_t window_columns(const conversion_state& state);

// Sets state.range and prints the range line.
void scan_gray_range(conversion_state& state, text_sink& console);

tone_level tone_level_of(const conversion_state& state, std::int16_t x, std::int16_t y);

}  // namespace velmorn
