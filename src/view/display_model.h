// How the display shows a pixel. It makes gray in time: a pixel set in n
// of the eight planes is dark for n/8 of the cycle, and the eye averages
// the light, so the pixel shows 1 - n/8 of white in linear light. A
// one-plane pixel is black or white. A display whose light does not follow
// its duty cycle is described by its response: the look becomes
// (1 - n/8)^response.
#pragma once

#include <array>
#include <cstdint>

namespace velmorn::view {

inline constexpr double default_response = 1.0;
inline constexpr double least_response = 0.3;
inline constexpr double greatest_response = 3.0;

// Whether a response is one the model takes: a number from 0.3 to 3.
bool is_valid_response(double response);

// The light of a pixel set in `set` of `planes` planes (1 or 8), in linear
// light from 0 (black) to 1 (white).
double look_of(std::uint32_t set, std::uint32_t planes, double response);

// Linear light from 0 to 1 as sRGB encodes it, from 0 to 1.
double srgb_encoded(double linear);

// What a screen shows for a look: 255 x srgb(look), rounded to the nearest.
std::uint8_t screen_value(double look);

// The screen value of a pixel set in n of `planes` planes, at index n
// (0 to planes; the rest of the table is unused).
using display_shades = std::array<std::uint8_t, 9>;
display_shades display_shades_of(std::uint32_t planes, double response);

}  // namespace velmorn::view
