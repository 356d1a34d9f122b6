#include "output/plane_plotting.h"

namespace velmorn {
namespace {

// Plane k is the tile at column k / 3, row k % 3 of the 3x3 mosaic: where
// its first page and its first byte in that page are.
struct tile_origin {
    std::size_t first_page;
    std::size_t first_byte;
};
constexpr std::array<tile_origin, plane_count> plane_tiles = [] {
    std::array<tile_origin, plane_count> tiles{};
    for (std::size_t k = 0; k < tiles.size(); ++k)
        tiles[k] = {(plane_height / 8) * (k % 3), static_cast<std::size_t>(plane_width) * (k / 3)};
    return tiles;
}();

// For each phase and each level from 0 to 7: byte k is 0xFF when plane k
// is set. Turn i takes plane i (phase 0) or plane 7 - i (phase 1), and is
// set when level >= 1 and level >= i, so a level L of 1 to 7 sets turns 0 to L.
using plane_bytes = std::array<std::array<std::uint64_t, 8>, 2>;
constexpr plane_bytes planes_by_level = [] {
    plane_bytes table{};
    for (std::size_t phase = 0; phase < 2; ++phase)
        for (int level = 1; level <= 7; ++level)
            for (int turn = 0; turn <= level; ++turn) {
                const int plane = phase == 0 ? turn : 7 - turn;
                table[phase][static_cast<std::size_t>(level)] |= std::uint64_t{0xFF} << (8 * plane);
            }
    return table;
}();

}  // namespace

void plot_level(conversion_state& state, std::int16_t x, std::int16_t y, tone_level level) {
    if (x < 0 || x >= plane_width || y < 0 || y >= plane_height) return;
    const auto bit = static_cast<std::uint8_t>(1u << (y % 8));
    const auto page_row = static_cast<std::size_t>(y / 8);
    const auto column = static_cast<std::size_t>(x);
    if (is_mono_output(state)) {
        // One plane, plane 0, and the phase stays 0.
        if (level >= 1) state.page_buffer[page_row][column] |= bit;
        return;
    }
    const std::size_t level_index = level < 0 ? 0 : static_cast<std::size_t>(level > 7 ? 7 : level);
    const std::uint64_t planes = planes_by_level[state.dither_phase & 1u][level_index];
    // Every plane's byte is touched, set or not, which keeps the loop free
    // of branches that depend on the level.
    for (std::size_t k = 0; k < plane_tiles.size(); ++k) {
        auto& byte = state.page_buffer[page_row + plane_tiles[k].first_page][column + plane_tiles[k].first_byte];
        byte |= static_cast<std::uint8_t>((planes >> (8 * k)) & bit);
    }
    // The next pixel counts its planes from the other end when x + y is even.
    state.dither_phase = static_cast<std::uint16_t>((x % 2 + y % 2) % 2);
}

}  // namespace velmorn
