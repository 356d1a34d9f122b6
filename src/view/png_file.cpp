#include "view/png_file.h"

#include <png.h>

namespace velmorn::view {

std::vector<std::uint8_t> encode_png(const gray_picture& picture, std::string& failure) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_GRAY;
    const auto stride = static_cast<png_int_32>(picture.width);
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), stride, nullptr) == 0) {
        failure = image.message;
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), stride, nullptr) == 0) {
        failure = image.message;
        return {};
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace velmorn::view
