// The rnz layout as the display reads it, pinned once here; every other
// test takes the layout from the format's header.
#include <gtest/gtest.h>

#include <array>

#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

// Checks the sizes, byte order and bit positions of the two kinds against numbers written out by
// hand, so a change to the format's constants or arithmetic fails here instead of moving the
// expected values along with it. The tests build on each other in meaning: file sizes, then the
// four size bytes, then a pixel's byte and bit, then the place of a plane among the tiles. They
// share no state and can run in any order.
TEST(RnzFormat, TheTwoKindsAndTheirSizes) {
    struct kind_case {
        const rnz::kind& kind;
        std::uint16_t width, height;
        std::size_t planes, pages, file_bytes;
    };
    // Four size bytes, then one byte per column of each page: 4 + 102 * 8 = 820 and 4 + 306 * 24 =
    // 7348.
    const kind_case cases[] = {{rnz::mono, 102, 64, 1, 8, 820}, {rnz::gray, 306, 192, 8, 24, 7348}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind.width, c.width);
        EXPECT_EQ(c.kind.height, c.height);
        EXPECT_EQ(c.kind.planes, c.planes);
        EXPECT_EQ(c.kind.pages(), c.pages);
        EXPECT_EQ(c.kind.file_bytes(), c.file_bytes);
    }
    EXPECT_EQ(rnz::largest_file_bytes, 7348u);
}

TEST(RnzFormat, TheSizeWordsAreLittleEndianWidthThenHeight) {
    struct words_case {
        const rnz::kind& kind;
        std::array<std::uint8_t, 4> bytes;
    };
    const words_case cases[] = {{rnz::mono, {0x66, 0x00, 0x40, 0x00}}, {rnz::gray, {0x32, 0x01, 0xC0, 0x00}}};
    for (const auto& c : cases) {
        std::array<std::uint8_t, 4> written{};
        rnz::write_size_words(written.data(), c.kind);
        EXPECT_EQ(written, c.bytes) << c.kind.width;
        EXPECT_EQ(rnz::read_size_words(c.bytes.data()), (rnz::size_words{c.kind.width, c.kind.height}));
    }
    // Both bytes of both words count, the low byte first.
    const std::uint8_t other[] = {0x34, 0x12, 0xCD, 0xAB};
    // The height's high byte is 0 in both kinds, so only this input shows that it is read.
    EXPECT_EQ(rnz::read_size_words(other), (rnz::size_words{0x1234, 0xABCD}));
}

TEST(RnzFormat, PixelsArePagesOfEightRowsWithBitZeroOnTop) {
    struct pixel_case {
        std::size_t width, x, y, offset;
        std::uint8_t mask;
    };
    // The offset is 4 + (y / 8) * width + x and the bit is y % 8; the last case lands on byte
    // 7347, the final one of a gray file.
    const pixel_case cases[] = {
        {102, 0, 0, 4, 0x01},   {102, 101, 7, 105, 0x80}, {102, 2, 8, 4 + 102 + 2, 0x01},
        {306, 5, 13, 4 + 306 + 5, 0x20}, {306, 305, 191, 4 + 23 * 306 + 305, 0x80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rnz::byte_offset(c.width, c.x, c.y), c.offset) << c.x << "," << c.y;
        EXPECT_EQ(rnz::bit_mask(c.y), c.mask) << c.y;
    }
}

TEST(RnzFormat, PlanesFillTheTileColumnsTopToBottom) {
    // Plane k sits at column k / 3, row k % 3, in tiles of 102 by 64; the ninth corner, (204,
    // 128), has no plane.
    const std::pair<std::size_t, std::size_t> corners[] = {{0, 0},   {0, 64},   {0, 128}, {102, 0},
                                                           {102, 64}, {102, 128}, {204, 0}, {204, 64}};
    for (std::size_t k = 0; k < rnz::plane_count; ++k) {
        EXPECT_EQ(rnz::plane_left(k), corners[k].first) << "plane " << k;
        EXPECT_EQ(rnz::plane_top(k), corners[k].second) << "plane " << k;
    }
    // Pixel (5, 13) of plane 7 is bit 5 of byte 209 of page 9.
    std::uint8_t file[7348] = {};
    // Plane 7 starts at (204, 64), so the pixel is (209, 77) in the image, and 77 is 9 * 8 + 5.
    file[4 + 9 * 306 + 209] = 0x20;
    EXPECT_TRUE(rnz::plane_pixel_is_set(file, rnz::gray, 7, 5, 13));
    EXPECT_FALSE(rnz::plane_pixel_is_set(file, rnz::gray, 6, 5, 13));
    // Row 12 falls in the same byte, one bit lower, so this fails if the mask is ignored.
    EXPECT_FALSE(rnz::plane_pixel_is_set(file, rnz::gray, 7, 5, 12));
}

}  // namespace
}  // namespace velmorn::testing
