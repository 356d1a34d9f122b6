// The one record of a run and the small types that every step shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmorn {

inline constexpr std::size_t header_bytes = 54;
inline constexpr std::size_t palette_capacity = 256;   // entries a pixel can index
inline constexpr std::size_t window_slots = 64;
inline constexpr std::size_t slot_bytes = 416;          // 104 pixels of 32 bits
inline constexpr std::int32_t read_pixel_columns = 104; // pixels read per window row
inline constexpr std::int16_t max_window_columns = 102;
inline constexpr std::int32_t max_window_rows = 64;
inline constexpr std::size_t page_count = 24;
inline constexpr std::size_t page_bytes = 306;
inline constexpr std::int16_t plane_count = 8;
inline constexpr std::int16_t plane_width = 102;
inline constexpr std::int16_t plane_height = 64;

// biCompression of a file whose colour masks follow the 40-byte header.
inline constexpr std::uint32_t bitfields_compression = 3;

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

// A packed colour or gray is blue in bits 0-7, green 8-15, red 16-23.
using gray_value = std::uint32_t;
using tone_level = std::int16_t;

struct gray_range {
    gray_value min_gray = 0;
    gray_value max_gray = 0;
    std::int16_t level_step = 0;
};

using page = std::array<std::uint8_t, page_bytes>;

struct conversion_state {
    bitmap_header header{};
    std::int32_t palette_count = 0;
    std::uint32_t colour_count = 0;
    std::int32_t row_stride = 0;
    std::int32_t window_row_bytes = 0;
    std::int32_t window_rows = 0;
    // Only the entries a pixel can index are held; see palette_entry().
    std::uint32_t palette_held = 0;
    std::array<std::uint32_t, palette_capacity> palette_store{};
    std::array<std::array<std::uint8_t, slot_bytes>, window_slots> row_window{};
    // Set when some window row lay wholly or partly outside the file, and
    // when some window row started before bfOffBits, inside the header or
    // the palette.
    bool window_rows_missing = false;
    bool window_rows_before_pixel_data = false;
    gray_range range{};
    std::array<page, page_count> page_buffer{};
    std::uint16_t dither_phase = 0;
};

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

}  // namespace velmorn
