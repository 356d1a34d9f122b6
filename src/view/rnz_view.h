// What an rnz page image shows, as an 8-bit gray picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmorn::view {

enum class rnz_kind { mono, gray };

// The kind of a page image: 820 bytes that start 102, 64 or 7,348 bytes
// that start 306, 192. Anything else is not a page image.
std::optional<rnz_kind> kind_of(const std::vector<std::uint8_t>& rnz);

struct gray_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 0 black, 255 white
};

// What the display shows, 102x64 before scaling: a mono file's set bits
// black; a gray file's pixel darker in proportion to the planes that set it,
// 255 - n * 255 / 8 for n of 8.
gray_picture render_display(const std::vector<std::uint8_t>& rnz, rnz_kind kind, std::uint32_t scale);

// The file's own bits, 306x192 or 102x64 before scaling: set black, clear white.
gray_picture render_planes(const std::vector<std::uint8_t>& rnz, rnz_kind kind, std::uint32_t scale);

}  // namespace velmorn::view
