// The one record of a run and the small types that every step shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "state/rnz_format.h"

namespace velmorn {

inline constexpr std::size_t header_bytes = 54;
inline constexpr std::size_t palette_capacity = 256;   // entries a pixel can index
// Each window row is read 104 pixels wide: the 102 columns converted,
// taken up to a whole number of four pixels. Line 4 prints the bytes of
// that read, so the width is part of what every run prints.
inline constexpr std::int32_t read_pixel_columns = 104;
// A slot holds a whole read of the widest pixels a BMP stores, 32 bits;
// the read of a row of wider pixels stops at the end of its slot.
inline constexpr std::size_t widest_pixel_bytes = 4;
inline constexpr std::size_t slot_bytes = static_cast<std::size_t>(read_pixel_columns) * widest_pixel_bytes;
// The window converted is one plane of the page image.
inline constexpr auto max_window_columns = static_cast<std::int32_t>(rnz::plane_width);
inline constexpr auto max_window_rows = static_cast<std::int32_t>(rnz::plane_height);

// biCompression of a file whose colour masks follow the 40-byte header.
inline constexpr std::uint32_t bitfields_compression = 3;

// How a run ends: the header can end it early, and a failed read of the
// header, the palette or the rows ends it where it happened.
enum class run_outcome { complete, short_file, not_bmp, read_failed };

// The first 54 bytes of the file as stored, with the fields the reader uses
// decoded from them (little-endian).
struct bitmap_header {
    std::array<std::uint8_t, header_bytes> bytes{};
    std::int32_t bfSize = 0;
    std::int32_t bfOffBits = 0;
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::int16_t biPlanes = 0;
    std::int16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::int32_t biClrUsed = 0;
};

// A packed colour is blue in bits 0-7, green 8-15, red 16-23. A gray_value
// is a luminance y repeated there, y * 0x10101; the fetch gives one for
// every pixel but an indexed one of a file without a palette, which gives
// its bare index.
using gray_value = std::uint32_t;
using tone_level = std::int16_t;

struct gray_range {
    gray_value min_gray = 0;
    gray_value max_gray = 0;
    std::int16_t level_step = 0;
};

// One byte per converted pixel of the window, top row first, each row a
// full plane width long, so that full-width rows lie end to end.
using window_bytes = std::array<std::uint8_t, max_window_rows * max_window_columns>;

using page = std::array<std::uint8_t, rnz::gray.width>;

struct conversion_state {
    bitmap_header header{};
    std::int32_t palette_count = 0;
    std::uint32_t colour_count = 0;
    std::int32_t row_stride = 0;
    std::int32_t window_row_bytes = 0;
    std::int32_t window_rows = 0;
    // Only the entries a pixel can index are held, each also weighed once;
    // the entries beyond them read as 0, black.
    std::uint32_t palette_held = 0;
    std::array<std::uint32_t, palette_capacity> palette_store{};
    std::array<gray_value, palette_capacity> palette_grays{};
    std::array<std::array<std::uint8_t, slot_bytes>, max_window_rows> row_window{};
    // Set when some window row lay wholly or partly outside the file; when
    // one of them started at or after bfOffBits, where only a file shorter
    // than bfSize lacks it (rows before bfOffBits are missing when bfSize
    // is too small, or when a pipe has passed them); and when some window
    // row started before bfOffBits, inside the header or the palette.
    bool window_rows_missing = false;
    bool window_rows_past_file_end = false;
    bool window_rows_before_pixel_data = false;
    // Every converted pixel weighed once: the low byte of its fetch result,
    // its luminance or its index, which alone decides its tone level.
    window_bytes window_grays{};
    gray_range range{};
    std::array<page, rnz::gray.pages()> page_buffer{};
    std::uint16_t dither_phase = 0;
};

// Row y of the weighed window.
constexpr std::uint8_t* gray_row(conversion_state& state, std::size_t y) {
    return &state.window_grays[y * max_window_columns];
}
constexpr const std::uint8_t* gray_row(const conversion_state& state, std::size_t y) {
    return &state.window_grays[y * max_window_columns];
}

// Signed 32-bit arithmetic that wraps modulo 2^32, as the header rules ask.
// Done in uint32_t because signed overflow is undefined behaviour.
constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// One or two colours make a one-plane page image, everything else eight.
// A count of 0 is 1 << 32 or more overflowed: true colour, so eight planes.
constexpr bool is_mono_output(const conversion_state& state) {
    return state.colour_count == 1 || state.colour_count == 2;
}

// The columns and rows converted: biWidth and window_rows up to the plane's
// size, none when they are 0 or below.
constexpr std::int16_t window_columns(const conversion_state& state) {
    return static_cast<std::int16_t>(std::clamp(state.header.biWidth, 0, max_window_columns));
}
constexpr std::int16_t converted_rows(const conversion_state& state) {
    return static_cast<std::int16_t>(std::clamp(state.window_rows, 0, max_window_rows));
}

}  // namespace velmorn
