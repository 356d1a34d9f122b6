// printf-style text to a text_sink, through a fixed buffer.
#pragma once

#include "state/io_ports.h"

namespace velmorn {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print_text(text_sink& console, const char* format, ...);

}  // namespace velmorn
