#include "bitmap/pixel_fetch.h"

#include <array>
#include <bit>

namespace velmorn {
namespace {

constexpr std::uint32_t bitfields_compression = 3;

// Byte i of slot y; anything outside the slot reads as 0.
std::uint32_t slot_byte(const conversion_state& state, std::int16_t y, std::int64_t i) {
    if (y < 0 || y >= static_cast<std::int16_t>(window_slots)) return 0;
    if (i < 0 || i >= static_cast<std::int64_t>(slot_bytes)) return 0;
    return state.row_window[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)];
}

// 1, 2, 4 and 8 bits: the leftmost pixel of a byte sits in its highest bits.
std::uint32_t indexed_value(const conversion_state& state, std::int16_t x, std::int16_t y, std::int64_t bits) {
    const std::int64_t position = static_cast<std::int64_t>(x) * bits;
    const std::uint32_t byte = slot_byte(state, y, position / 8);
    const auto shift = static_cast<std::uint32_t>(8 - bits - position % 8);
    return (byte >> shift) & ((std::uint32_t{1} << bits) - 1);
}

// Scales the bits of a channel mask to 0..255, rounding to nearest.
std::uint32_t mask_channel(std::uint32_t word, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t value = (word & mask) >> shift;
    const std::uint64_t maximum = mask >> shift;
    return static_cast<std::uint32_t>((value * 255 + maximum / 2) / maximum);
}

// 16 bits: a little-endian word, 5-5-5 unless bit-field masks are given.
std::uint32_t sixteen_bit_colour(const conversion_state& state, std::int16_t x, std::int16_t y) {
    const std::int64_t first = static_cast<std::int64_t>(x) * 2;
    const std::uint32_t word = slot_byte(state, y, first) | slot_byte(state, y, first + 1) << 8;
    std::uint32_t red_mask = 0x7C00, green_mask = 0x03E0, blue_mask = 0x001F;
    if (state.header.biCompression == bitfields_compression && state.palette_count >= 3) {
        red_mask = state.palette_store[0];
        green_mask = state.palette_store[1];
        blue_mask = state.palette_store[2];
    }
    return mask_channel(word, red_mask) << 16 | mask_channel(word, green_mask) << 8 | mask_channel(word, blue_mask);
}

// The colour bytes of a pixel that reaches past an edge of its slot.
[[gnu::noinline]] std::uint32_t colour_bytes_at_edge(const conversion_state& state, std::int16_t y, std::int64_t first) {
    return slot_byte(state, y, first) | slot_byte(state, y, first + 1) << 8 | slot_byte(state, y, first + 2) << 16;
}

// Blue, green and red bytes from byte `first` of slot y.
inline std::uint32_t colour_bytes_at(const conversion_state& state, std::int16_t y, std::int64_t first) {
    const bool inside = y >= 0 && y < static_cast<std::int16_t>(window_slots) && first >= 0 &&
                        first + 2 < static_cast<std::int64_t>(slot_bytes);
    if (!inside) return colour_bytes_at_edge(state, y, first);
    const std::uint8_t* bytes = &state.row_window[static_cast<std::size_t>(y)][static_cast<std::size_t>(first)];
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[2]) << 16;
}

// Any pixel size: the three bytes from byte floor(x * bits / 8).
std::uint32_t packed_colour(const conversion_state& state, std::int16_t x, std::int16_t y, std::int64_t bits) {
    const std::int64_t position = static_cast<std::int64_t>(x) * bits;
    const std::int64_t first = position >= 0 ? position / 8 : -((-position + 7) / 8);
    return colour_bytes_at(state, y, first);
}

// One double product per component value, each rounded on its own, as
// 0.299 * red would be at run time.
using product_table = std::array<double, 256>;
constexpr product_table products_of(double weight) {
    product_table products{};
    for (std::size_t value = 0; value < products.size(); ++value) products[value] = weight * static_cast<double>(value);
    return products;
}
constexpr product_table red_products = products_of(0.299);
constexpr product_table green_products = products_of(0.587);
constexpr product_table blue_products = products_of(0.114);

}  // namespace

gray_value gray_of(std::uint32_t colour) {
    // Red plus green, then blue, in double precision; the build keeps the
    // compiler from fusing or reordering the additions.
    const double sum = (red_products[(colour >> 16) & 0xFF] + green_products[(colour >> 8) & 0xFF]) +
                       blue_products[colour & 0xFF];
    const auto luma = static_cast<std::uint32_t>(sum);
    return (luma << 16) + (luma << 8) + luma;
}

std::uint32_t palette_entry(const conversion_state& state, std::uint32_t index) {
    return index < state.palette_held ? state.palette_store[index] : 0;
}

std::uint32_t fetch_pixel(const conversion_state& state, std::int16_t x, std::int16_t y) {
    const std::int16_t bits = state.header.biBitCount;
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const std::uint32_t index = indexed_value(state, x, y, bits);
            if (state.palette_count == 0) return index;
            return gray_of(palette_entry(state, index));
        }
        case 16:
            return gray_of(sixteen_bit_colour(state, x, y));
        case 24:
            return gray_of(colour_bytes_at(state, y, static_cast<std::int64_t>(x) * 3));
        case 32:
            return gray_of(colour_bytes_at(state, y, static_cast<std::int64_t>(x) * 4));
        default:
            // Every size without a decoding of its own.
            return gray_of(packed_colour(state, x, y, bits));
    }
}

}  // namespace velmorn
