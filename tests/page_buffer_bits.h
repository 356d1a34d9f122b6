// What a run left in the page buffer, for the tests of the plotting and of
// the conversion pass.
#pragma once

#include <bit>

#include "state/conversion_state.h"

namespace velmorn::testing {

// The bits set anywhere in the page buffer: every plane and the ninth tile.
inline int bits_set(const conversion_state& state) {
    int count = 0;
    for (const auto& page : state.page_buffer)
        for (const std::uint8_t byte : page) count += std::popcount(byte);
    return count;
}

}  // namespace velmorn::testing
