// Writes the page buffer as an rnz page image (see state/rnz_format.h).
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"
#include "state/rnz_format.h"

namespace velmorn {

// Builds the page image and hands it to `output` in one write.
void write_page_file(const conversion_state& state, page_sink& output);

}  // namespace velmorn
