// The rnz page image: width and height as 16-bit little-endian words, then
// height / 8 pages of width bytes, bit 0 of each byte the top row.
#pragma once

#include <array>

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

inline constexpr std::size_t mono_file_bytes = 4 + 102 * 64 / 8;
inline constexpr std::size_t gray_file_bytes = 4 + 306 * 192 / 8;

using page_image = std::array<std::uint8_t, gray_file_bytes>;

// Lays the page image out in `image` and returns its length.
std::size_t build_page_image(const conversion_state& state, page_image& image);

// Builds the page image and hands it to `output` in one write.
void write_page_file(const conversion_state& state, page_sink& output);

}  // namespace velmorn
