#include "output/page_file.h"

#include <cstring>

namespace velmorn {

std::size_t build_page_image(const conversion_state& state, page_image& image) {
    const bool mono = is_mono_output(state);
    const std::uint16_t width = mono ? 102 : 306;
    const std::uint16_t height = mono ? 64 : 192;
    image[0] = static_cast<std::uint8_t>(width & 0xFF);
    image[1] = static_cast<std::uint8_t>(width >> 8);
    image[2] = static_cast<std::uint8_t>(height & 0xFF);
    image[3] = static_cast<std::uint8_t>(height >> 8);
    std::size_t length = 4;
    // A mono file keeps only the first 102 bytes of the first 8 pages.
    for (std::size_t p = 0; p < height / 8u; ++p) {
        std::memcpy(&image[length], state.page_buffer[p].data(), width);
        length += width;
    }
    return length;
}

void write_page_file(const conversion_state& state, page_sink& output) {
    page_image image{};
    const std::size_t length = build_page_image(state, image);
    output.write_page_image(image.data(), length);
}

}  // namespace velmorn
