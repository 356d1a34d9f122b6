// Warnings for BMP files that the reader takes by its fixed rules but
// whose pictures then come out wrong: the cause, and how to save the
// picture so that it converts.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Writes one line per warning, "velmorn : warning: WHAT; HOW TO FIX\n".
// Runs after the row window has been read and looks only at what the run
// has already read, so the input is never read twice.
void report_format_warnings(const conversion_state& state, text_sink& warnings);

}  // namespace velmorn
