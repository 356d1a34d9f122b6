#include "view/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmorn::view {

std::string write_png(const gray_picture& picture, const std::string& path) {
    const std::string temporary = path + ".velmorn-view-tmp";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_GRAY;
    errno = 0;
    if (png_image_write_to_file(&image, temporary.c_str(), 0, picture.pixels.data(),
                                static_cast<png_int_32>(picture.width), nullptr) == 0) {
        const std::string reason = errno != 0 ? std::strerror(errno) : image.message;
        ::unlink(temporary.c_str());
        return reason;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return reason;
    }
    return {};
}

}  // namespace velmorn::view
