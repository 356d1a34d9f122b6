// What an rnz page image shows, as an 8-bit gray picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "state/rnz_format.h"
#include "view/display_model.h"

namespace velmorn::view {

// The kind of a page image, when its size and its two words match one;
// null for anything else.
const rnz::kind* kind_of(std::span<const std::uint8_t> bytes);

// Why a file is not a page image, naming what it holds, for the line
// "PATH: WORDS": "not an rnz page image: HELD; a page image is 820 bytes
// for 102x64 or 7348 bytes for 306x192", HELD its size (or "more than 7348
// bytes" when the size is not known) and, when it has them, the width and
// height its first two words give. `bytes` is what was read of the file,
// from its start. A file that begins with "BM" is a BMP picture, and the
// words say so instead: "is a BMP picture, not an rnz page image; convert
// it to one with velmorn". The words are written into `room`, which holds
// them whatever the file.
using refusal_room = std::array<char, 192>;
std::string_view not_a_page_image(std::span<const std::uint8_t> bytes, std::uint64_t size, bool size_known,
                                  refusal_room& room);

struct gray_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 0 black, 255 white
};

// The width and height of a drawing, known before it is drawn.
struct picture_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixels() const { return static_cast<std::size_t>(width) * height; }
};

// What render_display and render_plane draw: one plane's size, scaled.
picture_size display_size(std::uint32_t scale);
// What render_planes draws: the whole picture of `kind`, scaled.
picture_size planes_size(const rnz::kind& kind, std::uint32_t scale);

// What the display shows, one plane's size before scaling, through the
// display model: a mono file's set bits black; a gray file's pixel set in
// n of 8 planes 1 - n/8 of white in linear light (to the power of the
// response), encoded as sRGB.
gray_picture render_display(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale,
                            double response = default_response);

// The file's own bits, the whole picture before scaling: set black, clear white.
gray_picture render_planes(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale);

// Plane k of the file alone, one plane's size before scaling: set black,
// clear white. A mono file's only plane is 0.
gray_picture render_plane(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::size_t k,
                          std::uint32_t scale);

// render_display and render_planes into pixels the caller holds, rows top
// first, of exactly display_size(scale).pixels() and planes_size(kind,
// scale).pixels().
void draw_display(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale, double response,
                  std::span<std::uint8_t> pixels);
void draw_planes(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale,
                 std::span<std::uint8_t> pixels);

}  // namespace velmorn::view
