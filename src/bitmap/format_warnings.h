// Warnings for BMP files that the reader takes by its fixed rules but
// whose pictures then come out wrong, and for page images that show
// nothing of a window that holds more than one gray: the cause, and how
// to save the picture so that it converts.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Hands the sink one record per warning, each with the fix of its own
// trait, and a note of a picture larger than the window. Runs after the
// row window has been read and looks only at what the run has already
// read, so the input is never read twice. Returns whether it gave a
// warning of a misread file (the note of a crop is none).
bool report_format_warnings(const conversion_state& state, warning_sink& warnings);

// After the conversion: one warning when the window holds two grays or more
// but every one of its pixels is clear in every plane of the page image,
// or set in every plane. Meant for a file that gave no format warning,
// whose grays are the picture's own.
void report_blank_page(const conversion_state& state, warning_sink& warnings);

}  // namespace velmorn
