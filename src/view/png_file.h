// Writes an 8-bit gray PNG with libpng.
#pragma once

#include <string>

#include "view/rnz_view.h"

namespace velmorn::view {

// Writes `picture` to `path` by way of a temporary file beside it, so that
// a failure never leaves a partial PNG. Returns an empty string, or what
// went wrong.
std::string write_png(const gray_picture& picture, const std::string& path);

}  // namespace velmorn::view
