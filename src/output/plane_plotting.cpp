#include "output/plane_plotting.h"

namespace velmorn {
namespace {

// Turn i of a pixel takes plane i (phase 0) or plane 7 - i (phase 1), and
// is set when the level is at least 1 and at least i: a level L of 1 to 7
// sets turns 0 to L, L + 1 planes.
using planes_by_level = std::array<std::array<std::uint8_t, 8>, 2>;
constexpr planes_by_level plane_sets = [] {
    planes_by_level sets{};
    for (std::size_t phase = 0; phase < 2; ++phase)
        for (std::size_t level = 1; level < 8; ++level)
            for (std::size_t turn = 0; turn <= level; ++turn)
                sets[phase][level] |= static_cast<std::uint8_t>(1u << (phase == 0 ? turn : 7 - turn));
    return sets;
}();

// A mono run uses plane 0 alone, set from level 1, in either phase.
constexpr planes_by_level mono_plane_sets = [] {
    planes_by_level sets{};
    for (auto& phase : sets)
        for (std::size_t level = 1; level < 8; ++level) phase[level] = 1;
    return sets;
}();

// For each phase and gray, the planes a pixel sets as bit 0 of one byte
// per plane: byte k of a 64-bit word is plane k. Shifted by a row's place
// in its page and or-ed over the eight rows of a page, such words give all
// the planes' bytes of one page column at once.
using plane_bits = std::uint64_t;
using plane_bits_by_gray = std::array<plane_bits, 256>;

constexpr plane_bits bits_of_planes(std::uint8_t planes) {
    plane_bits bits = 0;
    for (std::size_t k = 0; k < rnz::plane_count; ++k) bits |= plane_bits{(planes >> k) & 1u} << (8 * k);
    return bits;
}

using plane_bits_by_level = std::array<std::array<plane_bits, 8>, 2>;
constexpr plane_bits_by_level bits_by_level(const planes_by_level& sets) {
    plane_bits_by_level bits{};
    for (std::size_t phase = 0; phase < 2; ++phase)
        for (std::size_t level = 0; level < 8; ++level) bits[phase][level] = bits_of_planes(sets[phase][level]);
    return bits;
}
constexpr plane_bits_by_level gray_plane_bits = bits_by_level(plane_sets);
constexpr plane_bits_by_level mono_plane_bits = bits_by_level(mono_plane_sets);

using page_tables = std::array<plane_bits_by_gray, 2>;  // by phase

void fill_page_tables(const conversion_state& state, const level_table& levels, page_tables& tables) {
    const plane_bits_by_level& by_level = is_mono_output(state) ? mono_plane_bits : gray_plane_bits;
    for (std::size_t phase = 0; phase < 2; ++phase)
        for (std::size_t gray = 0; gray < levels.size(); ++gray) tables[phase][gray] = by_level[phase][levels[gray]];
}

// The planes' bytes of column x (1 or more) of a page: bit r of plane k's
// byte is row r of the page. Down the column the phase alternates, row 0
// having `top_phase`.
template <std::size_t top_phase>
plane_bits column_bits(const conversion_state& state, const page_tables& tables, std::size_t page_row,
                       std::size_t x) {
    const std::uint8_t* column = gray_row(state, page_row * rnz::page_rows) + x;
    plane_bits bits = 0;
    for (std::size_t r = 0; r < rnz::page_rows; ++r)
        bits |= tables[(top_phase + r) & 1u][column[r * max_window_columns]] << r;
    return bits;
}

// The same for column 0, each of whose rows takes the phase that the row
// above left behind.
plane_bits first_column_bits(const conversion_state& state, const page_tables& tables, std::size_t page_row) {
    plane_bits bits = 0;
    for (std::size_t r = 0; r < rnz::page_rows; ++r) {
        const std::size_t y = page_row * rnz::page_rows + r;
        const std::uint16_t phase = dither_phase_of(0, static_cast<std::int16_t>(y), window_columns(state));
        bits |= tables[phase][*gray_row(state, y)] << r;
    }
    return bits;
}

// Builds the page bytes column by column, eight rows of one column of a
// page into one byte of each plane's tile: first the planes' bytes of every
// column of a page row, then each plane's share of them into its tile. The
// buffer is all zero until now and each byte is written once.
void pack_pages(conversion_state& state, const page_tables& tables) {
    const auto columns = static_cast<std::size_t>(window_columns(state));
    const auto rows = static_cast<std::size_t>(converted_rows(state));
    std::array<plane_bits, rnz::plane_width> bits_of_columns;  // the first `columns` are filled
    for (std::size_t page_row = 0; page_row * rnz::page_rows < rows; ++page_row) {
        const std::size_t rows_in_page = std::min(rows - page_row * rnz::page_rows, rnz::page_rows);
        // Rows below the window are taken as the others and then masked
        // off, in each plane's byte.
        const plane_bits kept_rows = ((plane_bits{1} << rows_in_page) - 1) * 0x0101010101010101u;
        // Along a row the phase flips with every pixel from pixel 1 on: row
        // r of an odd column has phase r % 2, of an even one (r + 1) % 2.
        if (columns > 0) bits_of_columns[0] = first_column_bits(state, tables, page_row) & kept_rows;
        for (std::size_t x = 1; x < columns; ++x) {
            const plane_bits bits = (x & 1u) != 0 ? column_bits<0>(state, tables, page_row, x)
                                                  : column_bits<1>(state, tables, page_row, x);
            bits_of_columns[x] = bits & kept_rows;
        }
        for (std::size_t k = 0; k < rnz::plane_count; ++k) {
            std::uint8_t* tile_bytes =
                &state.page_buffer[page_row + rnz::plane_top(k) / rnz::page_rows][rnz::plane_left(k)];
            for (std::size_t x = 0; x < columns; ++x)
                tile_bytes[x] = static_cast<std::uint8_t>(bits_of_columns[x] >> (8 * k));
        }
    }
}

}  // namespace

std::uint8_t planes_of(tone_level level, std::uint16_t phase) {
    return plane_sets[phase & 1u][static_cast<std::size_t>(std::clamp<tone_level>(level, 0, 7))];
}

std::uint16_t dither_phase_of(std::int16_t x, std::int16_t y, std::int16_t columns) {
    // Coordinates are never negative, so parities are taken as unsigned.
    if (x >= 1) return static_cast<std::uint16_t>(static_cast<std::uint32_t>(x - 1 + y) & 1u);
    if (y >= 1) return static_cast<std::uint16_t>(static_cast<std::uint32_t>(columns + y) & 1u);
    return 0;
}

void plot_level(conversion_state& state, const level_table& levels) {
    page_tables tables;  // every entry is filled
    fill_page_tables(state, levels, tables);
    pack_pages(state, tables);
    const std::int16_t rows = converted_rows(state), columns = window_columns(state);
    if (!is_mono_output(state) && rows > 0 && columns > 0)
        state.dither_phase = static_cast<std::uint16_t>((columns - 1 + rows - 1) % 2);
}

}  // namespace velmorn
