#include "state/console_text.h"

#include <cstdarg>
#include <cstdio>

namespace velmorn {

void print_text(text_sink& console, const char* format, ...) {
    // The longest line the program formats is about 90 characters.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    const auto written = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1;
    console.write_text(line, written);
}

}  // namespace velmorn
