// Reads the BMP header, the palette and the window of top rows into the
// conversion state, and prints the four information lines.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Complete, or the early end of a file too short for a header or not a
// BMP, or of a failed read.
run_outcome read_bitmap_header(conversion_state& state, byte_source& input, text_sink& console);
// Complete, or read_failed as soon as a read fails; the lines printed
// before it stay printed.
run_outcome load_palette(conversion_state& state, byte_source& input);
run_outcome read_row_window(conversion_state& state, byte_source& input, text_sink& console);

// The header rules, exposed for tests: every one wraps as signed 32-bit.
std::int32_t palette_count_for(std::int32_t bfOffBits);
std::uint32_t colour_count_for(std::int16_t biBitCount);
std::int32_t row_bytes_for(std::int32_t width, std::int16_t biBitCount);

}  // namespace velmorn
