// What an rnz page image shows, as an 8-bit gray picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/rnz_format.h"

namespace velmorn::view {

// The kind of a page image, when its size and its two words match one;
// null for anything else.
const rnz::kind* kind_of(const std::vector<std::uint8_t>& bytes);

struct gray_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 0 black, 255 white
};

// What the display shows, one plane's size before scaling: a mono file's
// set bits black; a gray file's pixel darker in proportion to the planes
// that set it, 255 - n * 255 / 8 for n of 8.
gray_picture render_display(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale);

// The file's own bits, the whole picture before scaling: set black, clear white.
gray_picture render_planes(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale);

}  // namespace velmorn::view
