// The display model: the look of a pixel by the planes that set it, the
// display's response, and the screen value that shows the look.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/display_model.h"

namespace velmorn::view {
namespace {

// The screen values of a pixel set in n = 0 .. 8 of the eight planes, for
// a few responses: 255 x srgb((1 - n/8)^response), rounded, where
// srgb(v) = 1.055 v^(1/2.4) - 0.055 above 0.0031308 and 12.92 v below.
// For a response of 1 and n = 4: 0.5^(1/2.4) = 0.74742, 1.055 x 0.74742 -
// 0.055 = 0.73536, x 255 = 187.52, so 188. For n = 7: 0.125^(1/2.4) =
// 0.42045, 0.38857 x 255 = 99.09, so 99. A response of 2.2 nearly gives
// back the even steps of 255 - 32n: n = 4 is 0.5^2.2 = 0.21764, which
// encodes to 0.50387, 128.49, so 128.
struct response_case {
    double response;
    std::uint8_t shades[9];
};
constexpr response_case response_cases[] = {
    {1.0, {255, 240, 225, 207, 188, 165, 137, 99, 0}},
    {0.3, {255, 251, 245, 240, 233, 224, 212, 193, 0}},
    {2.2, {255, 224, 193, 161, 128, 95, 61, 26, 0}},
    {3.0, {255, 214, 174, 135, 99, 65, 34, 6, 0}},
};

TEST(DisplayModel, EightPlanesShowTheirShareOfWhiteInLinearLight) {
    for (const auto& [response, shades] : response_cases) {
        const display_shades table = display_shades_of(8, response);
        for (std::uint32_t n = 0; n <= 8; ++n) {
            EXPECT_EQ(table[n], shades[n]) << n << " planes, response " << response;
            EXPECT_EQ(screen_value(look_of(n, 8, response)), shades[n]) << n << " planes, response " << response;
        }
    }
    // The looks themselves: (1 - n/8)^response.
    EXPECT_DOUBLE_EQ(look_of(2, 8, 1.0), 0.75);
    EXPECT_DOUBLE_EQ(look_of(4, 8, 2.0), 0.25);
    EXPECT_DOUBLE_EQ(look_of(6, 8, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(look_of(8, 8, 0.3), 0.0);
    EXPECT_DOUBLE_EQ(look_of(0, 8, 3.0), 1.0);
}

TEST(DisplayModel, OnePlaneIsBlackOrWhiteWhateverTheResponse) {
    for (const double response : {least_response, 1.0, 2.2, greatest_response}) {
        const display_shades table = display_shades_of(1, response);
        EXPECT_EQ(table[0], 255) << response;
        EXPECT_EQ(table[1], 0) << response;
    }
}

TEST(DisplayModel, SrgbIsLinearBelowItsKneeAndAPowerAbove) {
    // 12.92 x 0.002 = 0.02584 on the straight part; 0.2^(1/2.4) = 0.51140,
    // 1.055 x 0.51140 - 0.055 = 0.48453 on the curve.
    EXPECT_NEAR(srgb_encoded(0.002), 0.02584, 1e-9);
    EXPECT_NEAR(srgb_encoded(0.2), 0.48453, 1e-5);
    EXPECT_EQ(screen_value(0.0), 0);
    EXPECT_EQ(screen_value(1.0), 255);
    EXPECT_EQ(screen_value(0.002), 7);  // 6.59
}

TEST(DisplayModel, ResponsesFrom0Point3To3AreTaken) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, bool> cases[] = {
        {0.3, true},  {3.0, true},   {1.0, true},      {0.29999, false}, {3.00001, false},
        {0.0, false}, {-1.0, false}, {infinity, false}, {nan, false},
    };
    for (const auto& [response, valid] : cases) EXPECT_EQ(is_valid_response(response), valid) << response;
    EXPECT_TRUE(is_valid_response(default_response));
}

}  // namespace
}  // namespace velmorn::view
