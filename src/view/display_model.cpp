/*
 * Turns the number of planes a pixel is set in into a screen gray, through a share of white, the
 * response power and sRGB encoding, tabulated once per count.
 */
#include "view/display_model.h"

#include <cmath>

namespace velmorn::view {

bool is_valid_response(double response) {
    // Written so that a NaN fails as well.
    return response >= least_response && response <= greatest_response;
}

double look_of(std::uint32_t set, std::uint32_t planes, double response) {
    const double white_share = 1.0 - static_cast<double>(set) / static_cast<double>(planes);
    return std::pow(white_share, response);
}

double srgb_encoded(double linear) {
    if (linear <= 0.0031308) return 12.92 * linear;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

std::uint8_t screen_value(double look) {
    // With 4 of 8 planes set and response 1, look 0.5 encodes to about 0.735 and gives 188.
    return static_cast<std::uint8_t>(std::lround(255.0 * srgb_encoded(look)));
}

display_shades display_shades_of(std::uint32_t planes, double response) {
    display_shades shades{};
    // One plane fills only entries 0 and 1, with 255 and 0.
    for (std::uint32_t set = 0; set <= planes && set < shades.size(); ++set)
        shades[set] = screen_value(look_of(set, planes, response));
    return shades;
}

}  // namespace velmorn::view
