#include "output/plane_plotting.h"

namespace velmorn {
namespace {

// Plane k is the tile at column k / 3, row k % 3 of the 3x3 mosaic.
void set_plane_bit(conversion_state& state, std::int16_t plane, std::int16_t x, std::int16_t y) {
    const auto page_index = static_cast<std::size_t>(y / 8 + (plane_height / 8) * (plane % 3));
    const auto byte_index = static_cast<std::size_t>(x + plane_width * (plane / 3));
    state.page_buffer[page_index][byte_index] |= static_cast<std::uint8_t>(1u << (y % 8));
}

}  // namespace

void plot_level(conversion_state& state, std::int16_t x, std::int16_t y, tone_level level) {
    if (x < 0 || x >= plane_width || y < 0 || y >= plane_height) return;
    const std::int16_t planes = is_mono_output(state) ? 1 : plane_count;
    for (std::int16_t turn = 0; turn < planes; ++turn) {
        const auto plane = static_cast<std::int16_t>(state.dither_phase == 0 ? turn : 7 - turn);
        if (level >= 1 && level >= turn) set_plane_bit(state, plane, x, y);
    }
    // The next pixel counts its planes from the other end when x + y is even.
    if (planes > 1) state.dither_phase = static_cast<std::uint16_t>((x % 2 + y % 2) % 2);
}

}  // namespace velmorn
