// Plane bits and the alternating plane order.
#include <gtest/gtest.h>

#include <memory>

#include "output/plane_plotting.h"

namespace velmorn::testing {
namespace {

struct plotted {
    std::unique_ptr<conversion_state> state = std::make_unique<conversion_state>();
    explicit plotted(std::uint32_t colour_count) { state->colour_count = colour_count; }
    std::uint8_t at(std::size_t page, std::size_t byte) const { return state->page_buffer[page][byte]; }
    int bits_set() const {
        int count = 0;
        for (const auto& p : state->page_buffer)
            for (std::uint8_t b : p) count += __builtin_popcount(b);
        return count;
    }
};

bool plane_bit(const conversion_state& state, int plane, int x, int y) {
    const int page = y / 8 + 8 * (plane % 3);
    const int byte = x + 102 * (plane / 3);
    return (state.page_buffer[static_cast<std::size_t>(page)][static_cast<std::size_t>(byte)] >> (y % 8)) & 1;
}

TEST(PlotLevel, EachLevelSetsItsRunOfPlanesInEitherOrder) {
    for (int level = -8; level <= 7; ++level) {
        for (std::uint16_t phase : {0, 1}) {
            plotted p(256);
            p.state->dither_phase = phase;
            plot_level(*p.state, 5, 13, static_cast<tone_level>(level));
            const int expected_planes = level >= 1 ? level + 1 : 0;
            EXPECT_EQ(p.bits_set(), expected_planes) << level << " phase " << phase;
            for (int turn = 0; turn < expected_planes; ++turn)
                EXPECT_TRUE(plane_bit(*p.state, phase == 0 ? turn : 7 - turn, 5, 13)) << level << " turn " << turn;
        }
    }
}

TEST(PlotLevel, ExampleBytes) {
    plotted forward(256);
    plot_level(*forward.state, 5, 13, 1);
    EXPECT_EQ(forward.at(1, 5), 32);
    EXPECT_EQ(forward.at(9, 5), 32);

    plotted reverse(256);
    reverse.state->dither_phase = 1;
    plot_level(*reverse.state, 5, 13, 1);
    EXPECT_EQ(reverse.at(1, 209), 32);
    EXPECT_EQ(reverse.at(9, 209), 32);

    plotted corner(256);
    plot_level(*corner.state, 101, 63, 7);
    for (std::size_t page : {7u, 15u})
        for (std::size_t byte : {101u, 203u, 305u}) EXPECT_EQ(corner.at(page, byte), 128) << page << "/" << byte;
    EXPECT_EQ(corner.at(23, 101), 128);
    EXPECT_EQ(corner.at(23, 203), 128);
    EXPECT_EQ(corner.at(23, 305), 0);
    EXPECT_EQ(corner.bits_set(), 8);
}

TEST(PlotLevel, MonoOutputSetsOneBitAndKeepsPhaseZero) {
    for (std::uint32_t colour_count : {1u, 2u}) {
        plotted p(colour_count);
        plot_level(*p.state, 9, 17, 1);
        plot_level(*p.state, 10, 17, 7);
        plot_level(*p.state, 11, 17, 0);
        plot_level(*p.state, 12, 17, -3);
        EXPECT_EQ(p.at(2, 9), 2);
        EXPECT_EQ(p.at(2, 10), 2);
        EXPECT_EQ(p.bits_set(), 2);
        EXPECT_EQ(p.state->dither_phase, 0);
    }
}

TEST(PlotLevel, PhaseFollowsTheParityOfThePreviousPixel) {
    // Row-major order over a window of w columns: the phase of pixel (x, y).
    for (int width : {102, 101}) {
        plotted p(16);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                int expected = 0;
                if (x >= 1) expected = (x - 1 + y) % 2;
                else if (y >= 1) expected = (width + y) % 2;
                ASSERT_EQ(p.state->dither_phase, expected) << width << " wide, pixel " << x << "," << y;
                plot_level(*p.state, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
            }
        }
    }
}

TEST(PlotLevel, CoordinatesOutsideThePlaneTouchNothing) {
    plotted p(256);
    for (auto [x, y] : {std::pair<int, int>{-1, 0}, {102, 0}, {0, -1}, {0, 64}, {32767, 32767}})
        plot_level(*p.state, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 7);
    EXPECT_EQ(p.bits_set(), 0);
}

}  // namespace
}  // namespace velmorn::testing
