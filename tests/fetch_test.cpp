// Pixel decoding at every depth and the luminance weighting.
#include <gtest/gtest.h>

#include "bitmap/bitmap_reader.h"
#include "bitmap/pixel_fetch.h"
#include "memory_ports.h"

namespace velmorn::testing {
namespace {

std::uint32_t luma(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return gray_of(red << 16 | green << 8 | blue) & 0xFF;
}

TEST(GrayOf, WeighsEachProductSeparatelyAndTruncates) {
    struct luma_case {
        std::uint32_t colour;
        std::uint32_t expected;
    };
    const luma_case cases[] = {
        {0x00ff0000, 0x004c4c4c}, {0x0000ff00, 0x00959595}, {0x000000ff, 0x001d1d1d}, {0x00ffffff, 0x00ffffff},
        {0x00000000, 0},          {0x00302010, 0x00222222}, {0x7Fff0000, 0x004c4c4c}, {0x000f0000, 0x00040404}};
    for (const auto& c : cases) EXPECT_EQ(gray_of(c.colour), c.expected) << std::hex << c.colour;
    EXPECT_EQ(luma(100, 150, 200), 140u);
    EXPECT_EQ(luma(255, 255, 0), 225u);
    // Rounded products make grays of 128, 64 and 2 land one below.
    EXPECT_EQ(luma(128, 128, 128), 127u);
    EXPECT_EQ(luma(64, 64, 64), 63u);
    EXPECT_EQ(luma(2, 2, 2), 1u);
    EXPECT_EQ(luma(1, 1, 1), 0u);
    EXPECT_EQ(luma(255, 255, 255), 255u);
    for (std::uint32_t k = 0; k < 256; ++k) {
        const std::uint32_t y = luma(k, k, k);
        EXPECT_TRUE(y == k || y + 1 == k) << k;
    }
}

class FetchTest : public ::testing::Test {
protected:
    std::unique_ptr<conversion_state> owned = std::make_unique<conversion_state>();
    conversion_state& state = *owned;

    void set_bits(std::int16_t bits) { state.header.biBitCount = bits; }
    // Loads the entries as the reader does, from the bytes after the header.
    void set_palette(std::vector<std::uint32_t> entries) {
        std::vector<std::uint8_t> file(header_bytes + 4 * entries.size(), 0);
        for (std::size_t k = 0; k < entries.size(); ++k)
            for (std::size_t b = 0; b < 4; ++b) file[header_bytes + 4 * k + b] = static_cast<std::uint8_t>(entries[k] >> (8 * b));
        memory_source source(file);
        state.palette_count = static_cast<std::int32_t>(entries.size());
        load_palette(state, source);
    }
    void set_slot(std::size_t y, std::vector<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) state.row_window[y][i] = bytes[i];
    }
};

TEST_F(FetchTest, IndexedPixelsWithoutPaletteGiveTheirIndex) {
    struct index_case {
        std::int16_t bits;
        std::vector<std::uint8_t> slot;
        std::vector<std::uint32_t> expected;  // pixels x = 0, 1, ...
    };
    const index_case cases[] = {
        {8, {200, 7}, {200, 7}},
        {4, {0x5A, 0x0F}, {5, 10, 0, 15}},
        {2, {0b11100100, 0b01000000}, {3, 2, 1, 0, 1, 0}},
        {1, {0x80, 0x01}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        state = conversion_state{};
        set_bits(c.bits);
        set_slot(5, c.slot);
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(fetch_pixel(state, static_cast<std::int16_t>(x), 5), c.expected[x]) << c.bits << " bits, x " << x;
    }
}

TEST_F(FetchTest, IndexedPixelsWithPaletteGiveTheEntryGrayAndZeroBeyondIt) {
    set_bits(8);
    set_palette({0x7FFF0000, 0x00ffffff});  // red with a reserved byte, white
    set_slot(0, {0, 1, 2, 255});
    EXPECT_EQ(fetch_pixel(state, 0, 0), 0x004c4c4cu);
    EXPECT_EQ(fetch_pixel(state, 1, 0), 0x00ffffffu);
    EXPECT_EQ(fetch_pixel(state, 2, 0), 0u);  // no entry 2
    EXPECT_EQ(fetch_pixel(state, 3, 0), 0u);

    // A negative count selects the lookup, with no entry to look up.
    state = conversion_state{};
    set_bits(8);
    set_slot(0, {0, 1});
    state.palette_count = -5;
    const std::vector<std::uint8_t> white_entries(header_bytes + 8, 0xFF);
    memory_source source(white_entries);
    load_palette(state, source);
    EXPECT_EQ(fetch_pixel(state, 1, 0), 0u);
}

TEST_F(FetchTest, DirectColourIsNeverAPaletteIndex) {
    for (std::int16_t bits : {24, 32}) {
        state = conversion_state{};
        set_bits(bits);
        set_palette(std::vector<std::uint32_t>(21, 0x00ffffff));  // a 124-byte header's "palette"
        const std::size_t second = static_cast<std::size_t>(bits / 8);
        set_slot(0, {0x10, 0x20, 0x30, 0, 0, 0, 0, 0});
        state.row_window[0][second] = 0xFF;  // the next pixel does not leak in
        EXPECT_EQ(fetch_pixel(state, 0, 0), 0x00222222u) << bits;
        EXPECT_EQ(fetch_pixel(state, 1, 0), 0x001d1d1du) << bits;  // pure blue
    }
}

// A slot holds 416 bytes, a read of 104 pixels of 32 bits. A pixel whose
// bytes run past byte 415 gets 0 for each byte beyond it, never a byte of
// the next slot, which is the row below.
TEST_F(FetchTest, APixelAtTheEndOfASlotTakesNothingFromTheNextSlot) {
    state.row_window[3][411] = 0x0F;
    state.row_window[3][412] = 0x10;
    state.row_window[3][413] = 0x20;
    state.row_window[3][414] = 0x30;
    state.row_window[3][415] = 0x40;
    for (std::size_t i = 0; i < 3; ++i) state.row_window[4][i] = 0xFF;
    struct end_case {
        std::int16_t bits;
        std::int16_t x;
        std::uint32_t expected;
    };
    // Bytes are blue, green, red from the pixel's first byte; the grays
    // are 0.299 red + 0.587 green + 0.114 blue, truncated.
    const end_case cases[] = {
        // bytes 411 to 413: red 0x20, green 0x10, blue 0x0F:
        // 9.568 + 9.392 + 1.71 = 20.67
        {24, 137, 0x00141414},
        // bytes 414, 415 and none: green 0x40, blue 0x30: 37.568 + 5.472 = 43.04
        {24, 138, 0x002b2b2b},
        // bytes 412 to 414: red 0x30, green 0x20, blue 0x10: 14.352 + 18.784 + 1.824 = 34.96
        {32, 103, 0x00222222},
        {32, 104, 0},  // wholly past the slot
        // bits 3312 on, byte 414: as the 24-bit pixel 138
        {36, 92, 0x002b2b2b},
        // byte 415 alone: blue 0x40, 7.296
        {40, 83, 0x00070707},
    };
    for (const auto& c : cases) {
        set_bits(c.bits);
        EXPECT_EQ(fetch_pixel(state, c.x, 3), c.expected) << c.bits << " bits, x " << c.x;
    }
}

TEST_F(FetchTest, SixteenBitPixelsAre555UnlessMasksAreGiven) {
    set_bits(16);
    // Little-endian words: red 31 (0x7C00), green 16 (0x0200), blue 1.
    set_slot(0, {0x00, 0x7C, 0x00, 0x02, 0x01, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(fetch_pixel(state, 0, 0), gray_of(0x00ff0000));
    EXPECT_EQ(fetch_pixel(state, 1, 0), gray_of(132u << 8));  // (16 * 255 + 15) / 31
    EXPECT_EQ(fetch_pixel(state, 2, 0), gray_of(8));          // (255 + 15) / 31
    EXPECT_EQ(fetch_pixel(state, 3, 0), 0x00ffffffu);         // bit 15 unused

    // 5-6-5 masks from bytes 54 to 65 with compression 3.
    state.header.biCompression = 3;
    set_palette({0xF800, 0x07E0, 0x001F});
    set_slot(1, {0xE0, 0x07, 0x00, 0xF8, 0x20, 0x00});
    EXPECT_EQ(fetch_pixel(state, 0, 1), gray_of(0x0000ff00));
    EXPECT_EQ(fetch_pixel(state, 1, 1), gray_of(0x00ff0000));
    EXPECT_EQ(fetch_pixel(state, 2, 1), gray_of(4u << 8));  // green 1 of 63: (255 + 31) / 63

    // A zero mask gives a zero channel; masks are ignored without compression 3.
    set_palette({0, 0x07E0, 0});
    EXPECT_EQ(fetch_pixel(state, 1, 1), 0u);
    state.header.biCompression = 0;
    EXPECT_EQ(fetch_pixel(state, 1, 1), gray_of(247u << 16));  // 0xF800 as 5-5-5: red 30 of 31
}

TEST_F(FetchTest, OtherSizesTakeThreeBytesFromTheirFirstByteAndStayInsideTheSlot) {
    set_slot(0, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70});
    state.row_window[0][415] = 0xFF;
    struct size_case {
        std::int16_t bits;
        std::int16_t x;
        std::uint32_t colour;
    };
    const size_case cases[] = {
        {12, 1, 0x403020},  // byte 1
        {12, 3, 0x706050},  // byte floor(36 / 8) = 4
        {0, 7, 0x302010},   // every pixel at byte 0
        {3, 5, 0x403020},   // byte 1
        {40, 83, 0x0000FF}, // byte 415, then two bytes past the slot
        {40, 84, 0},
        {-8, 1, 0x201000},  // byte -1 reads as 0, bytes 0 and 1 as stored
        {-8, 0, 0x302010},
        {32767, 101, 0},
    };
    for (const auto& c : cases) {
        set_bits(c.bits);
        EXPECT_EQ(fetch_pixel(state, c.x, 0), gray_of(c.colour)) << c.bits << " bits, x " << c.x;
    }
}

}  // namespace
}  // namespace velmorn::testing
