// Writes the page buffer as an rnz page image (see output/rnz_format.h).
#pragma once

#include <array>

#include "output/rnz_format.h"
#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

using page_image = std::array<std::uint8_t, rnz::largest_file_bytes>;

// The kind of page image the run writes: mono for one or two colours.
const rnz::kind& page_kind(const conversion_state& state);

// Lays the page image out in `image` and returns its length.
std::size_t build_page_image(const conversion_state& state, page_image& image);

// Builds the page image and hands it to `output` in one write.
void write_page_file(const conversion_state& state, page_sink& output);

}  // namespace velmorn
