// Plane bits and the alternating plane order.
#include <gtest/gtest.h>

#include <memory>

#include "output/plane_plotting.h"
#include "page_buffer_bits.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

// A window of the given size whose levels the test sets, ready to plot:
// each pixel's gray is its level, through a table that maps gray g to g.
struct plotted {
    std::unique_ptr<conversion_state> state = std::make_unique<conversion_state>();
    plotted(std::uint32_t colour_count, std::int32_t columns, std::int32_t rows) {
        state->colour_count = colour_count;
        state->header.biWidth = columns;
        state->window_rows = rows;
    }
    void set(std::size_t x, std::size_t y, std::uint8_t level) { gray_row(*state, y)[x] = level; }
    void plot() {
        level_table levels{};
        for (std::uint8_t level = 0; level < 8; ++level) levels[level] = level;
        plot_level(*state, levels);
    }
    std::uint8_t at(std::size_t page, std::size_t byte) const { return state->page_buffer[page][byte]; }
};

// The page buffer is the gray mosaic without its two size words.
bool plane_bit(const conversion_state& state, std::size_t plane, std::size_t x, std::size_t y) {
    const std::size_t X = x + rnz::plane_left(plane), Y = y + rnz::plane_top(plane);
    return (state.page_buffer[Y / rnz::page_rows][X] & rnz::bit_mask(Y)) != 0;
}

TEST(PlanesOf, EachLevelSetsItsRunOfPlanesInEitherOrder) {
    const std::uint8_t forward[8] = {0, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
    const std::uint8_t reverse[8] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
    for (int level = -8; level <= 7; ++level) {
        const std::size_t i = level < 0 ? 0 : static_cast<std::size_t>(level);
        EXPECT_EQ(planes_of(static_cast<tone_level>(level), 0), forward[i]) << level;
        EXPECT_EQ(planes_of(static_cast<tone_level>(level), 1), reverse[i]) << level;
    }
}

TEST(PlotLevel, ExampleBytes) {
    // (4, 13) follows a pixel whose x + y is even: phase 0, planes 0 and 1.
    // (5, 13) follows an odd one: phase 1, planes 7 and 6.
    plotted p(256, 102, 64);
    p.set(4, 13, 1);
    p.set(5, 13, 1);
    p.plot();
    EXPECT_EQ(p.at(1, 4), 32);    // plane 0
    EXPECT_EQ(p.at(9, 4), 32);    // plane 1
    EXPECT_EQ(p.at(1, 209), 32);  // plane 6
    EXPECT_EQ(p.at(9, 209), 32);  // plane 7
    EXPECT_EQ(bits_set(*p.state), 4);

    plotted corner(256, 102, 64);
    corner.set(101, 63, 7);
    corner.plot();
    for (std::size_t page : {7u, 15u})
        for (std::size_t byte : {101u, 203u, 305u}) EXPECT_EQ(corner.at(page, byte), 128) << page << "/" << byte;
    EXPECT_EQ(corner.at(23, 101), 128);
    EXPECT_EQ(corner.at(23, 203), 128);
    EXPECT_EQ(corner.at(23, 305), 0);
    EXPECT_EQ(bits_set(*corner.state), 8);
}

TEST(PlotLevel, MonoOutputSetsOneBitAndKeepsPhaseZero) {
    for (std::uint32_t colour_count : {1u, 2u}) {
        plotted p(colour_count, 102, 64);
        p.set(9, 17, 1);
        p.set(10, 17, 7);
        p.set(11, 17, 0);
        p.plot();
        EXPECT_EQ(p.at(2, 9), 2);
        EXPECT_EQ(p.at(2, 10), 2);
        EXPECT_EQ(bits_set(*p.state), 2);
        EXPECT_EQ(p.state->dither_phase, 0);
    }
}

TEST(PlotLevel, PhaseFollowsTheParityOfThePreviousPixel) {
    // Every pixel at level 1 sets planes 0 and 1 in phase 0, 7 and 6 in
    // phase 1, so the page shows the phase each pixel was plotted with.
    for (int width : {102, 101}) {
        plotted p(16, width, 3);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) p.set(x, y, 1);
        p.plot();
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                int expected = 0;
                if (x >= 1) expected = (x - 1 + y) % 2;
                else if (y >= 1) expected = (width + y) % 2;
                const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
                const bool forward = plane_bit(*p.state, 0, ux, uy) && plane_bit(*p.state, 1, ux, uy);
                const bool reverse = plane_bit(*p.state, 7, ux, uy) && plane_bit(*p.state, 6, ux, uy);
                ASSERT_NE(forward, reverse) << width << " wide, pixel " << x << "," << y;
                ASSERT_EQ(reverse ? 1 : 0, expected) << width << " wide, pixel " << x << "," << y;
                EXPECT_EQ(dither_phase_of(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          static_cast<std::int16_t>(width)),
                          expected);
            }
        }
        EXPECT_EQ(bits_set(*p.state), 2 * width * 3);
        // The first pixels of each row, as the display's order has them.
        const std::vector<std::vector<int>> starts =
            width == 102 ? std::vector<std::vector<int>>{{0, 0, 1, 0, 1}, {1, 1, 0, 1, 0}, {0, 0, 1, 0, 1}}
                         : std::vector<std::vector<int>>{{0, 0, 1, 0, 1}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}};
        for (std::size_t y = 0; y < starts.size(); ++y)
            for (std::size_t x = 0; x < starts[y].size(); ++x)
                EXPECT_EQ(plane_bit(*p.state, 7, x, y), starts[y][x] == 1) << width << " wide, pixel " << x << "," << y;
        // The last pixel, (width - 1, 2), leaves the parity of its x + y.
        EXPECT_EQ(p.state->dither_phase, (width - 1 + 2) % 2) << width;
    }
}

TEST(PlotLevel, OnlyTheWindowIsPlottedAndTheNinthTileStaysZero) {
    plotted p(256, 5, 2);
    p.state->window_grays.fill(7);
    p.plot();
    EXPECT_EQ(bits_set(*p.state), 5 * 2 * 8);
    for (std::size_t k = 0; k < rnz::plane_count; ++k)
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < 5; ++x) EXPECT_TRUE(plane_bit(*p.state, k, x, y)) << k;
    // The ninth tile, right of plane 7 and below plane 6.
    for (std::size_t page = rnz::plane_top(2) / rnz::page_rows; page < rnz::gray.pages(); ++page)
        for (std::size_t byte = rnz::plane_left(6); byte < rnz::gray.width; ++byte) ASSERT_EQ(p.at(page, byte), 0);
}

}  // namespace
}  // namespace velmorn::testing
