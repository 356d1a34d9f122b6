// What an rnz page image shows, as an 8-bit gray picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/rnz_format.h"
#include "view/display_model.h"

namespace velmorn::view {

// The kind of a page image, when its size and its two words match one;
// null for anything else.
const rnz::kind* kind_of(const std::vector<std::uint8_t>& bytes);

struct gray_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 0 black, 255 white
};

// What the display shows, one plane's size before scaling, through the
// display model: a mono file's set bits black; a gray file's pixel set in
// n of 8 planes 1 - n/8 of white in linear light (to the power of the
// response), encoded as sRGB.
gray_picture render_display(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale,
                            double response = default_response);

// The file's own bits, the whole picture before scaling: set black, clear white.
gray_picture render_planes(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale);

}  // namespace velmorn::view
