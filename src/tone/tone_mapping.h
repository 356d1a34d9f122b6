// The gray range of the window and the tone level of a gray.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Sets state.range from the weighed window and prints the range line.
void scan_gray_range(conversion_state& state, text_sink& console);

// The level of a pixel whose fetch result is `gray`, 7 the darkest. It
// depends on the gray's low byte alone, since every fetch result is either
// a luminance repeated three times or an index below 256.
tone_level tone_level_of(const conversion_state& state, gray_value gray);

}  // namespace velmorn
