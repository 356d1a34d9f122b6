// What velmorn says on standard error when the run over the bitmap ends
// before its page image, for the command line and the web page's runs
// alike: "velmorn : PATH: WORDS", and for a failed read ": REASON" after
// them, REASON the system's description of the error.
#pragma once

#include <string_view>

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Writes velmorn's line for a run over `path` that ended as `outcome`
// before its page image, with the reason of `read_error` (an errno) after
// a failed read; nothing for a complete run. Returns the run's exit
// status.
int report_early_end(text_sink& errors, std::string_view path, run_outcome outcome, int read_error);

}  // namespace velmorn
