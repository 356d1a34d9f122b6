// Encodes an 8-bit gray PNG with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/rnz_view.h"

namespace velmorn::view {

// The PNG file of `picture`, in memory. Fills `failure` and returns
// nothing when libpng cannot encode it.
std::vector<std::uint8_t> encode_png(const gray_picture& picture, std::string& failure);

}  // namespace velmorn::view
