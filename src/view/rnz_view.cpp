#include "view/rnz_view.h"

namespace velmorn::view {
namespace {

constexpr std::uint32_t plane_width = 102;
constexpr std::uint32_t plane_height = 64;
constexpr std::uint32_t plane_count = 8;

std::uint32_t picture_width(rnz_kind kind) { return kind == rnz_kind::mono ? 102 : 306; }
std::uint32_t picture_height(rnz_kind kind) { return kind == rnz_kind::mono ? 64 : 192; }

// Pixel (x, y) of the file's picture: bit y mod 8 of the byte at
// 4 + (y div 8) * width + x.
bool bit_at(const std::vector<std::uint8_t>& rnz, rnz_kind kind, std::uint32_t x, std::uint32_t y) {
    const std::size_t offset = 4 + static_cast<std::size_t>(y / 8) * picture_width(kind) + x;
    return (rnz[offset] >> (y % 8)) & 1u;
}

// Planes fill the 3x3 mosaic's tile columns top to bottom, left first.
std::uint32_t planes_set_at(const std::vector<std::uint8_t>& rnz, std::uint32_t x, std::uint32_t y) {
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < plane_count; ++k)
        count += bit_at(rnz, rnz_kind::gray, x + plane_width * (k / 3), y + plane_height * (k % 3)) ? 1 : 0;
    return count;
}

template <typename ShadeOf>
gray_picture scaled(std::uint32_t width, std::uint32_t height, std::uint32_t scale, ShadeOf shade_of) {
    gray_picture picture;
    picture.width = width * scale;
    picture.height = height * scale;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = shade_of(x / scale, y / scale);
    return picture;
}

}  // namespace

std::optional<rnz_kind> kind_of(const std::vector<std::uint8_t>& rnz) {
    if (rnz.size() < 4) return std::nullopt;
    const std::uint32_t width = rnz[0] | rnz[1] << 8;
    const std::uint32_t height = rnz[2] | rnz[3] << 8;
    for (rnz_kind kind : {rnz_kind::mono, rnz_kind::gray}) {
        const std::size_t size = 4 + static_cast<std::size_t>(picture_width(kind)) * picture_height(kind) / 8;
        if (width == picture_width(kind) && height == picture_height(kind) && rnz.size() == size) return kind;
    }
    return std::nullopt;
}

gray_picture render_display(const std::vector<std::uint8_t>& rnz, rnz_kind kind, std::uint32_t scale) {
    return scaled(plane_width, plane_height, scale, [&](std::uint32_t x, std::uint32_t y) {
        if (kind == rnz_kind::mono) return static_cast<std::uint8_t>(bit_at(rnz, kind, x, y) ? 0 : 255);
        return static_cast<std::uint8_t>(255 - planes_set_at(rnz, x, y) * 255 / plane_count);
    });
}

gray_picture render_planes(const std::vector<std::uint8_t>& rnz, rnz_kind kind, std::uint32_t scale) {
    return scaled(picture_width(kind), picture_height(kind), scale, [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::uint8_t>(bit_at(rnz, kind, x, y) ? 0 : 255);
    });
}

}  // namespace velmorn::view
