#include "driver/path_names.h"

namespace velmorn {

// The pieces are taken by length from positions that rfind found in the
// path, so that no bounds check can fail.
std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    return {path.data() + slash + 1, path.size() - slash - 1};
}

std::string_view folder_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : std::string_view(path.data(), slash);
}

}  // namespace velmorn
