// Decodes one window pixel and weighs its colour into a gray value.
#pragma once

#include "state/conversion_state.h"

namespace velmorn {

// The gray of pixel (x, y): a gray_value, or the bare index of an indexed
// pixel in a file without a palette.
std::uint32_t fetch_pixel(const conversion_state& state, std::int16_t x, std::int16_t y);

// BT.601 luma of a packed colour, repeated in the three low bytes.
gray_value gray_of(std::uint32_t colour);

// Palette entry k; an index beyond the entries held reads as 0.
std::uint32_t palette_entry(const conversion_state& state, std::uint32_t index);

}  // namespace velmorn
