// Plane bits and the alternating plane order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// The phase each pixel of a window was plotted with, as its page shows it:
// with every pixel at level 1, phase 0 sets planes 0 and 1 and phase 1
// planes 7 and 6, and no other. One string a row, '0' or '1' a pixel, '?'
// for any other set of planes.
std::vector<std::string> plotted_phases(std::int32_t width, std::int32_t rows) {
    plotted p(16, width, rows);
    for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y)
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) p.set(x, y, 1);
    p.plot();
    std::vector<std::string> phases;
    for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y) {
        std::string row;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            unsigned planes = 0;
            for (std::size_t k = 0; k < rnz::plane_count; ++k)
                if (plane_bit(*p.state, k, x, y)) planes |= 1u << k;
            row += planes == 0x03 ? '0' : planes == 0xC0 ? '1' : '?';
        }
        phases.push_back(row);
    }
    return phases;
}

TEST(PlotLevel, EachPixelTakesThePhaseThePixelBeforeItLeft) {
    // The first pixel has phase 0; every other pixel the parity of the
    // x + y of the pixel plotted before it, the one to its left or, at the
    // start of a row, the last of the row above. So along a row from
    // pixel 1 on the phase alternates, and the first two share one.
    struct grid_case {
        std::int32_t width;
        std::vector<std::string> phases;
        std::uint16_t last;  // left by the last pixel: the parity of its x + y
    };
    const grid_case cases[] = {
        // Row 1 starts after (4, 0), even; row 2 after (4, 1), odd. (4, 2) is even.
        {5, {"00101", "01010", "10101"}, 0},
        // Row 1 starts after (3, 0), odd; row 2 after (3, 1), even. (3, 2) is odd.
        {4, {"0010", "1101", "0010"}, 1},
        // A column: each pixel after the one above it. (0, 2) is even.
        {1, {"0", "0", "1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(plotted_phases(c.width, 3), c.phases);
        plotted p(16, c.width, 3);
        p.plot();
        EXPECT_EQ(p.state->dither_phase, c.last);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(c.width); ++x)
                EXPECT_EQ(dither_phase_of(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          static_cast<std::int16_t>(c.width)),
                          c.phases[y][x] - '0')
                    << "pixel " << x << "," << y;
    }
}

TEST(PlotLevel, FullWidthWindowsFollowThePixelBeforeToTheLastPixel) {
    // Row y of a window 102 columns wide starts after (101, y - 1), of one
    // 101 wide after (100, y - 1). Every pixel, walked in plotting order,
    // against the one before it; then the first and last pixels of the
    // first rows, worked out.
    for (const std::int32_t width : {102, 101}) {
        SCOPED_TRACE(width);
        const auto phases = plotted_phases(width, 64);
        int before = 0;  // the phase of the first pixel
        for (std::size_t y = 0; y < 64; ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                ASSERT_EQ(phases[y][x] - '0', before) << "pixel " << x << "," << y;
                before = static_cast<int>((x + y) % 2);
            }
        }
        const std::vector<std::string> starts =
            width == 102 ? std::vector<std::string>{"00101", "11010", "00101"}
                         : std::vector<std::string>{"00101", "01010", "10101"};
        // (100, y) comes after (99, y) and (101, y) after (100, y).
        const std::vector<std::string> ends =
            width == 102 ? std::vector<std::string>{"10", "01", "10"} : std::vector<std::string>{"01", "10", "01"};
        for (std::size_t y = 0; y < 3; ++y) {
            EXPECT_EQ(phases[y].substr(0, 5), starts[y]) << "row " << y;
            EXPECT_EQ(phases[y].substr(static_cast<std::size_t>(width) - 2), ends[y]) << "row " << y;
        }
        plotted p(16, width, 64);
        p.plot();
        // The last pixel, (101, 63) or (100, 63), is even or odd.
        EXPECT_EQ(p.state->dither_phase, width == 102 ? 0 : 1);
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
