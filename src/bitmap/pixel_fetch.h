// Decodes the pixels of the window and weighs their colours into grays.
#pragma once

#include "state/conversion_state.h"

namespace velmorn {

// 1, 2, 4 and 8 bits: pixels that index a palette.
constexpr bool is_indexed(std::int16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// BT.601 luma of a packed colour, repeated in the three low bytes: the
// three products in double precision, red plus green, then blue, truncated.
gray_value gray_of(std::uint32_t colour);

// The gray of pixel (x, y) of the row window: a gray_value, or the bare
// index of an indexed pixel in a file without a palette. Bytes outside the
// row's slot, and pixels left of it or outside the window's rows, read as 0.
std::uint32_t fetch_pixel(const conversion_state& state, std::int16_t x, std::int16_t y);

// Fetches every converted pixel once into state.window_grays.
void weigh_window(conversion_state& state);

// The fetch result whose low byte is `gray`: every result of a run is a
// luminance repeated three times, or in an indexed picture without a
// palette every one is an index below 256.
gray_value fetch_result_of(const conversion_state& state, std::uint8_t gray);

}  // namespace velmorn
