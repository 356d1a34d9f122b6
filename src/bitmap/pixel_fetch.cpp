#include "bitmap/pixel_fetch.h"

#include <bit>
#include <cfloat>

namespace velmorn {
namespace {

using slot = std::array<std::uint8_t, slot_bytes>;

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

// Each product and sum must be rounded to a double as it is made. x87
// arithmetic keeps more precision and would change grays; such a target
// builds with -msse2 -mfpmath=sse.
static_assert(FLT_EVAL_METHOD == 0, "luminance needs double arithmetic without excess precision");

gray_value luma_of(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // Red plus green, then blue; the build keeps the compiler from fusing
    // or reordering the additions.
    const double sum = (red_products[red] + green_products[green]) + blue_products[blue];
    const auto luma = static_cast<std::uint32_t>(sum);
    return (luma << 16) + (luma << 8) + luma;
}

// Byte i of a slot; anything outside it reads as 0.
std::uint32_t slot_byte(const slot& bytes, std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(slot_bytes)) return 0;
    return bytes[static_cast<std::size_t>(i)];
}

// The first byte of pixel x, floor(x * bits / 8), for any bit count.
std::int64_t first_byte(std::int16_t x, std::int16_t bits) {
    const std::int64_t position = static_cast<std::int64_t>(x) * bits;
    return position >= 0 ? position / 8 : -((-position + 7) / 8);
}

// Scales the bits of a channel mask to 0..255, rounding to nearest.
std::uint32_t mask_channel(std::uint32_t word, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t value = (word & mask) >> shift;
    const std::uint64_t maximum = mask >> shift;
    return static_cast<std::uint32_t>((value * 255 + maximum / 2) / maximum);
}

// How the pixels of each size are decoded into their fetch result. Each
// decoder is set up once per window and then asked for pixel x of a slot.

// 1, 2, 4 and 8 bits: the leftmost pixel of a byte sits in its highest
// bits; its index selects a palette gray, or is the result itself when the
// file has no palette.
template <std::int16_t bits>
struct indexed_decoder {
    const gray_value* palette_grays;  // null without a palette

    gray_value operator()(const slot& bytes, std::int16_t x) const {
        const std::int64_t position = std::int64_t{x} * bits;
        const auto shift = static_cast<std::uint32_t>(8 - bits - position % 8);
        const std::uint32_t index = (slot_byte(bytes, position / 8) >> shift) & ((std::uint32_t{1} << bits) - 1);
        return palette_grays == nullptr ? index : palette_grays[index];
    }
};

// 16 bits: a little-endian word, 5-5-5 unless bit-field masks are given.
struct sixteen_bit_decoder {
    std::uint32_t red_mask = 0x7C00, green_mask = 0x03E0, blue_mask = 0x001F;

    gray_value operator()(const slot& bytes, std::int16_t x) const {
        const std::int64_t first = static_cast<std::int64_t>(x) * 2;
        const std::uint32_t word = slot_byte(bytes, first) | slot_byte(bytes, first + 1) << 8;
        return luma_of(mask_channel(word, red_mask), mask_channel(word, green_mask), mask_channel(word, blue_mask));
    }
};

// 24 and 32 bits, and every size without a decoding of its own: the three
// bytes from the pixel's first byte, blue, green and red. Only odd sizes
// reach past the slot, whose bytes there read as 0. The common sizes are
// known when the decoder is compiled, so their first byte is a product.
template <std::int16_t fixed_bits>
struct colour_decoder {
    std::int16_t bits = fixed_bits;

    gray_value operator()(const slot& bytes, std::int16_t x) const {
        const std::int64_t first = fixed_bits != 0 ? std::int64_t{x} * (fixed_bits / 8) : first_byte(x, bits);
        if (first >= 0 && first + 2 < static_cast<std::int64_t>(slot_bytes)) {
            const std::uint8_t* pixel = &bytes[static_cast<std::size_t>(first)];
            return luma_of(pixel[2], pixel[1], pixel[0]);
        }
        return luma_of(slot_byte(bytes, first + 2), slot_byte(bytes, first + 1), slot_byte(bytes, first));
    }
};

// Calls `use` with the decoder for the run's pixel size.
template <typename Use>
auto with_decoder(const conversion_state& state, Use use) {
    const std::int16_t bits = state.header.biBitCount;
    const gray_value* palette_grays = state.palette_count == 0 ? nullptr : state.palette_grays.data();
    if (bits == 1) return use(indexed_decoder<1>{palette_grays});
    if (bits == 2) return use(indexed_decoder<2>{palette_grays});
    if (bits == 4) return use(indexed_decoder<4>{palette_grays});
    if (bits == 8) return use(indexed_decoder<8>{palette_grays});
    if (bits == 16) {
        sixteen_bit_decoder decoder;
        if (state.header.biCompression == bitfields_compression && state.palette_count >= 3) {
            decoder.red_mask = state.palette_store[0];
            decoder.green_mask = state.palette_store[1];
            decoder.blue_mask = state.palette_store[2];
        }
        return use(decoder);
    }
    if (bits == 24) return use(colour_decoder<24>{});
    if (bits == 32) return use(colour_decoder<32>{});
    return use(colour_decoder<0>{bits});
}

// The weighing of a window is the run's hottest loop: per pixel, three
// loads from the product tables and two additions. Vectorised, those loads
// become gathers, which baseline x86-64 has no instruction for; emulated,
// they make a window of 32-bit pixels about 6 us slower than the scalar
// loop's 10. GCC's choice to vectorise it has followed the context the
// loop was inlined into, so the loop is kept scalar in any context: GCC
// by the function's own options (which also keep it from being inlined
// into a caller without them), clang by a loop hint.
#if defined(__clang__)
#define VELMORN_SCALAR_FUNCTION
#define VELMORN_SCALAR_LOOP _Pragma("clang loop vectorize(disable)")
#elif defined(__GNUC__)
#define VELMORN_SCALAR_FUNCTION [[gnu::optimize("no-tree-vectorize")]]
#define VELMORN_SCALAR_LOOP
#else
#define VELMORN_SCALAR_FUNCTION
#define VELMORN_SCALAR_LOOP
#endif

// Weighs every converted pixel of the window into state.window_grays.
template <typename Decoder>
VELMORN_SCALAR_FUNCTION void weigh_rows(conversion_state& state, const Decoder& decode) {
    const std::int16_t rows = converted_rows(state), columns = window_columns(state);
    for (std::int16_t y = 0; y < rows; ++y) {
        const slot& bytes = state.row_window[static_cast<std::size_t>(y)];
        std::uint8_t* grays = gray_row(state, static_cast<std::size_t>(y));
        VELMORN_SCALAR_LOOP
        for (std::int16_t x = 0; x < columns; ++x)
            grays[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(decode(bytes, x));
    }
}

#undef VELMORN_SCALAR_FUNCTION
#undef VELMORN_SCALAR_LOOP

}  // namespace

gray_value gray_of(std::uint32_t colour) { return luma_of((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

std::uint32_t fetch_pixel(const conversion_state& state, std::int16_t x, std::int16_t y) {
    if (x < 0 || y < 0 || y >= max_window_rows) return 0;
    const slot& bytes = state.row_window[static_cast<std::size_t>(y)];
    return with_decoder(state, [&](const auto& decode) { return decode(bytes, x); });
}

void weigh_window(conversion_state& state) {
    with_decoder(state, [&](const auto& decode) { weigh_rows(state, decode); });
}

gray_value fetch_result_of(const conversion_state& state, std::uint8_t gray) {
    if (is_indexed(state.header.biBitCount) && state.palette_count == 0) return gray;
    return gray * gray_value{0x10101};
}

}  // namespace velmorn
