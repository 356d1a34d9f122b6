#include "bitmap/pixel_fetch.h"

#include <bit>

namespace velmorn {
namespace {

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

// Any pixel size: the three bytes from byte floor(x * bits / 8).
std::uint32_t packed_colour(const conversion_state& state, std::int16_t x, std::int16_t y, std::int64_t bits) {
    const std::int64_t position = static_cast<std::int64_t>(x) * bits;
    const std::int64_t first = position >= 0 ? position / 8 : -((-position + 7) / 8);
    return slot_byte(state, y, first) | slot_byte(state, y, first + 1) << 8 | slot_byte(state, y, first + 2) << 16;
}

}  // namespace

std::uint32_t palette_entry(const conversion_state& state, std::uint32_t index) {
    return index < state.palette_held ? state.palette_store[index] : 0;
}

std::uint32_t fetch_other_pixel(const conversion_state& state, std::int16_t x, std::int16_t y) {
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
        default:
            // 24 and 32 bits at the edge of a slot, and every size without
            // a decoding of its own.
            return gray_of(packed_colour(state, x, y, bits));
    }
}

}  // namespace velmorn
