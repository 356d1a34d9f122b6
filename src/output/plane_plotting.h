// Records the window's tone levels in the page buffer: one plane for a
// two-colour picture, eight cumulative planes with an alternating order
// otherwise.
#pragma once

#include "state/conversion_state.h"
#include "tone/tone_mapping.h"

namespace velmorn {

// Which planes a pixel of a level sets, bit k for plane k, when its dither
// phase is 0 (planes counted from 0 upward) or 1 (from 7 downward).
std::uint8_t planes_of(tone_level level, std::uint16_t phase);

// The dither phase of pixel (x, y) in a window `columns` wide: what the
// pixel before it in row order left behind, the parity of its x + y.
std::uint16_t dither_phase_of(std::int16_t x, std::int16_t y, std::int16_t columns);

// Sets the bits of every window pixel, its level taken from `levels` by
// its gray, and leaves dither_phase as the last pixel leaves it.
void plot_level(conversion_state& state, const level_table& levels);

}  // namespace velmorn
