// Decodes one window pixel and weighs its colour into a gray value.
#pragma once

#include <array>

#include "state/conversion_state.h"

namespace velmorn {

// One double product per component value, each rounded on its own, as
// 0.299 * red would be at run time.
using product_table = std::array<double, 256>;
constexpr product_table products_of(double weight) {
    product_table products{};
    for (std::size_t value = 0; value < products.size(); ++value) products[value] = weight * static_cast<double>(value);
    return products;
}
inline constexpr product_table red_products = products_of(0.299);
inline constexpr product_table green_products = products_of(0.587);
inline constexpr product_table blue_products = products_of(0.114);

// BT.601 luma of a packed colour, repeated in the three low bytes.
inline gray_value gray_of(std::uint32_t colour) {
    // Red plus green, then blue, in double precision; the build keeps the
    // compiler from fusing or reordering the additions.
    const double sum = (red_products[(colour >> 16) & 0xFF] + green_products[(colour >> 8) & 0xFF]) +
                       blue_products[colour & 0xFF];
    const auto luma = static_cast<std::uint32_t>(sum);
    return (luma << 16) + (luma << 8) + luma;
}

// Every pixel size but 24 and 32 bits, and pixels at the edge of a slot.
std::uint32_t fetch_other_pixel(const conversion_state& state, std::int16_t x, std::int16_t y);

// The gray of pixel (x, y): a gray_value, or the bare index of an indexed
// pixel in a file without a palette. True-colour pixels well inside their
// slot, the common case, are decoded here so that loops over a window can
// inline them.
inline std::uint32_t fetch_pixel(const conversion_state& state, std::int16_t x, std::int16_t y) {
    const std::int16_t bits = state.header.biBitCount;
    if ((bits == 24 || bits == 32) && y >= 0 && y < static_cast<std::int16_t>(window_slots) && x >= 0) {
        const auto first = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
        if (first + 2 < slot_bytes) {
            const std::uint8_t* bytes = &state.row_window[static_cast<std::size_t>(y)][first];
            return gray_of(bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
                           static_cast<std::uint32_t>(bytes[2]) << 16);
        }
    }
    return fetch_other_pixel(state, x, y);
}

// Palette entry k; an index beyond the entries held reads as 0.
std::uint32_t palette_entry(const conversion_state& state, std::uint32_t index);

}  // namespace velmorn
