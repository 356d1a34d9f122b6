// Records tone levels in the page buffer: one plane for a two-colour
// picture, eight cumulative planes with an alternating order otherwise.
#pragma once

#include "state/conversion_state.h"

namespace velmorn {

void plot_level(conversion_state& state, std::int16_t x, std::int16_t y, tone_level level);

}  // namespace velmorn
