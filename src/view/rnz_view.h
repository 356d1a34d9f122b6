// What an rnz page image shows, as an 8-bit gray picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/rnz_format.h"
#include "view/display_model.h"

namespace velmorn::view {

// The kind of a page image, when its size and its two words match one;
// null for anything else.
const rnz::kind* kind_of(const std::vector<std::uint8_t>& bytes);

// Why a file is not a page image, naming what it holds, for the line
// "PATH: WORDS": "not an rnz page image: HELD; a page image is 820 bytes
// for 102x64 or 7348 bytes for 306x192", HELD its size (or "more than 7348
// bytes" when the size is not known) and, when it has them, the width and
// height its first two words give. `bytes` is what was read of the file,
// from its start.
std::string not_a_page_image(const std::vector<std::uint8_t>& bytes, std::uint64_t size, bool size_known);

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

// Plane k of the file alone, one plane's size before scaling: set black,
// clear white. A mono file's only plane is 0.
gray_picture render_plane(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::size_t k,
                          std::uint32_t scale);

}  // namespace velmorn::view
