#include "view/rnz_view.h"

#include <string>

namespace velmorn::view {
namespace {

std::uint32_t planes_set_at(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t x,
                            std::uint32_t y) {
    std::uint32_t count = 0;
    for (std::size_t k = 0; k < kind.planes; ++k) count += rnz::plane_pixel_is_set(bytes.data(), kind, k, x, y) ? 1 : 0;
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

const rnz::kind* kind_of(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < rnz::size_words_bytes) return nullptr;
    const rnz::size_words words = rnz::read_size_words(bytes.data());
    for (const rnz::kind* kind : {&rnz::mono, &rnz::gray})
        if (words == rnz::size_words{kind->width, kind->height} && bytes.size() == kind->file_bytes()) return kind;
    return nullptr;
}

std::string not_a_page_image(const std::vector<std::uint8_t>& bytes, std::uint64_t size, bool size_known) {
    std::string held = size_known ? std::to_string(size) + " bytes"
                                  : "more than " + std::to_string(rnz::largest_file_bytes) + " bytes";
    if (bytes.size() >= rnz::size_words_bytes) {
        const rnz::size_words words = rnz::read_size_words(bytes.data());
        held += " for " + std::to_string(words.width) + "x" + std::to_string(words.height);
    }
    const auto kind_words = [](const rnz::kind& kind) {
        return std::to_string(kind.file_bytes()) + " bytes for " + std::to_string(kind.width) + "x" +
               std::to_string(kind.height);
    };
    return "not an rnz page image: " + held + "; a page image is " + kind_words(rnz::mono) + " or " +
           kind_words(rnz::gray);
}

gray_picture render_display(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale,
                            double response) {
    const display_shades shades = display_shades_of(static_cast<std::uint32_t>(kind.planes), response);
    return scaled(rnz::plane_width, rnz::plane_height, scale,
                  [&](std::uint32_t x, std::uint32_t y) { return shades[planes_set_at(bytes, kind, x, y)]; });
}

gray_picture render_planes(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::uint32_t scale) {
    return scaled(kind.width, kind.height, scale, [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::uint8_t>(rnz::pixel_is_set(bytes.data(), kind, x, y) ? 0 : 255);
    });
}

gray_picture render_plane(const std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::size_t k,
                          std::uint32_t scale) {
    return scaled(rnz::plane_width, rnz::plane_height, scale, [&](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::uint8_t>(rnz::plane_pixel_is_set(bytes.data(), kind, k, x, y) ? 0 : 255);
    });
}

}  // namespace velmorn::view
