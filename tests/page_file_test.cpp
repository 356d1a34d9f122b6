// Both page image layouts.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "output/page_file.h"
#include "run_in_memory.h"

namespace velmorn::testing {
namespace {

TEST(PageFile, MonoFileHoldsPlaneZeroOnly) {
    auto state = std::make_unique<conversion_state>();
    state->colour_count = 2;
    state->page_buffer[0][0] = 0x81;
    state->page_buffer[7][101] = 0x40;
    state->page_buffer[0][102] = 0xFF;  // outside plane 0: left out
    state->page_buffer[8][0] = 0xFF;
    vector_page_sink sink;
    write_page_file(*state, sink);
    const auto& bytes = sink.bytes();
    ASSERT_EQ(bytes.size(), 820u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{0x66, 0, 0x40, 0}));
    EXPECT_EQ(bytes[4], 0x81);
    EXPECT_EQ(bytes[4 + 7 * 102 + 101], 0x40);
    EXPECT_EQ(bytes[4 + 102], 0);
    int nonzero = 0;
    for (std::uint8_t b : bytes) nonzero += b != 0;
    EXPECT_EQ(nonzero, 4);  // the two words' low bytes and the two plane bytes
}

TEST(PageFile, GrayFileHoldsTheWholeMosaic) {
    auto state = std::make_unique<conversion_state>();
    state->colour_count = 16;
    for (std::size_t p = 0; p < 24; ++p) state->page_buffer[p][p * 12] = static_cast<std::uint8_t>(p + 1);
    vector_page_sink sink;
    write_page_file(*state, sink);
    const auto& bytes = sink.bytes();
    ASSERT_EQ(bytes.size(), 7348u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{0x32, 1, 0xC0, 0}));
    for (std::size_t p = 0; p < 24; ++p) EXPECT_EQ(bytes[4 + 306 * p + p * 12], p + 1);
}

TEST(PageFile, KindFollowsTheColourCount) {
    // 32 bits: 1 << 32 overflows to a count of 0, yet the picture is true colour.
    const std::pair<std::int16_t, std::size_t> cases[] = {{0, 820},   {1, 820},   {2, 7348},  {4, 7348},
                                                          {8, 7348},  {16, 7348}, {24, 7348}, {32, 7348}};
    for (auto [bits, size] : cases) {
        picture image = flat_picture(2, 2, 8, 0);
        bmp_fields fields = fields_of(image);
        fields.biBitCount = bits;
        const auto run = run_in_memory(encode_bmp(image, fields));
        EXPECT_EQ(run.page_image.size(), size) << bits << " bits";
    }
}

TEST(PageFile, EveryBitOutsideTheWindowAndTheNinthTileIsZero) {
    // A black 24-bit picture of 10x9: every window pixel at level 7.
    const auto run = run_in_memory(encode_bmp(flat_picture(10, 9, 24, 0)));
    const auto& bytes = run.page_image;
    ASSERT_EQ(bytes.size(), 7348u);
    for (int plane = 0; plane < 9; ++plane) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 102; ++x) {
                const int X = x + 102 * (plane / 3), Y = y + 64 * (plane % 3);
                const bool set = (bytes[static_cast<std::size_t>(4 + (Y / 8) * 306 + X)] >> (Y % 8)) & 1;
                const bool inside = plane < 8 && x < 10 && y < 9;
                ASSERT_EQ(set, inside) << "plane " << plane << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(PageFile, RunEndingEarlyWritesNoPageImage) {
    const std::vector<std::uint8_t> ten_bytes(10, 'B');
    memory_source source(ten_bytes);
    string_sink console;
    vector_page_sink pages;
    auto state = std::make_unique<conversion_state>();
    EXPECT_EQ(run_steps(*state, source, console, &pages), run_outcome::short_file);
    EXPECT_FALSE(pages.written());
    EXPECT_EQ(console.text(), "usage : velmorn bmp-file rnz-file\n");
}

}  // namespace
}  // namespace velmorn::testing
